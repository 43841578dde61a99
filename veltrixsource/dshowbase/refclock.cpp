/*
 * Turns a raw time source plus an adjustable offset into a clock, and signals events and
 * semaphores when their time comes. AdviseTime and AdvisePeriodic add requests to advises_ and
 * wake the thread, where AdviseLoop calls Fire to signal what is due and to learn how long to
 * sleep. lock_ guards the list, the offset and the last reported time.
 */
#include "refclock.h"

#include <algorithm>
#include <vfwmsgs.h>

namespace dsb {

CBaseReferenceClock::CBaseReferenceClock(IUnknown *owner, HRESULT *hr) : CUnknown(owner)
{
    DWORD id = 0;
    thread_ = CreateThread(nullptr, 0, &CBaseReferenceClock::Entry, this, 0, &id);
    if (!thread_ && hr)
        *hr = E_FAIL;
}

CBaseReferenceClock::~CBaseReferenceClock()
{
    if (thread_) {
        quit_ = true;
        wake_.Set();
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
}

HRESULT STDMETHODCALLTYPE CBaseReferenceClock::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IReferenceClock)
        return GetInterface(static_cast<IReferenceClock *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Whole seconds and the remainder are scaled apart. At 3,000,000 counts per second, 7,500,000
// counts give 2 * 10,000,000 + 5,000,000 = 25,000,000 units, or 2.5 s.
REFERENCE_TIME CBaseReferenceClock::GetPrivateTime()
{
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    // Split to keep the product inside 64 bits.
    return (c.QuadPart / f.QuadPart) * 10000000 + (c.QuadPart % f.QuadPart) * 10000000 / f.QuadPart;
}

STDMETHODIMP CBaseReferenceClock::GetTime(REFERENCE_TIME *time)
{
    if (!time)
        return E_POINTER;
    CAutoLock lock(&lock_);
    REFERENCE_TIME now = GetPrivateTime() + delta_;
    // After a negative SetTimeDelta the clock stands at last_, answering S_FALSE, until the raw
    // time has caught up.
    if (now > last_) {
        last_ = now;
        *time = now;
        return S_OK;
    }
    *time = last_;
    return S_FALSE;
}

// The caller holds lock_. The wake makes the thread work out its wait again, as the new request
// may be due first.
void CBaseReferenceClock::Schedule(const Advise &a)
{
    advises_.push_back(a);
    wake_.Set();
}

STDMETHODIMP CBaseReferenceClock::AdviseTime(REFERENCE_TIME base, REFERENCE_TIME offset, HEVENT event,
                                             DWORD_PTR *cookie)
{
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    if (!event || base + offset <= 0 || offset < 0)
        return E_INVALIDARG;
    CAutoLock lock(&lock_);
    *cookie = nextCookie_++;
    Schedule({*cookie, base + offset, 0, reinterpret_cast<HANDLE>(event)});
    return S_OK;
}

STDMETHODIMP CBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HSEMAPHORE sem,
                                                 DWORD_PTR *cookie)
{
    if (!cookie)
        return E_POINTER;
    *cookie = 0;
    if (!sem || start <= 0 || period <= 0)
        return E_INVALIDARG;
    CAutoLock lock(&lock_);
    *cookie = nextCookie_++;
    Schedule({*cookie, start, period, reinterpret_cast<HANDLE>(sem)});
    return S_OK;
}

STDMETHODIMP CBaseReferenceClock::Unadvise(DWORD_PTR cookie)
{
    CAutoLock lock(&lock_);
    auto it = std::find_if(advises_.begin(), advises_.end(), [cookie](const Advise &a) { return a.cookie == cookie; });
    // A one-shot request that has fired is already gone from the list and ends up here as well.
    if (it == advises_.end())
        return S_FALSE;
    advises_.erase(it);
    return S_OK;
}

HRESULT CBaseReferenceClock::SetTimeDelta(REFERENCE_TIME delta)
{
    CAutoLock lock(&lock_);
    // Deltas add up: two calls with 10,000 move the clock by 2 ms.
    delta_ += delta;
    if (!advises_.empty())
        wake_.Set();
    return S_OK;
}

// Runs under lock_, as Unadvise does, so a request is not signalled once Unadvise has returned.
DWORD CBaseReferenceClock::Fire(REFERENCE_TIME now)
{
    REFERENCE_TIME next = -1;
    for (size_t i = 0; i < advises_.size();) {
        Advise &a = advises_[i];
        if (a.due <= now) {
            if (a.period == 0) {
                SetEvent(a.handle);
                // The next request slides into slot i, so i is not advanced.
                advises_.erase(advises_.begin() + static_cast<std::ptrdiff_t>(i));
                continue;
            }
            ReleaseSemaphore(a.handle, 1, nullptr);
            // Skips missed periods with a single release and lands after now: due 100, period 40
            // and now 250 give 100 + 40 * (3 + 1) = 260.
            a.due += a.period * ((now - a.due) / a.period + 1);
        }
        if (next < 0 || a.due < next)
            next = a.due;
        ++i;
    }
    if (next < 0)
        return INFINITE;
    // Rounded up so the thread does not wake just short of the due time: 25,000 units give 3 ms.
    // The cap makes it read the clock at least once a second while requests are pending.
    return static_cast<DWORD>(std::min<REFERENCE_TIME>((next - now) / 10000 + 1, 1000));
}

DWORD WINAPI CBaseReferenceClock::Entry(void *self)
{
    static_cast<CBaseReferenceClock *>(self)->AdviseLoop();
    return 0;
}

void CBaseReferenceClock::AdviseLoop()
{
    while (!quit_) {
        DWORD wait;
        {
            CAutoLock lock(&lock_);
            REFERENCE_TIME now = GetPrivateTime() + delta_;
            // Matches GetTime, which does not report less than last_, so requests are judged by
            // the time that callers see.
            if (now < last_)
                now = last_;
            wait = Fire(now);
        }
        // Waits outside the lock, or GetTime and new requests would be held up for the whole wait.
        wake_.Wait(wait);
    }
}

}  // namespace dsb
