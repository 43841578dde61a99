// The filter's reference clock: the process clock (the one the stream's presentation
// times come from) less 0.5 s, steered by the received video so that the frames stay
// a bounded distance ahead of it.
#pragma once
#include "clock_steering.h"
#include "frame_rings.h"
#include "refclock.h"

namespace oska {

class COskaReferenceClock final : public dsb::CBaseReferenceClock {
public:
    // Microseconds of a monotonic clock; null: the process clock (gettimeofday).
    using TimeSource = int64_t (*)();

    COskaReferenceClock(IUnknown *owner, HRESULT *hr, TimeSource source = nullptr);

    REFERENCE_TIME GetPrivateTime() override;

    // Called with every video frame's time before it is stored: at each 10-second
    // boundary of stream time, moves the clock into the band of the mode. Reading the
    // clock and moving it happen under the clock's lock, so a graph thread's GetTime
    // never sees half an update.
    void Adjust(PresentationTime pts, bool lowDelay);

private:
    TimeSource source_;
    ClockAdjustArming arming_;
    REFERENCE_TIME previousRaw_ = 0;
    REFERENCE_TIME private_ = 0;
};

}  // namespace oska
