// Checks of the audio device, image tuning, overlay and image-quality texts.
#include "check_cases.h"
#include "param_checks.h"

namespace {

// Feeds image, audio, overlay and image-quality records to their checks and compares each result
// with a fixed code, where 0 means accepted. Records with one tested value go through a table that
// probes both ends of a range. Records with several fields start from a valid base that table rows
// edit one at a time, and the quality texts are copied into a record before being checked. No test
// here stores a setting, so the tests can run in any order.
TEST(ImageChecks, LevelRecordsAndTheirCodes)
{
    const struct {
        const char *name;
        // Some checks take a leading 0 argument and others do not, and each has its own record
        // type. The lambdas hide both differences behind one int32_t, and because they capture
        // nothing they convert to this plain function pointer.
        int (*check)(int32_t);
        // Both limits are inclusive, and the one code covers values below low as well as above
        // high.
        int low, high, code;
        // clang-format off
    } cases[] = {
        {"white balance", [](int32_t v) { WhiteBalanceSetting r{v}; return pl_WhiteBalance_check(0, &r, 0); }, 0, 2, 2001},
        {"brightness", [](int32_t v) { BrightnessSetting r{v}; return pl_Brightness_check(0, &r, 0); }, -5, 5, 2002},
        {"saturation", [](int32_t v) { ColorSaturationSetting r{v}; return pl_ColorSaturation_check(0, &r, 0); }, -5, 5, 2003},
        {"sharpness", [](int32_t v) { SharpnessSetting r{v}; return pl_Sharpness_check(0, &r, 0); }, -5, 5, 2006},
        {"contrast", [](int32_t v) { ContrastSetting r{v}; return pl_Contrast_check(0, &r, 0); }, -5, 5, 2007},
        {"frequency", [](int32_t v) { FrequencySetting r{v}; return pl_Frequency_check(0, &r, 0); }, 0, 1, 2008},
        {"environment", [](int32_t v) { EnvModeSetting r{v}; return pl_EnvMode_check(0, &r, 0); }, 0, 1, 2008},
        {"IR LED", [](int32_t v) { IRLEDSetting r{v, 0, {}}; return pl_IRLED_check(0, &r, 0); }, 0, 3, 7017},
        {"shutter", [](int32_t v) { ShutterSpeedSetting r{0, v}; return pl_setShutterSpeed_check(&r, 0); }, -2, 4, 7033},
        {"gain", [](int32_t v) { GainSetting r{0, v}; return pl_setGain_check(&r, 0); }, 0, 4, 7034},
        {"light sensor", [](int32_t v) { LightSensorSetting r{v, {}}; return pl_lightSensor_check(&r, 0); }, 0, 255, 7035},
        {"denoise", [](int32_t v) { DeNoise r{v}; return pl_DeNoise_check(&r, 0); }, 0, 4, 7036},
        {"metering", [](int32_t v) { MeteringMode r{v}; return pl_MeteringMode_check(&r, 0); }, 0, 7, 7037},
    };
    // clang-format on
    for (const auto &c : cases) {
        // For brightness the four calls use -5, 5, -6 and 6, and expect 0, 0, 2002 and 2002.
        EXPECT_EQ(c.check(c.low), 0) << c.name;
        EXPECT_EQ(c.check(c.high), 0) << c.name;
        EXPECT_EQ(c.check(c.low - 1), c.code) << c.name;
        // The light sensor row reaches 256 here. A check that narrowed the value to a byte before
        // comparing would see 0 and accept it.
        EXPECT_EQ(c.check(c.high + 1), c.code) << c.name;
    }
}

// Rows that break two fields fix the order of the checks: mirror 2 with flip 2 must report 2004,
// not 2005, and mode 4 with threshold 101 must report 7015, not 7016. An audio level is refused
// with 3302 at both 0 and 101.
TEST(ImageChecks, TwoFieldRecords)
{
    // The wrapper holds the two unused 0 arguments, so the table code needs only the record.
    auto mirror = [](const MirrorFlip &r) { return pl_MirrorFlip_check(0, &r, 0); };
    // clang-format off
    expectCases<MirrorFlip>({1, 1}, mirror, {
        {"mirror 2", [](MirrorFlip &r) { r.mirrorEnabled = 2; r.flipEnabled = 2; }, 2004},
        {"flip 2", [](MirrorFlip &r) { r.flipEnabled = 2; }, 2005},
    });
    // clang-format on
    auto ircut = [](const IRCutFilterSetting &r) { return pl_IRCutFilter_check(0, &r, 0); };
    // clang-format off
    expectCases<IRCutFilterSetting>({3, 100, {}}, ircut, {
        {"mode 4", [](IRCutFilterSetting &r) { r.mode = 4; r.thresholdLevel = 101; }, 7015},
        {"threshold 101", [](IRCutFilterSetting &r) { r.thresholdLevel = 101; }, 7016},
    });
    // clang-format on
    auto audio = [](const AudioDeviceSetting &r) { return pl_AudioDevice_check(0, &r, 0); };
    // clang-format off
    expectCases<AudioDeviceSetting>({1, 100, 1, 1, 1}, audio, {
        {"muted 2", [](AudioDeviceSetting &r) { r.muted = 2; r.level = 0; }, 3301},
        {"level 0", [](AudioDeviceSetting &r) { r.level = 0; }, 3302},
        {"level 101", [](AudioDeviceSetting &r) { r.level = 101; }, 3302},
        {"no media type", [](AudioDeviceSetting &r) { r.mediaType = 0; }, 3303},
        {"source 2", [](AudioDeviceSetting &r) { r.voiceSource = 2; }, 3304},
        {"echo 2", [](AudioDeviceSetting &r) { r.echo = 2; }, 3305},
    });
    // clang-format on
}

// The text limit is 50 characters in a field of 52. A text of 51 still has its NUL but is too
// long, while one of 52 has no NUL at all, and both give 7020.
TEST(ImageChecks, Overlay)
{
    VideoOverlaySetting valid{};
    valid.useTimestamp = 1;
    // The text is checked only while this flag is set: a quote in it gives 7020 here, but passes
    // in the row that sets the flag to 0.
    valid.useText = 1;
    set(valid.displayString, "Front door");
    auto check = [](const VideoOverlaySetting &r) { return pl_VideoOverlay_check(0, &r, 0); };
    // clang-format off
    expectCases<VideoOverlaySetting>(valid, check, {
        {"timestamp 2", [](VideoOverlaySetting &r) { r.useTimestamp = 2; }, 7019},
        {"text with quote", [](VideoOverlaySetting &r) { set(r.displayString, "Bob's"); }, 7020},
        {"text of 51 chars", [](VideoOverlaySetting &r) { fill(r.displayString, 51); }, 7020},
        {"text of 50 chars", [](VideoOverlaySetting &r) { fill(r.displayString, 50); }, 0},
        {"text filling its field", [](VideoOverlaySetting &r) { fill(r.displayString, 52); }, 7020},
        {"empty text", [](VideoOverlaySetting &r) { set(r.displayString, ""); }, 0},
        {"bad text unused", [](VideoOverlaySetting &r) { r.useText = 0; set(r.displayString, "a'b"); }, 0},
        {"image 2", [](VideoOverlaySetting &r) { r.useImage = 2; }, 7021},
    });
    // clang-format on
}

// Each macro expands to two columns, the check and the field it reads, so a row cannot pair a
// check with the wrong text.
TEST(ImageChecks, QualityTexts)
{
    const struct {
        const char *name;
        int (*check)(const ImageQualitySetting *, int);
        // The array decays to a pointer into the record passed in, so writing through it changes
        // that same record.
        char *(*field)(ImageQualitySetting &);
        const char *text;
        // Code 17 stands for a text of the wrong shape, such as too few values or letters. Range
        // failures in the basic text have a code per position, and the first one wins:
        // "-11,2,3,11" gives 2012, not 2015. Gamma gives 2022 for a bad first or last value alike.
        int expected;
    } cases[] = {
#define BASIC pl_ImageQualityBasic_check, [](ImageQualitySetting &r) { return r.basic; }
#define COLOR pl_ImageQualityColor_check, [](ImageQualitySetting &r) { return r.color; }
#define SHADE pl_ImageQualityShadding_check, [](ImageQualitySetting &r) { return r.shadding; }
#define GAMMA pl_ImageQualityGamma_check, [](ImageQualitySetting &r) { return r.gamma; }
        {"basic valid", BASIC, "0,-10,10,5", 0},
        {"basic three values", BASIC, "1,2,3", 17},
        {"basic fourth out of range", BASIC, "1,2,3,11", 2015},
        {"basic first out of range", BASIC, "-11,2,3,11", 2012},
        {"basic second", BASIC, "1,20,3,4", 2013},
        {"basic empty", BASIC, "", 17},
        {"basic not numbers", BASIC, "a,b,c,d", 17},
        {"color valid", COLOR, "1,2,3", 0},
        {"color third", COLOR, "1,2,-11", 2018},
        {"color two values", COLOR, "1,2", 17},
        {"shading second", SHADE, "0,11,0", 2020},
        {"shading valid", SHADE, "-10,0,10", 0},
        {"gamma valid", GAMMA, "0,16,32,48,64,80,96,112,128,144,160,176,192,224,255", 0},
        {"gamma fourteen values", GAMMA, "0,16,32,48,64,80,96,112,128,144,160,176,192,224", 17},
        {"gamma 256", GAMMA, "0,16,32,48,64,80,96,112,128,144,160,176,192,224,256", 2022},
        {"gamma negative", GAMMA, "-1,16,32,48,64,80,96,112,128,144,160,176,192,224,255", 2022},
#undef BASIC
#undef COLOR
#undef SHADE
#undef GAMMA
    };
    for (const auto &c : cases) {
        ImageQualitySetting r{};
        // strcpy has no bound, so a text added to the table must fit its field together with its
        // NUL.
        strcpy(c.field(r), c.text);
        EXPECT_EQ(c.check(&r, 0), c.expected) << c.name;
    }
    // This case stays outside the table because strcpy would end the text with a NUL.
    ImageQualitySetting unterminated{};
    memset(unterminated.color, '1', sizeof unterminated.color);
    EXPECT_EQ(pl_ImageQualityColor_check(&unterminated, 0), 17);
}

}  // namespace
