// Image tuning: what each function writes to which tuner file, in which
// order, and the signals and programs it runs.
#include "devices_support.h"

#include "msgq_family_keys.h"
#include "param_records.h"

#include <sys/msg.h>

#include <cmath>
#include <functional>

namespace {

using devtest::commands;
using devtest::tunerWrites;
using devtest::Writes;

class Tuning : public devtest::DeviceTest {};

// One table row. `call` runs once, and the writes and commands it leaves behind must equal the two
// lists exactly, in order, so an extra write fails as surely as a missing one.
struct Case {
    const char *what;
    std::function<int()> call;
    Writes writes;
    std::vector<std::string> commands;
};

// Clears the records before each row, so a row sees only its own effects. Files and stored
// settings are not reset: rows that depend on a stored exposure record or on a flag file need it
// set up before the table runs. `what` names the row in a failure message.
void runCases(const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        devtest::clearRecords();
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(tunerWrites(), c.writes) << c.what;
        EXPECT_EQ(commands(), c.commands) << c.what;
    }
}

TEST_F(Tuning, PlainSetters)
{
    BrightnessSetting b{-3};
    ColorSaturationSetting s{7};
    ContrastSetting c{2};
    SharpnessSetting sh{10};
    FrequencySetting f{60};
    EnvModeSetting env{1};
    MeteringMode m{2};
    // Mode 1 with level 4: the expected write is the level alone, so the gain mode never reaches a
    // tuner file through this setter.
    GainSetting g{1, 4};
    // Mirror contributes 2 and flip contributes 1, so both give 3. The 7 in `flip` shows that any
    // nonzero flag adds its one bit rather than its own value.
    MirrorFlip both{1, 1}, mirror{1, 0}, flip{0, 7}, neither{0, 0};
    const std::vector<std::string> none;
    runCases({
        {"brightness", [&] { return Cam_setBrightness(&b); }, {{"brightness", "-3"}}, none},
        {"saturation", [&] { return Cam_setColorSaturation(&s); }, {{"saturation", "7"}}, none},
        {"contrast", [&] { return Cam_setContrast(&c); }, {{"contrast", "2"}}, none},
        {"sharpness", [&] { return Cam_setSharpness(&sh); }, {{"sharpness", "10"}}, none},
        {"frequency", [&] { return Cam_setFrequency(&f); }, {{"frequency", "60"}}, {"killall -SIGUSR1 autoIris"}},
        {"env", [&] { return Cam_setEnvMode(&env); }, {{"env", "1"}}, none},
        {"metering", [&] { return Cam_setMeteringMode(&m); }, {{"metering", "2"}}, none},
        {"gain", [&] { return Cam_setGain(&g); }, {{"gain_ceiling", "4"}}, none},
        {"effect", [] { return Cam_setEffect(3); }, {{"effect", "3"}}, none},
        {"ccmatrix", [] { return Cam_setCCMatrix(1); }, {{"ccmatrix", "1"}}, none},
        {"lens", [] { return Cam_setLensCorrection(0); }, {{"lens_correction", "0"}}, none},
        {"mirror and flip", [&] { return Cam_setMirrorFlip(&both); }, {{"mirrorflip", "3"}}, none},
        {"mirror only", [&] { return Cam_setMirrorFlip(&mirror); }, {{"mirrorflip", "2"}}, none},
        {"flip 7 counts as set", [&] { return Cam_setMirrorFlip(&flip); }, {{"mirrorflip", "1"}}, none},
        {"neither", [&] { return Cam_setMirrorFlip(&neither); }, {{"mirrorflip", "0"}}, none},
        // A null record writes nothing and sends nothing.
        {"null brightness", [] { return Cam_setBrightness(nullptr); }, {}, none},
        {"null frequency", [] { return Cam_setFrequency(nullptr); }, {}, none},
        {"null mirror", [] { return Cam_setMirrorFlip(nullptr); }, {}, none},
        {"null exposure", [] { return Cam_setExposure(nullptr); }, {}, none},
        {"null noise", [] { return Cam_setNoiseReduction(nullptr); }, {}, none},
        {"null mode", [] { return Cam_setMode(nullptr); }, {}, none},
    });
}

TEST_F(Tuning, FineTuningTexts)
{
    const std::vector<std::string> none;
    // The single-value texts start with 0, the matrix and lens texts with 1, and all of them end
    // in the mode word. Gamma has neither a leading flag nor a mode word, just its fifteen
    // numbers. A null mode must appear as the literal text "(null)".
    runCases({
        {"brightness", [] { return Cam_setPostBrightness(-4, "run"); }, {{"brightness", "0 -4 run"}}, none},
        {"contrast", [] { return Cam_setPostContrast(5, "run"); }, {{"contrast", "0 5 run"}}, none},
        {"saturation", [] { return Cam_setPostColorSaturation(0, "run"); }, {{"saturation", "0 0 run"}}, none},
        {"sharpness at boot", [] { return Cam_setPostSharpness(9, nullptr); }, {{"sharpness", "0 9 (null)"}}, none},
        {"matrix",
         [] { return Cam_setPostCCMatrix(4, 4, 8, -1, -2, 1, "run"); },
         {{"ccmatrix", "1 4 4 8 -1 -2 1 run"}},
         none},
        {"matrix at boot",
         [] { return Cam_setPostCCMatrix(0, 0, 0, 0, 0, 0, nullptr); },
         {{"ccmatrix", "1 0 0 0 0 0 0 (null)"}},
         none},
        {"lens",
         [] { return Cam_setPostLensCorrection(3, -2, 1, "run"); },
         {{"lens_correction", "1 3 -2 1 run"}},
         none},
        {"gamma",
         [] { return Cam_setGamma(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 255); },
         {{"gamma", "0 1 2 3 4 5 6 7 8 9 10 11 12 13 255"}},
         none},
    });
}

TEST_F(Tuning, ExposureModesEachSignalTheIrisController)
{
    // The stored record the shutter rule reads: gain mode 1.
    ExposureSetting stored{};
    // Only the "mode 4 manual" row depends on this. With stored gain mode 1 an enabled shutter
    // writes 3 to "ae"; with any other stored mode it would write 0.
    stored.gain.mode = 1;
    ASSERT_EQ(rl_setExp(&stored), 0);
    // Returns a closure that copies the five arguments, so the row can run it later, after they
    // have gone out of scope. The record is built afresh inside each call.
    auto exposure = [](int mode, int lock, int gainLevel, int shutterOn, int shutterLevel) {
        return [=] {
            ExposureSetting e{};
            e.mode = mode;
            e.AELockEnabled = lock;
            e.gain.mode = 0;  // the record's own gain mode is not the one the shutter rule reads
            e.gain.level = gainLevel;
            e.ShutterSpeed.enabled = shutterOn;
            e.ShutterSpeed.level = shutterLevel;
            return Cam_setExposure(&e);
        };
    };
    const std::vector<std::string> signal{"killall -SIGUSR1 autoIris"};
    // Mode 4 writes "vaec" first and then splits. Locked, it writes only "ae" 0, although the row
    // also asks for gain 6 and shutter level 3. Unlocked, the gain comes before the "ae" and
    // "shutter" pair made by the shutter setter. Modes 3 and -1 have no case of their own, yet the
    // signal is still expected.
    runCases({
        {"mode 0",
         exposure(0, 0, 0, 0, 0),
         {{"ae", "3"}, {"vaec", "0"}, {"gain_ceiling", "5"}, {"shutter", "1"}},
         signal},
        {"mode 1", exposure(1, 0, 0, 0, 0), {{"ae", "1"}, {"vaec", "0"}, {"gain_ceiling", "3"}}, signal},
        {"mode 2", exposure(2, 0, 0, 0, 0), {{"ae", "1"}, {"vaec", "3"}, {"gain_ceiling", "3"}}, signal},
        {"mode 4 locked", exposure(4, 1, 6, 1, 3), {{"vaec", "0"}, {"ae", "0"}}, signal},
        {"mode 4 manual",
         exposure(4, 0, 6, 1, 3),
         {{"vaec", "0"}, {"gain_ceiling", "6"}, {"ae", "3"}, {"shutter", "3"}},
         signal},
        {"mode 3 writes nothing", exposure(3, 0, 0, 0, 0), {}, signal},
        {"mode -1 writes nothing", exposure(-1, 0, 0, 0, 0), {}, signal},
    });
}

TEST_F(Tuning, ShutterSpeedFollowsTheStoredGainMode)
{
    // `storedGain` goes into the stored exposure record, while `enabled` and `level` form the
    // request passed to the setter. The expected "ae" value depends on both: an enabled shutter
    // gives 3 with stored gain mode 1 and 0 with mode 0.
    struct Row {
        int storedGain, enabled, level;
        Writes writes;
    } rows[] = {
        {1, 0, 0, {{"ae", "1"}}},
        {0, 0, 3, {{"ae", "2"}}},
        {2, 0, 0, {{"ae", "2"}}},
        {1, 1, -2, {{"ae", "3"}, {"shutter", "1"}}},
        {1, 1, 0, {{"ae", "3"}, {"shutter", "2"}}},
        {0, 1, 3, {{"ae", "0"}, {"shutter", "3"}}},
        {0, 1, 5, {{"ae", "0"}}},  // any other level: ae only
        {1, 2, 0, {}},             // any other flag: nothing
    };
    // The stored record is replaced for every row, so no row inherits the gain mode of the one
    // before. Clearing comes after storing, which leaves only the setter's own writes to compare.
    for (const Row &r : rows) {
        ExposureSetting stored{};
        stored.gain.mode = r.storedGain;
        ASSERT_EQ(rl_setExp(&stored), 0);
        devtest::clearRecords();
        ShutterSpeedSetting s{r.enabled, r.level};
        EXPECT_EQ(Cam_setShutterSpeed(&s), 0);
        EXPECT_EQ(tunerWrites(), r.writes) << r.storedGain << " " << r.enabled << " " << r.level;
    }
}

TEST_F(Tuning, NoiseLevelsEachSignalTheLightSensing)
{
    const std::vector<std::string> signal{"killall -SIGUSR1 autoLightSensing"};
    // The DeNoise record lives inside the inner call; the closure holds just a copy of the level.
    auto noise = [](int level) {
        return [=] {
            DeNoise d{level};
            return Cam_setNoiseReduction(&d);
        };
    };
    const std::string denoise = "/proc/fcap/fcap_dev0/denoise";
    // Levels 0 and 4 sit just outside the accepted range 1 to 3. They must write none of the three
    // files but still send the signal, so the signal does not prove that anything changed.
    runCases({
        {"1", noise(1), {{"edge", "4"}, {"gaus", "1"}, {denoise, "1 202 ff"}}, signal},
        {"2", noise(2), {{"edge", "2"}, {"gaus", "2"}, {denoise, "1 202 80"}}, signal},
        {"3", noise(3), {{"edge", "0"}, {"gaus", "3"}, {denoise, "1 202 01"}}, signal},
        {"0", noise(0), {}, signal},
        {"4", noise(4), {}, signal},
    });
}

TEST_F(Tuning, EffectModeAndTheNightFlag)
{
    auto effect = [](int mode, int color) {
        return [=] {
            EffectSetting e{};
            e.effectMode = mode;
            e.colorMode = color;
            return setEffectMode(&e);
        };
    };
    // The colour is written only for effect mode 1. These two rows need /var/ircut to be absent,
    // so they must run before the file is created below.
    runCases({
        {"effect without flag", effect(1, 2), {{"effect", "2"}}, {}},
        {"no effect without flag", effect(0, 2), {}, {}},
    });
    // An empty file is enough to turn the signal on.
    utiltest::writeFile("/var/ircut", "");
    // Effect mode 2 writes nothing, like mode 0 above, yet the signal is expected in both rows: it
    // depends on the flag file and not on whether an effect was written.
    runCases({
        {"effect with flag", effect(1, 5), {{"effect", "5"}}, {"killall -SIGUSR2 LightSenCtl"}},
        {"no effect with flag", effect(2, 5), {}, {"killall -SIGUSR2 LightSenCtl"}},
    });
}

// n(x) in quarters: truncation toward zero, up by one only when three
// quarters remain (more than half); negative values are only truncated.
int quarterRound(int q)
{
    // For q = 7, t is 1 with remainder 3, giving 2. For q = 6 the remainder is exactly half and
    // the result stays 1. For q = -7, integer division already gives -1 and nothing is added.
    int t = q / 4;
    return q > 0 && q % 4 == 3 ? t + 1 : t;
}

TEST_F(Tuning, ConvertAgainstExactQuarters)
{
    // Hand-checked anchors that do not rely on the formulas below. For (0, 0, -3) the third sum is
    // 3 quarters, which rounds up to the 1 in m[2]; the first output comes from another 3
    // quarters, rounded to 1 and then negated to -1.
    struct Example {
        int r, g, b;
        int m[6];
    } examples[] = {
        {4, 0, 0, {4, 4, 8, -1, -2, 1}},
        {0, 0, -3, {-1, 3, 1, -6, -3, -3}},
        {10, 10, 10, {2, 20, 27, 22, 15, 7}},
    };
    for (const Example &e : examples) {
        int m[6];
        Convert(e.r, e.g, e.b, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]);
        EXPECT_EQ(std::vector<int>(m, m + 6), std::vector<int>(e.m, e.m + 6)) << e.r << "," << e.g << "," << e.b;
    }
    // Walks all 21 x 21 x 21 = 9261 combinations of -10 to 10. The sums are kept in whole
    // quarters, so the expected values involve no floating point and cannot pick up rounding noise
    // of their own.
    int mismatches = 0;
    for (int r = -10; r <= 10; r++)
        for (int g = -10; g <= 10; g++)
            for (int b = -10; b <= 10; b++) {
                // Each X times four, exactly.
                const int x1 = -r + 2 * g - 4 * b, x2 = 2 * r - 4 * g - 4 * b, x3 = -r + 2 * g + 8 * b,
                          x4 = 8 * r + 4 * g - b, x5 = -4 * r - 8 * g + 4 * b, x6 = 4 * g - 4 * r - b;
                // The outputs take the sums in reverse: m[0] comes from x6 and m[5] from x1. The
                // minus signs must stay outside quarterRound, because it treats the two signs
                // differently: for x6 = 3, rounding first gives -1, while rounding -3 would give
                // 0.
                const int want[6] = {-quarterRound(x6), -quarterRound(x5), quarterRound(x4),
                                     quarterRound(x3),  -quarterRound(x2), -quarterRound(x1)};
                int m[6];
                Convert(r, g, b, &m[0], &m[1], &m[2], &m[3], &m[4], &m[5]);
                // The counter is increased only when the vectors differ, since && skips its right
                // side otherwise. The first five mismatches are printed and the rest are only
                // counted, which keeps a broken formula from flooding the output.
                if (std::vector<int>(m, m + 6) != std::vector<int>(want, want + 6) && mismatches++ < 5)
                    ADD_FAILURE() << "Convert(" << r << "," << g << "," << b << ")";
            }
    EXPECT_EQ(mismatches, 0);
}

// Builds a record from the four texts. An empty text stands for a group that must be skipped,
// which the gamma-only and garbage cases rely on.
ImageQualitySetting quality(const std::string &basic, const std::string &color, const std::string &shading,
                            const std::string &gamma)
{
    ImageQualitySetting q;
    utiltest::put(q.basic, basic);
    utiltest::put(q.color, color);
    utiltest::put(q.shadding, shading);
    utiltest::put(q.gamma, gamma);
    return q;
}

TEST_F(Tuning, ImageQualityOrderAndFields)
{
    // The colour "4,0,0" goes through Convert, so the expected matrix 4 4 8 -1 -2 1 is the first
    // example of the conversion test. The expected order is basic, shading, colour, gamma, which
    // puts the lens correction ahead of the matrix.
    ImageQualitySetting all = quality("1,2,3,4", "4,0,0", "5,-6,7", "1,2,3,4,5,6,7,8,9,10,11,12,13,14,15");
    ImageQualitySetting gammaOnly = quality("", "", "", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,200");
    ImageQualitySetting garbage = quality("x", "", "", "");
    // A text filling its field without a NUL ends at the field: the colour
    // text after it is not read as the fourth basic value.
    ImageQualitySetting unbounded = quality("", "7,0,0", "", "");
    // Blanks over the whole field remove every NUL, and the six characters copied next add none.
    // The fourth basic value must then come out as 0; reading on into the next field would yield
    // the 7 of the colour text. That 7 still has to reach the matrix: 7 * 2 = 14 quarters are 3.5,
    // which stays at 3 and is negated to the -3 in the expected text.
    memset(unbounded.basic, ' ', sizeof unbounded.basic);
    memcpy(unbounded.basic, "1,2,3,", 6);
    runCases({
        {"all four, basic shading colour gamma",
         [&] {
             // The lambda returns 0 itself to fit the table, so these rows check the writes and
             // not a result of Cam_setImageQuality.
             Cam_setImageQuality(&all);
             return 0;
         },
         {{"brightness", "0 1 run"},
          {"contrast", "0 2 run"},
          {"saturation", "0 3 run"},
          {"sharpness", "0 4 run"},
          {"lens_correction", "1 5 -6 7 run"},
          {"ccmatrix", "1 4 4 8 -1 -2 1 run"},
          {"gamma", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15"}},
         {}},
        {"gamma only",
         [&] {
             Cam_setImageQuality(&gammaOnly);
             return 0;
         },
         {{"gamma", "0 0 0 0 0 0 0 0 0 0 0 0 0 0 200"}},
         {}},
        {"values that do not parse are 0",
         [&] {
             Cam_setImageQuality(&garbage);
             return 0;
         },
         {{"brightness", "0 0 run"}, {"contrast", "0 0 run"}, {"saturation", "0 0 run"}, {"sharpness", "0 0 run"}},
         {}},
        {"text bounded by its field",
         [&] {
             Cam_setImageQuality(&unbounded);
             return 0;
         },
         {{"brightness", "0 1 run"},
          {"contrast", "0 2 run"},
          {"saturation", "0 3 run"},
          {"sharpness", "0 0 run"},
          {"ccmatrix", "1 7 7 14 -1 -3 1 run"}},
         {}},
        {"null record",
         [] {
             Cam_setImageQuality(nullptr);
             return 0;
         },
         {},
         {}},
    });
}

TEST_F(Tuning, BootTuningFromTheBootEnvironment)
{
    // Only two of the four variables are present, and listed in the order in which they are
    // queried. The command list below still expects all four queries, so a missing variable must
    // not end the sequence early.
    utiltest::writeFile("/tmp/sim/bootenv", "BL_Shadding=1,2,3\nBL_Gamma=9,8,7,6,5,4,3,2,1,0,1,2,3,4,5\n");
    EXPECT_EQ(Cam_PostFineTuning(), 0);
    // Missing variables are skipped; the others keep their order and get
    // the placeholder word.
    EXPECT_EQ(tunerWrites(),
              (Writes{{"lens_correction", "1 1 2 3 (null)"}, {"gamma", "9 8 7 6 5 4 3 2 1 0 1 2 3 4 5"}}));
    EXPECT_EQ(commands(), (std::vector<std::string>{"fw_printenv BL_Basic", "fw_printenv BL_Shadding",
                                                    "fw_printenv BL_Color", "fw_printenv BL_Gamma"}));

    // A tool answering lines that are not NAME=value: every step skipped.
    std::string tool = camPath("/tmp/standin-extra/fw_printenv");
    // Removing the entry first makes the script a new file, even if the name was a link to
    // something else.
    unlink(tool.c_str());
    utiltest::writeFile("/tmp/standin-extra/fw_printenv",
                        "#!/bin/sh\necho 'BL_Basic 1,2,3,4'\necho 'BL_Color=1,1,1'\n");
    // Without the execute bits the script could not be run as a program. It ignores its arguments,
    // so all four queries receive the same two lines.
    chmod(tool.c_str(), 0755);
    devtest::clearRecords();
    EXPECT_EQ(Cam_PostFineTuning(), 0);
    EXPECT_EQ(tunerWrites(), Writes{});
}

TEST_F(Tuning, LightSensorLevel)
{
    // `rc` is 0 or -1, with every failure folded into -1. On failure `level` must still be the
    // starting -5, which proves that the record was left alone; "1f" must give 31 and "0x7FF"
    // 2047.
    struct Row {
        const char *text;  // nullptr: no file
        int rc;
        int32_t level;  // the second word afterwards (starts at -5)
    } rows[] = {
        {"1f\n", 0, 0x1f}, {"0x7FF", 0, 0x7ff}, {"zz\n", -1, -5}, {"", -1, -5}, {nullptr, -1, -5},
    };
    for (const Row &r : rows) {
        // Removing the file on every pass keeps the nullptr row from reading the text of the row
        // before it.
        unlink(camPath("/tmp/lightData").c_str());
        if (r.text)
            utiltest::writeFile("/tmp/lightData", r.text);
        LightSensorSetting s{};
        s.thresholdLevel = 3;
        int32_t start = -5;
        // The field is handled as raw bytes, so the number goes in and out through memcpy, just as
        // the function under test stores it.
        memcpy(s.unmapped4, &start, 4);
        // A failed read may hand back some other nonzero code, so anything but 0 is mapped to -1
        // before comparing.
        EXPECT_EQ(getLightSensorCurrentLevel(&s) == 0 ? 0 : -1, r.rc) << (r.text ? r.text : "(none)");
        int32_t level;
        memcpy(&level, s.unmapped4, 4);
        EXPECT_EQ(level, r.level) << (r.text ? r.text : "(none)");
        // The neighbouring threshold must keep its 3, which shows that the four copied bytes land
        // only in their own field.
        EXPECT_EQ(s.thresholdLevel, 3);
    }
}

TEST_F(Tuning, OsdAndPrivacyPrograms)
{
    // /bin/privacy is a camera path: the stand-in answers there.
    utiltest::writeFile("/bin/.keep", "");
    symlink(STANDIN_BIN "/privacy", camPath("/bin/privacy").c_str());
    if (utiltest::emulated())
        utiltest::makeStandin(camPath("/bin/privacy"), "privacy");
    EXPECT_EQ(StartOsdCtrl(), 0);
    // The display program starts in the background, so its record may appear after StartOsdCtrl
    // has returned. Waiting here fixes its place ahead of the killall; without it the order
    // compared below could vary between runs.
    ASSERT_TRUE(testsupport::wait_for([] { return commands().size() == 1; }, 30));
    EXPECT_EQ(StopOsdCtrl(), 0);
    EXPECT_EQ(Cam_setPrivacy(), 0);
    // Four records are expected by now, the last from another background start, so this too has to
    // wait before comparing.
    ASSERT_TRUE(testsupport::wait_for([] { return commands().size() == 4; }, 30));
    EXPECT_EQ(commands(), (std::vector<std::string>{"osdctrl", "killall osdctrl", "killall privacy", "privacy"}));
    EXPECT_EQ(Cam_setVideoOverlay(nullptr) + Cam_setMonitorOutput(nullptr) + Cam_setWhiteBalance(nullptr), 0);
    EXPECT_EQ(tunerWrites(), Writes{});
}

TEST_F(Tuning, SensorModeTables)
{
    EXPECT_STREQ(_ModeData[0].name, "1280X800");
    EXPECT_STREQ(_ModeData[16].name, "352X288");
    // Each id must equal its position, because the tables are indexed by mode number. The names
    // are compared as pointers, so the second table has to refer to the first one's text and not
    // to an equal copy.
    for (int i = 0; i < 17; i++) {
        EXPECT_EQ(_ModeData[i].id, i);
        EXPECT_EQ(sensor_mode_name[i], _ModeData[i].name);
    }
    // Pins the row size, so a change to the struct that alters it fails here.
    EXPECT_EQ(sizeof _ModeData[0], 36u);
}

}  // namespace

namespace {

// Adds a queue server, run as a separate process, that answers the video client requests and logs
// them. Without it Cam_setMode would have nobody to take its stop and start requests.
class SensorMode : public devtest::DeviceTest {
protected:
    void SetUp() override
    {
        devtest::DeviceTest::SetUp();
        std::string script = camPath("/tmp/stream.script");
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before the server is started.
        std::ofstream(script) << "# every command answered with 0\n";
        testsupport::SpawnOptions o;
        o.out = "/dev/null";
        // A started process is not yet a ready one, hence the wait that follows. Its msgget call
        // passes no flags, so it only looks the queue up and cannot create it by accident.
        ASSERT_TRUE(server_.start(
            testsupport::laneArgv(QUEUE_SERVER_PROGRAM, {"stream", script, "--log", "/tmp/stream.log"}), o));
        // Serving once its reply queue exists (the log is opened before it).
        ASSERT_TRUE(testsupport::wait_for([] { return msgget(MSGQ_KEY_stream_REPLY, 0) != -1; }, 30));
    }
    void TearDown() override { server_.stop(SIGTERM, 30); }

    // Returns the id word of each logged request in order. For "REQ id=0x302F ..." it takes the
    // text from position 4 up to the next blank; if there is no blank, the count is huge and
    // substr stops at the end of the line.
    static std::vector<std::string> requests()
    {
        std::vector<std::string> ids;
        std::istringstream in(testsupport::readFile(camPath("/tmp/stream.log")));
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("REQ ", 0) == 0)
                ids.push_back(line.substr(4, line.find(' ', 4) - 4));
        return ids;
    }

    testsupport::Process server_;
};

TEST_F(SensorMode, StopsClientsSetsBothChannelsAndRestarts)
{
    // Three channels with distinct qualities 40, 41 and 42. The third must come through unchanged,
    // and the qualities show that the first two are edited in place and not rebuilt.
    ASSERT_TRUE(devtest::storeChannels({devtest::channel(1920, 1080, 15, 40), devtest::channel(1920, 1080, 15, 41),
                                        devtest::channel(1920, 1080, 15, 42)}));
    devtest::clearRecords();

    EXPECT_EQ(Cam_setMode("640x400"), 0);
    // One request for the stop and one for the restart, in that order.
    EXPECT_EQ(requests(), (std::vector<std::string>{"id=0x302F", "id=0x302E"}));
    EXPECT_EQ(tunerWrites(), (Writes{{"mode", "1"}}));
    ChannelSetSetting now{};
    ASSERT_EQ(rl_getChannels(&now), 0);
    for (int i = 0; i < 3; i++) {
        const VideoFormat &f = now.channelList.channels[i].video.format;
        EXPECT_EQ(f.resolutionWidth, i < 2 ? 640 : 1920) << i;
        EXPECT_EQ(f.resolutionHeight, i < 2 ? 400 : 1080) << i;
        EXPECT_EQ(f.frameRate, i < 2 ? 30 : 15) << i;
        EXPECT_EQ(f.quality, 40 + i) << i;
    }

    // The records are not cleared between the two modes, so the lists grow: two "mode" writes
    // here, and four requests by the end of the test.
    EXPECT_EQ(Cam_setMode("1280x800"), 0);
    EXPECT_EQ(tunerWrites(), (Writes{{"mode", "1"}, {"mode", "0"}}));
    ASSERT_EQ(rl_getChannels(&now), 0);
    EXPECT_EQ(now.channelList.channels[1].video.format.resolutionWidth, 1280);

    // Any other text (a capital X) does nothing at all.
    for (const char *other : {"1280X800", "640x401", ""})
        EXPECT_EQ(Cam_setMode(other), 0);
    EXPECT_EQ(requests().size(), 4u);
    EXPECT_EQ(tunerWrites().size(), 2u);
}

}  // namespace
