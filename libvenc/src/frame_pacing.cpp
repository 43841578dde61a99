// Frame pacing on the host's monotonic clock: frames are released on a
// fixed grid of start time plus whole intervals while the loop keeps up; a
// late frame goes out at once and starts a new grid at that moment.
#include "venc.h"

#include <sys/select.h>

#include <cstring>

namespace {

void normalise(struct timeval &t)
{
    while (t.tv_usec < 0) {
        t.tv_usec += 1000000;
        t.tv_sec -= 1;
    }
    while (t.tv_usec > 999999) {
        t.tv_usec -= 1000000;
        t.tv_sec += 1;
    }
}

}  // namespace

extern "C" int FrameRateControlInit(FrameRateControl *frc, int fps)
{
    memset(frc, 0, sizeof *frc);
    if (fps >= 2) {
        frc->intervalUsec = 1000000 / fps;
    } else {
        // 1 fps, and rates below 1 (which have no usable interval), pace at
        // one frame a second.
        frc->intervalSec = 1;
    }
    return 0;
}

extern "C" int FrameRateControl_start(FrameRateControl *frc)
{
    mono_gettimeofday(&frc->next, nullptr);
    return 0;
}

extern "C" int FrameRateControl_wait_before_next_frame(FrameRateControl *frc)
{
    struct timeval now;
    mono_gettimeofday(&now, nullptr);

    struct timeval elapsed = {now.tv_sec - frc->next.tv_sec, now.tv_usec - frc->next.tv_usec};
    normalise(elapsed);
    struct timeval remaining = {frc->intervalSec - elapsed.tv_sec, frc->intervalUsec - elapsed.tv_usec};
    normalise(remaining);

    if (remaining.tv_sec > 0 || (remaining.tv_sec == 0 && remaining.tv_usec > 0)) {
        frc->next.tv_sec += frc->intervalSec;
        frc->next.tv_usec += frc->intervalUsec;
        normalise(frc->next);
        return select(0, nullptr, nullptr, nullptr, &remaining);
    }
    frc->next = now;
    return 0;
}

extern "C" int FrameRateControl_stop(FrameRateControl *) { return 0; }
