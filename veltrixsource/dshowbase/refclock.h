// A reference clock that never runs backwards, with one-shot and periodic advise
// requests served by its own thread. Its IUnknown may delegate to an owner filter.
#pragma once
#include "unknown.h"

#include <strmif.h>
#include <vector>

namespace dsb {

class CBaseReferenceClock : public CUnknown, public IReferenceClock {
public:
    CBaseReferenceClock(IUnknown *owner, HRESULT *hr);
    ~CBaseReferenceClock() override;

    DSB_DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    STDMETHODIMP GetTime(REFERENCE_TIME *time) override;
    STDMETHODIMP AdviseTime(REFERENCE_TIME base, REFERENCE_TIME offset, HEVENT event, DWORD_PTR *cookie) override;
    STDMETHODIMP AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HSEMAPHORE sem,
                                DWORD_PTR *cookie) override;
    STDMETHODIMP Unadvise(DWORD_PTR cookie) override;

    // Moves the clock by `delta` (100-ns units); wakes the advise thread.
    HRESULT SetTimeDelta(REFERENCE_TIME delta);
    // The clock's raw source; the default is the performance counter.
    virtual REFERENCE_TIME GetPrivateTime();

    CCritSec *ClockLock() { return &lock_; }

private:
    struct Advise {
        DWORD_PTR cookie;
        REFERENCE_TIME due;
        REFERENCE_TIME period;  // 0: one shot
        HANDLE handle;          // event (one shot) or semaphore (periodic)
    };
    static DWORD WINAPI Entry(void *self);
    void AdviseLoop();
    void Schedule(const Advise &a);
    // Signals what is due; returns the wait in ms until the next request.
    DWORD Fire(REFERENCE_TIME now);

    CCritSec lock_;
    REFERENCE_TIME last_ = 0;
    REFERENCE_TIME delta_ = 0;
    std::vector<Advise> advises_;
    DWORD_PTR nextCookie_ = 1;
    HANDLE thread_ = nullptr;
    CAMEvent wake_;
    volatile bool quit_ = false;
};

}  // namespace dsb
