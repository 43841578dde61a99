/*
 * Builds private time from the differences between successive raw readings. Adjust compares a
 * frame's time with GetTime and passes a nonzero correction to SetTimeDelta.
 */
#include "reference_clock.h"

#include <sys/time.h>

namespace oska {

namespace {

int64_t ProcessClockMicros()
{
    timeval tv{};
    gettimeofday(&tv, nullptr);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

}  // namespace

COskaReferenceClock::COskaReferenceClock(IUnknown *owner, HRESULT *hr, TimeSource source)
    : dsb::CBaseReferenceClock(owner, hr), source_(source ? source : &ProcessClockMicros)
{
}

REFERENCE_TIME COskaReferenceClock::GetPrivateTime()
{
    dsb::CAutoLock lock(ClockLock());
    // Microseconds become 100 ns units: 2000000 gives 20000000, less 5000000 is 15000000.
    REFERENCE_TIME raw = source_() * 10 - 5000000;
    if (previousRaw_ == 0)
        private_ = raw;
    else
        private_ += raw - previousRaw_;
    previousRaw_ = raw;
    return private_;
}

void COskaReferenceClock::Adjust(PresentationTime pts, bool lowDelay)
{
    // Held across GetTime, which needs this lock again, so it must be recursive.
    dsb::CAutoLock lock(ClockLock());
    if (!arming_.Due(pts.sec))
        return;
    REFERENCE_TIME now = 0;
    GetTime(&now);
    int64_t delta = ClockCorrection(ToRefTime(pts) - now, lowDelay);
    if (delta != 0)
        SetTimeDelta(delta);
}

}  // namespace oska
