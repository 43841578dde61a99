// How the filter steers its reference clock by the received video: about once per
// 10 s of stream time it compares a frame's time with the clock and nudges or moves
// the clock so that frames stay a set distance ("lead") ahead of it.
#pragma once
#include <cstdint>

namespace oska {

// Band of the lead in 100-ns units, by mode.
struct ClockBand {
    int64_t low, high, limit;
};
constexpr ClockBand kNormalBand = {3000000, 6000000, 10000000};
constexpr ClockBand kLowDelayBand = {1000000, 2000000, 3000000};
constexpr int64_t kClockStep = 200000;  // 20 ms

// The change to add to the clock for a lead (frame time - clock time); 0 for none.
int64_t ClockCorrection(int64_t lead, bool lowDelay);

// One adjustment per 10-second boundary of stream time: armed by any frame whose
// second is not a multiple of 10, fired by the next frame whose second is.
class ClockAdjustArming {
public:
    // True when the frame with this pts second should adjust the clock.
    bool Due(int32_t ptsSeconds);

private:
    bool armed_ = false;
};

}  // namespace oska
