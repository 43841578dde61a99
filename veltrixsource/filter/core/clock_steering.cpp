#include "clock_steering.h"

namespace oska {

int64_t ClockCorrection(int64_t lead, bool lowDelay)
{
    const ClockBand &b = lowDelay ? kLowDelayBand : kNormalBand;
    if (lead < 0)
        return lead - b.low;  // clock moves so that the lead becomes the band's low end
    if (lead < b.low)
        return -kClockStep;  // too close: clock back a little
    if (lead <= b.high || lead == b.limit)
        return 0;
    if (lead < b.limit)
        return kClockStep;  // too far ahead: clock forward a little
    return lead - b.high;   // far too far: the lead becomes the band's high end
}

bool ClockAdjustArming::Due(int32_t ptsSeconds)
{
    if (ptsSeconds % 10 != 0) {
        armed_ = true;
        return false;
    }
    bool due = armed_;
    armed_ = false;
    return due;
}

}  // namespace oska
