// A memory allocator with its own media samples, used by the pins in place of
// quartz's. Its lock and wait are a slim reader/writer lock and a condition
// variable: a GetBuffer that finds a free sample, and the release of one that
// nobody waits for, make no call to the wine server.
#pragma once
#include "unknown.h"

#include <strmif.h>
#include <vector>

namespace dsb {

class CMemAllocator;

// One buffer of the allocator. Its references are its own: the last Release
// hands it back to the allocator, which resets it for the next GetBuffer.
class CMediaSample final : public IMediaSample2 {
public:
    CMediaSample(CMemAllocator *owner, BYTE *buffer, LONG size);
    ~CMediaSample();
    CMediaSample(const CMediaSample &) = delete;
    CMediaSample &operator=(const CMediaSample &) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    // IMediaSample
    STDMETHODIMP GetPointer(BYTE **buffer) override;
    STDMETHODIMP_(LONG) GetSize() override { return size_; }
    STDMETHODIMP GetTime(REFERENCE_TIME *start, REFERENCE_TIME *stop) override;
    STDMETHODIMP SetTime(REFERENCE_TIME *start, REFERENCE_TIME *stop) override;
    STDMETHODIMP IsSyncPoint() override { return Flag(AM_SAMPLE_SPLICEPOINT); }
    STDMETHODIMP SetSyncPoint(BOOL on) override { return SetFlag(AM_SAMPLE_SPLICEPOINT, on); }
    STDMETHODIMP IsPreroll() override { return Flag(AM_SAMPLE_PREROLL); }
    STDMETHODIMP SetPreroll(BOOL on) override { return SetFlag(AM_SAMPLE_PREROLL, on); }
    STDMETHODIMP_(LONG) GetActualDataLength() override { return actual_; }
    STDMETHODIMP SetActualDataLength(LONG length) override;
    STDMETHODIMP GetMediaType(AM_MEDIA_TYPE **type) override;
    STDMETHODIMP SetMediaType(AM_MEDIA_TYPE *type) override;
    STDMETHODIMP IsDiscontinuity() override { return Flag(AM_SAMPLE_DATADISCONTINUITY); }
    STDMETHODIMP SetDiscontinuity(BOOL on) override { return SetFlag(AM_SAMPLE_DATADISCONTINUITY, on); }
    STDMETHODIMP GetMediaTime(LONGLONG *start, LONGLONG *stop) override;
    STDMETHODIMP SetMediaTime(LONGLONG *start, LONGLONG *stop) override;
    // IMediaSample2
    STDMETHODIMP GetProperties(DWORD size, BYTE *properties) override;
    STDMETHODIMP SetProperties(DWORD size, const BYTE *properties) override;

    // The allocator's side: back to the state of a fresh sample.
    void Reset();
    BYTE *Buffer() const { return buffer_; }

private:
    friend class CMemAllocator;

    HRESULT Flag(DWORD flag) const { return (flags_ & flag) ? S_OK : S_FALSE; }
    HRESULT SetFlag(DWORD flag, BOOL on);

    CMemAllocator *owner_;
    BYTE *buffer_;
    LONG size_;
    volatile LONG refs_ = 0;
    LONG actual_;
    DWORD flags_ = 0;  // AM_SAMPLE_* of AM_SAMPLE2_PROPERTIES
    DWORD typeFlags_ = 0;
    DWORD streamId_ = AM_STREAM_MEDIA;
    REFERENCE_TIME start_ = 0, stop_ = 0;
    LONGLONG mediaStart_ = 0, mediaStop_ = 0;
    bool mediaTimeSet_ = false;
    AM_MEDIA_TYPE *type_ = nullptr;
};

class CMemAllocator final : public CUnknown, public IMemAllocator {
public:
    CMemAllocator();
    ~CMemAllocator() override;

    // A new allocator with one reference, as IMemAllocator.
    static HRESULT Create(IMemAllocator **out);

    DSB_DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IMemAllocator
    STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES *request, ALLOCATOR_PROPERTIES *actual) override;
    STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES *props) override;
    STDMETHODIMP Commit() override;
    STDMETHODIMP Decommit() override;
    STDMETHODIMP GetBuffer(IMediaSample **sample, REFERENCE_TIME *start, REFERENCE_TIME *stop, DWORD flags) override;
    STDMETHODIMP ReleaseBuffer(IMediaSample *sample) override;

private:
    // Under lock_: frees the samples and their memory (all are free).
    void FreeLocked();

    SRWLOCK lock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE freed_ = CONDITION_VARIABLE_INIT;  // a sample came back, or a decommit
    ALLOCATOR_PROPERTIES props_ = {};
    bool committed_ = false;
    bool propsSet_ = false;
    int waiters_ = 0;  // GetBuffer calls waiting on freed_
    BYTE *memory_ = nullptr;
    std::vector<CMediaSample *> samples_;  // all of them, while memory_ is held
    std::vector<CMediaSample *> free_;     // the free ones, the last released on top
};

}  // namespace dsb
