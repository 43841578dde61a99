// Checks of the audio device, the image tuning records and the overlay.
#include <stdio.h>
#include <string.h>

#include "check_rules.h"
#include "param_checks.h"
#include "result_codes.h"

using params::outside;

namespace {

// A comma-separated text of exactly `count` numbers, each low..high; the
// i-th out-of-range value gives codes[i], a wrong count 17.  A text with
// more numbers than asked for reads only the first ones.
template <size_t N>
int number_text(const char (&text)[N], int count, int low, int high, const int *codes)
{
    // The scan below has no width limit, so it relies on a NUL inside the N bytes; without this
    // test sscanf could read past the field.
    if (params::unterminated(text))
        return 17;
    // Sized for the longest list read here, the 15 gamma values. A larger count needs a larger
    // array.
    int values[15];
    int read = 0;
    const char *p = text;
    // With count 3, "5,-3,10" is read in three turns. "5,-3" has no comma after -3, so read stays
    // at 2 and the result is 17.
    while (read < count) {
        int consumed = 0;
        // %n stores the characters consumed but is not counted in the return value, so 1 means a
        // number was read. An empty item, as in "5,,3", returns 0 and ends the list.
        if (sscanf(p, "%d%n", &values[read], &consumed) != 1)
            break;
        read++;
        p += consumed;
        if (*p != ',')
            break;
        p++;
    }
    // This must come before the range loop, because the values beyond read were never set. A short
    // list therefore gives 17 even when one of its numbers is out of range.
    if (read < count)
        return 17;
    // The codes array needs at least count entries. For the color text "0,11,0" the second value
    // fails and gives codes[1], 2017.
    for (int i = 0; i < count; i++)
        if (outside(values[i], low, high))
            return codes[i];
    return 0;
}

}  // namespace

extern "C" {

int pl_AudioDevice_check(int, const AudioDeviceSetting *r, int)
{
    FAIL_IF(outside(r->muted, 0, 1), 3301);
    // Level 0 is refused even when muted is 1.
    FAIL_IF(outside(r->level, 1, 100), 3302);
    // Only zero is refused; no upper limit is tested here.
    FAIL_IF(r->mediaType == 0, 3303);
    FAIL_IF(outside(r->voiceSource, 0, 1), 3304);
    FAIL_IF(outside(r->echo, 0, 1), 3305);
    return RC_OK;
}

int pl_WhiteBalance_check(int, const WhiteBalanceSetting *r, int) { return outside(r->mode, 0, 2) ? 2001 : 0; }
int pl_Brightness_check(int, const BrightnessSetting *r, int) { return outside(r->level, -5, 5) ? 2002 : 0; }
int pl_ColorSaturation_check(int, const ColorSaturationSetting *r, int) { return outside(r->level, -5, 5) ? 2003 : 0; }
int pl_Sharpness_check(int, const SharpnessSetting *r, int) { return outside(r->level, -5, 5) ? 2006 : 0; }
int pl_Contrast_check(int, const ContrastSetting *r, int) { return outside(r->level, -5, 5) ? 2007 : 0; }

int pl_MirrorFlip_check(int, const MirrorFlip *r, int)
{
    FAIL_IF(outside(r->mirrorEnabled, 0, 1), 2004);
    FAIL_IF(outside(r->flipEnabled, 0, 1), 2005);
    return RC_OK;
}

int pl_Frequency_check(int, const FrequencySetting *r, int) { return outside(r->freq, 0, 1) ? 2008 : 0; }
int pl_EnvMode_check(int, const EnvModeSetting *r, int) { return outside(r->envMode, 0, 1) ? 2008 : 0; }

int pl_IRCutFilter_check(int, const IRCutFilterSetting *r, int)
{
    FAIL_IF(outside(r->mode, 0, 3), 7015);
    FAIL_IF(outside(r->thresholdLevel, 0, 100), 7016);
    return RC_OK;
}

int pl_IRLED_check(int, const IRLEDSetting *r, int) { return outside(r->mode, 0, 3) ? 7017 : 0; }

int pl_VideoOverlay_check(int, const VideoOverlaySetting *r, int)
{
    FAIL_IF(r->useTimestamp != 0 && r->useTimestamp != 1, 7019);
    // With useText 0 the string is not examined at all, so leftover content cannot fail the
    // record.
    if (r->useText != 0) {
        FAIL_IF(params::unterminated(r->displayString), 7020);
        // An empty string passes without reaching validateString, which is given no field width
        // and so depends on the NUL test above.
        FAIL_IF(*r->displayString && validateString(r->displayString, 1, 50), 7020);
    }
    FAIL_IF(r->useImage != 0 && r->useImage != 1, 7021);
    return RC_OK;
}

int pl_setShutterSpeed_check(const ShutterSpeedSetting *r, int) { return outside(r->level, -2, 4) ? 7033 : 0; }
int pl_setGain_check(const GainSetting *r, int) { return outside(r->level, 0, 4) ? 7034 : 0; }
int pl_lightSensor_check(const LightSensorSetting *r, int) { return outside(r->thresholdLevel, 0, 255) ? 7035 : 0; }
int pl_DeNoise_check(const DeNoise *r, int) { return outside(r->level, 0, 4) ? 7036 : 0; }
int pl_MeteringMode_check(const MeteringMode *r, int) { return outside(r->mode, 0, 7) ? 7037 : 0; }

int pl_ImageQualityBasic_check(const ImageQualitySetting *r, int)
{
    static const int codes[] = {2012, 2013, 2014, 2015};
    return number_text(r->basic, 4, -10, 10, codes);
}

int pl_ImageQualityColor_check(const ImageQualitySetting *r, int)
{
    static const int codes[] = {2016, 2017, 2018};
    return number_text(r->color, 3, -10, 10, codes);
}

int pl_ImageQualityShadding_check(const ImageQualitySetting *r, int)
{
    static const int codes[] = {2019, 2020, 2021};
    return number_text(r->shadding, 3, -10, 10, codes);
}

int pl_ImageQualityGamma_check(const ImageQualitySetting *r, int)
{
    // All fifteen positions share one code, so the result does not tell which gamma value was out
    // of range.
    static const int codes[15] = {2022, 2022, 2022, 2022, 2022, 2022, 2022, 2022,
                                  2022, 2022, 2022, 2022, 2022, 2022, 2022};
    return number_text(r->gamma, 15, 0, 255, codes);
}

}  // extern "C"
