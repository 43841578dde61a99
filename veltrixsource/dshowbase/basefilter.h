// The filter half of the base layer: state machine (Stopped/Paused/Running), sync
// source, graph membership, pin enumeration and graph event notification.
#pragma once
#include "enumbase.h"
#include "unknown.h"

#include <strmif.h>

namespace dsb {

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
public:
    CBaseFilter(const wchar_t *name, IUnknown *outer, CCritSec *lock, REFCLSID clsid);
    ~CBaseFilter() override;

    DSB_DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // Pins, owned by the derived class. GetPin adds no reference.
    virtual int GetPinCount() = 0;
    virtual CBasePin *GetPin(int n) = 0;
    virtual LONG GetPinVersion() { return pinVersion_; }
    void IncrementPinVersion() { InterlockedIncrement(&pinVersion_); }

    // IPersist
    STDMETHODIMP GetClassID(CLSID *clsid) override;
    // IMediaFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD msTimeout, FILTER_STATE *state) override;
    STDMETHODIMP SetSyncSource(IReferenceClock *clock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock **clock) override;
    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins **pins) override;
    STDMETHODIMP FindPin(LPCWSTR id, IPin **pin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO *info) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph *graph, LPCWSTR name) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR *info) override;
    // IAMovieSetup: registration goes through the module's factory table.
    STDMETHODIMP Register() override { return S_FALSE; }
    STDMETHODIMP Unregister() override { return S_FALSE; }

    // Sends a graph event to the graph's event sink (E_NOTIMPL outside a graph).
    HRESULT NotifyEvent(long code, LONG_PTR p1, LONG_PTR p2);

    FILTER_STATE State() const { return state_; }
    bool IsStopped() const { return state_ == State_Stopped; }
    bool IsActive() const { return state_ != State_Stopped; }
    IFilterGraph *Graph() const { return graph_; }
    CCritSec *FilterLock() const { return lock_; }
    REFERENCE_TIME StartTime() const { return tStart_; }
    IReferenceClock *Clock() const { return clock_; }

protected:
    // A clock embedded in this filter is held without a reference: its IUnknown is
    // the filter's, and a reference would keep the filter alive forever.
    virtual bool IsOwnClock(IReferenceClock *) { return false; }
    // Drops the sync source; derived classes with an own clock call it in their
    // destructor.
    void ReleaseClock();

    FILTER_STATE state_ = State_Stopped;
    REFERENCE_TIME tStart_ = 0;
    IReferenceClock *clock_ = nullptr;

private:
    CCritSec *lock_;
    CLSID clsid_;
    IFilterGraph *graph_ = nullptr;    // weak: the graph owns us
    IMediaEventSink *sink_ = nullptr;  // weak, from the graph
    wchar_t name_[MAX_FILTER_NAME] = {};
    volatile LONG pinVersion_ = 1;
};

// Enumerates a filter's pins; fails with VFW_E_ENUM_OUT_OF_SYNC when pins changed.
class CEnumPins final : public CEnumBase<IEnumPins, CBaseFilter> {
public:
    CEnumPins(CBaseFilter *filter, CEnumPins *from);
    STDMETHODIMP Next(ULONG count, IPin **pins, ULONG *fetched) override;
    STDMETHODIMP Skip(ULONG count) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins **out) override;

private:
    bool OutOfSync() const { return version_ != owner_->GetPinVersion(); }
};

}  // namespace dsb
