// Conversion of a frame rate into the encoders' time base:
// rate = scale / units.
#include "venc.h"

namespace {

// Brings a scale above 65535 back into range, keeping the ratio.
void fitScale(int &units, int &scale)
{
    if (scale <= 65535)
        return;
    float f = static_cast<float>(scale) / 65535.0f;
    scale = static_cast<int>(scale / f);
    units = static_cast<int>(units / f);
    if (units < 1)
        units = 1;  // a unit count of 0 would make the encoders divide by zero
}

}  // namespace

extern "C" void get_framerate(float fps, int *unitsOut, int *scaleOut)
{
    int units, scale;
    const int whole = static_cast<int>(fps);
    if (fps - static_cast<float>(whole) < 1e-10f) {
        units = 1;
        scale = whole;
    } else {
        units = 1001;
        scale = static_cast<int>(fps * 1001.0f + 0.5f);
    }
    if (units <= 0 || scale <= 0) {
        units = 1;
        scale = 25;
    }
    for (int n = units; n > 1;) {
        if (units % n == 0 && scale % n == 0) {
            units /= n;
            scale /= n;
            n = units;
        } else {
            n--;
        }
    }
    fitScale(units, scale);
    fitScale(units, scale);
    *unitsOut = units;
    *scaleOut = scale;
}
