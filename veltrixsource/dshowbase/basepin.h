// The pin half of the base layer: connection negotiation, media-type enumeration,
// allocator choice for output pins and sample reception for input pins.
#pragma once
#include "enumbase.h"
#include "mediatype.h"
#include "unknown.h"

#include <strmif.h>

namespace dsb {

// The header handles CBaseFilter through pointers alone, so this declaration is enough and the
// filter's own header can include this one without a cycle.
class CBaseFilter;

// Abstract base of both pin directions: CheckMediaType has no default, so a concrete pin must at
// least say which types it takes.
class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    // A pin is its own COM object for QueryInterface, but its references are the
    // filter's: pins live and die with the filter.
    CBasePin(const wchar_t *name, CBaseFilter *filter, CCritSec *lock, HRESULT *hr, PIN_DIRECTION dir);
    ~CBasePin() override;

    DSB_DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    // IPin
    STDMETHODIMP Connect(IPin *receive, const AM_MEDIA_TYPE *mt) override;
    STDMETHODIMP ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *mt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin **pin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE *mt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO *info) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION *dir) override;
    STDMETHODIMP QueryId(LPWSTR *id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE *mt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes **out) override;
    // By DirectShow convention E_NOTIMPL means that all input pins of the filter feed all its
    // output pins, so a filter with another routing must override this.
    STDMETHODIMP QueryInternalConnections(IPin **, ULONG *) override { return E_NOTIMPL; }
    // The three stream calls default to doing nothing. CBaseInputPin replaces the flush pair but
    // not this one, so an input pin that must act on or forward the end of a stream overrides it
    // itself.
    STDMETHODIMP EndOfStream() override { return S_OK; }
    STDMETHODIMP BeginFlush() override { return S_OK; }
    STDMETHODIMP EndFlush() override { return S_OK; }
    STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
    // IQualityControl
    STDMETHODIMP Notify(IBaseFilter *, Quality) override { return E_NOTIMPL; }
    // The sink is accepted but not stored, so no quality message reaches it through this class.
    STDMETHODIMP SetSink(IQualityControl *) override { return S_OK; }

    // Media types offered and accepted.
    virtual HRESULT CheckMediaType(const CMediaType *mt) = 0;
    virtual HRESULT GetMediaType(int position, CMediaType *mt);
    virtual HRESULT SetMediaType(const CMediaType *mt);
    virtual LONG GetMediaTypeVersion() { return typeVersion_; }
    // Call this whenever the list behind GetMediaType changes, or enumerators already handed out
    // cannot notice. The increment is interlocked, so it does not need lock_.
    void IncrementTypeVersion() { InterlockedIncrement(&typeVersion_); }

    // Connection steps.
    virtual HRESULT CheckConnect(IPin *pin);
    virtual HRESULT BreakConnect();
    virtual HRESULT CompleteConnect(IPin *receive);

    // State changes, called by the filter for connected pins.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }
    // The start time is dropped here and neither pin class below overrides Run, so a pin that
    // schedules against it must do so itself.
    virtual HRESULT Run(REFERENCE_TIME) { return S_OK; }

    bool IsConnected() const { return connected_ != nullptr; }
    // Returned without AddRef: the pointer is good only while the connection lasts, and a caller
    // that keeps it longer takes its own reference.
    IPin *GetConnected() const { return connected_; }
    const wchar_t *Name() const { return name_; }
    CBaseFilter *Filter() const { return filter_; }
    // A reference to the live member, not a snapshot; copy it if it must outlast a change of type.
    const CMediaType &ConnectionType() const { return mt_; }
    bool IsStopped() const;

protected:
    CCritSec *lock_;
    CBaseFilter *filter_;
    IPin *connected_ = nullptr;
    // Owns its format block and frees it in its own destructor.
    CMediaType mt_;
    PIN_DIRECTION dir_;
    REFERENCE_TIME segStart_ = 0, segStop_ = 0;
    double segRate_ = 1.0;

private:
    // These three are private and not virtual. A derived pin steers the negotiation through
    // CheckConnect, CheckMediaType, GetMediaType, SetMediaType and CompleteConnect.
    HRESULT AttemptConnection(IPin *receive, const CMediaType *mt);
    HRESULT TryMediaTypes(IPin *receive, const CMediaType *partial, IEnumMediaTypes *types);
    HRESULT AgreeMediaType(IPin *receive, const CMediaType *partial);

    wchar_t *name_;
    volatile LONG typeVersion_ = 1;
};

// Enumerates a pin's media types through GetMediaType.
class CEnumMediaTypes final : public CEnumBase<IEnumMediaTypes, CBasePin> {
public:
    CEnumMediaTypes(CBasePin *pin, CEnumMediaTypes *from);
    STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE **types, ULONG *fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes **out) override;

private:
    // Tests for inequality with the version stored in the enumerator: one made at version 1 is out
    // of sync once the pin reaches 2. The base class holds a reference on owner_, so the call is
    // valid for the enumerator's whole life.
    bool OutOfSync() const { return version_ != owner_->GetMediaTypeVersion(); }
};

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(const wchar_t *name, CBaseFilter *filter, CCritSec *lock, HRESULT *hr);

    HRESULT CheckConnect(IPin *pin) override;
    HRESULT BreakConnect() override;
    HRESULT CompleteConnect(IPin *receive) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // The allocator may settle on more than was asked: CMemAllocator rounds cbBuffer up to fit the
    // alignment, so rely on the actual properties it returns. Its Commit fails with
    // VFW_E_SIZENOTSET if none were set.
    virtual HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *request) = 0;
    virtual HRESULT DecideAllocator(IMemInputPin *pin, IMemAllocator **alloc);
    virtual HRESULT InitAllocator(IMemAllocator **alloc);
    // Takes the arguments of IMemAllocator::GetBuffer, which in CMemAllocator waits for a free
    // sample unless flags has AM_GBF_NOWAIT. Do not hold a lock here that the thread releasing
    // samples needs.
    virtual HRESULT GetDeliveryBuffer(IMediaSample **sample, REFERENCE_TIME *start, REFERENCE_TIME *stop, DWORD flags);
    virtual HRESULT Deliver(IMediaSample *sample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    // Output pins receive none of these from upstream.
    STDMETHODIMP EndOfStream() override { return E_UNEXPECTED; }
    STDMETHODIMP BeginFlush() override { return E_UNEXPECTED; }
    STDMETHODIMP EndFlush() override { return E_UNEXPECTED; }

    // Like GetConnected, this and Allocator lend their pointers without a reference; both start as
    // null.
    IMemInputPin *InputPin() const { return input_; }
    IMemAllocator *Allocator() const { return allocator_; }

protected:
    IMemAllocator *allocator_ = nullptr;
    IMemInputPin *input_ = nullptr;
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(const wchar_t *name, CBaseFilter *filter, CCritSec *lock, HRESULT *hr);
    ~CBaseInputPin() override;

    // Repeated because IMemInputPin brings in another IUnknown, which the overrides inherited from
    // CBasePin do not cover.
    DSB_DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator **alloc) override;
    // A true readOnly means the samples' contents must not be changed in place.
    STDMETHODIMP NotifyAllocator(IMemAllocator *alloc, BOOL readOnly) override;
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES *) override { return E_NOTIMPL; }
    // The caller keeps its own reference. A pin that holds the sample after returning must AddRef
    // it, which also keeps the buffer from being reused.
    STDMETHODIMP Receive(IMediaSample *sample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample **samples, long count, long *done) override;
    // S_OK says that Receive may block; a pin whose Receive cannot block may return S_FALSE
    // instead.
    STDMETHODIMP ReceiveCanBlock() override { return S_OK; }

    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;
    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

protected:
    IMemAllocator *allocator_ = nullptr;
    bool flushing_ = false;
};

}  // namespace dsb
