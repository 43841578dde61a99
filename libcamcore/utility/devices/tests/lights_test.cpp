// Auto-iris, IR cut, IR LED and white LED: the tools' commands, what they
// did to the board simulator, and the controller's life.
#include "devices_support.h"

#include "maker_util.h"

#include <sys/wait.h>

namespace {

using devtest::commands;
using devtest::tunerWrites;
using devtest::Writes;

// The base SetUp marks every simulated I2C device as present and clears both records, so each test
// starts with the iris answering at 0x18 and has to remove it itself to test the other case.
class Lights : public devtest::DeviceTest {
protected:
    // Some tests end with a controller still running; left alone, the next test's
    // FINDPROCID("autoIris") could find it and take it for its own.
    void TearDown() override { stop_service("autoIris"); }

    // Asks the board simulator directly, not through I2C_Test, so the read adds no entry to
    // commands().
    static unsigned reg(unsigned addr, unsigned r)
    {
        // 0xEE is none of the values expected here, so a read that stores nothing fails the
        // comparison.
        unsigned v = 0xEE;
        sim_board_i2c_read(addr, r, &v);
        return v;
    }
    static std::string captured(const std::function<void()> &body)
    {
        // The flush keeps text buffered earlier out of the capture; the one after body() brings
        // its own text in before the capture ends.
        fflush(stdout);
        testing::internal::CaptureStdout();
        body();
        fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
    // Looks through all calls since the last clear, so a line left by an earlier start also
    // matches; clear the records first when only a new start should count.
    static bool controllerCall(const std::string &line)
    {
        std::vector<std::string> c = commands();
        return std::find(c.begin(), c.end(), line) != c.end();
    }
};

TEST_F(Lights, IrisDetectionByTheBusScan)
{
    // 0 means the scan found the iris, and its line stays in /tmp/Iris as the hardware flag; 1
    // means not found, and the flag is gone.
    EXPECT_EQ(detectHWAutoIrisControl(), 0);
    EXPECT_EQ(testsupport::readFile(camPath("/tmp/Iris")), "found device at 0x18\n");

    sim_board_i2c_set_present(0x18, false);
    EXPECT_EQ(detectHWAutoIrisControl(), 1);
    EXPECT_FALSE(testsupport::exists(camPath("/tmp/Iris")));
    EXPECT_EQ(commands(), (std::vector<std::string>{"I2C_Test s", "I2C_Test s"}));

    // A link planted at the flag's path is replaced, never followed.
    sim_board_i2c_set_present(0x18, true);
    utiltest::writeFile("/tmp/victim", "keep\n");
    // The scan without the device left no flag, so the path is free; symlink fails on a name that
    // exists.
    symlink(camPath("/tmp/victim").c_str(), camPath("/tmp/Iris").c_str());
    EXPECT_EQ(detectHWAutoIrisControl(), 0);
    EXPECT_EQ(testsupport::readFile(camPath("/tmp/victim")), "keep\n");
    struct stat st;
    // lstat looks at the path itself; stat would follow a link and report the regular file behind
    // it.
    ASSERT_EQ(lstat(camPath("/tmp/Iris").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// The start argument is 1 only when the setting is enabled and the last scan left its flag;
// disabled, or enabled without the flag, gives 0. That is why a scan comes before the setting each
// time the hardware changes.
TEST_F(Lights, ControllerStartFollowsSettingAndHardware)
{
    if (utiltest::emulated())
        GTEST_SKIP() << "the controller is found by its name, which an emulated stand-in does not carry";
    AutoIris on{1, 0}, off{0, 0};
    ASSERT_EQ(detectHWAutoIrisControl(), 0);
    EXPECT_EQ(Cam_AutoIrisSetting(&on), 0);
    // Being found by name and having recorded its call are separate moments of the start, so both
    // are awaited before the pid is kept.
    ASSERT_TRUE(testsupport::wait_for([] { return FINDPROCID("autoIris") > 0 && controllerCall("autoIris 1"); }, 30));
    const int first = FINDPROCID("autoIris");
    EXPECT_EQ(detectAutoIris(first), 1);
    EXPECT_EQ(detectAutoIris(first + 1), 0);  // another pid: 0, nothing started

    // The setting restarts it: the old one is stopped first.
    EXPECT_EQ(Cam_AutoIrisSetting(&off), 0);
    ASSERT_TRUE(testsupport::wait_for([] { return controllerCall("autoIris 0") && FINDPROCID("autoIris") > 0; }, 30));
    EXPECT_NE(FINDPROCID("autoIris"), first);

    // Without the hardware flag, enabled still starts it with 0.
    sim_board_i2c_set_present(0x18, false);
    ASSERT_EQ(detectHWAutoIrisControl(), 1);
    // Without this clear, the "autoIris 0" of the previous step would satisfy the wait below
    // before the new start had recorded anything.
    devtest::clearRecords();
    EXPECT_EQ(Cam_AutoIrisSetting(&on), 0);
    ASSERT_TRUE(testsupport::wait_for([] { return controllerCall("autoIris 0"); }, 30));
    EXPECT_FALSE(controllerCall("autoIris 1"));
    EXPECT_EQ(AutoIris_deinit(), 0);
}

TEST_F(Lights, WatchdogRestartsOnlyAnEnabledController)
{
    if (utiltest::emulated())
        GTEST_SKIP() << "the controller is found by its name, which an emulated stand-in does not carry";
    AutoIris off{0, 0}, on{1, 0};
    ASSERT_EQ(rl_setAutoIris(&off), 0);
    EXPECT_EQ(detectAutoIris(1234), 0);
    // 1234 is not the controller's pid, so the result is 0 with either setting; only the stored
    // setting decides whether a controller gets started.
    EXPECT_TRUE(commands().empty());
    ASSERT_EQ(rl_setAutoIris(&on), 0);
    EXPECT_EQ(detectAutoIris(1234), 0);
    ASSERT_TRUE(testsupport::wait_for([] { return FINDPROCID("autoIris") > 0 && !commands().empty(); }, 30));
    // Compares the whole journal, so it also shows that storing the setting started nothing by
    // itself.
    EXPECT_EQ(commands(), std::vector<std::string>{"autoIris 1"});
    // Running: startAutoIris leaves it alone.
    startAutoIris();
    EXPECT_EQ(commands().size(), 1u);
}

TEST_F(Lights, CalibrationNeedsTheIris)
{
    struct Row {
        bool iris;
        int result;
        const char *text;
    } rows[] = {{true, 1, "autoIris calibration sucess !\n"}, {false, 0, "autoIris calibration fail !\n"}};
    for (const Row &r : rows) {
        // Both bounds are removed first, so a LowerBound found afterwards was written by this
        // row's calibration.
        unlink(camPath("/data/autoIris/LowerBound").c_str());
        unlink(camPath("/data/autoIris/UpperBound").c_str());
        sim_board_i2c_set_present(0x18, r.iris);
        int result = -1;
        EXPECT_EQ(captured([&] { result = AutoIrisCalibration(); }), r.text);
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(testsupport::exists(camPath("/data/autoIris/LowerBound")), r.iris);
    }
    // The tool ran in both rows: the failure without the iris comes from its run, not from a
    // skipped call.
    EXPECT_EQ(commands(), (std::vector<std::string>{"autoIris calibration", "autoIris calibration"}));
}

TEST_F(Lights, DayNightPipelineIrCutAndIrLed)
{
    for (int mode : {0, 1, 2}) {
        devtest::clearRecords();
        EXPECT_EQ(SensorSettingForIRCut(mode), 0);
        Writes want;
        // Modes 0 and 1 write their number to both files, lens_correction first; mode 2 writes
        // nothing, so `want` stays empty.
        if (mode < 2)
            want = {{"lens_correction", std::to_string(mode)}, {"ccmatrix", std::to_string(mode)}};
        EXPECT_EQ(tunerWrites(), want) << mode;
    }
    // The rows depend on their order. Value 5 sends no IR-cut command, so register 2 still holds
    // the 0 of the row before, while the pin reads 1 after being written with 5.
    struct Row {
        int value;
        const char *cutText, *ledText;
        unsigned cutReg;  // register 2 of the IR-cut switch afterwards
        int pin;          // GPIO pin 1 afterwards
    } rows[] = {
        {1, "[Camerautil] : IRCUT ON\n", "[Camerautil] : IRLED ON\n", 1, 1},
        {0, "[Camerautil] : IRCUT OFF\n", "[Camerautil] : IRLED OFF\n", 0, 0},
        {5, "", "", 0, 1},  // the LED tool gets the value unchanged; the cut runs nothing
    };
    for (const Row &r : rows) {
        devtest::clearRecords();
        EXPECT_EQ(captured([&] { setIRCut(r.value); }), r.cutText);
        EXPECT_EQ(captured([&] { setIRLED(r.value); }), r.ledText);
        EXPECT_EQ(reg(0xa8, 2), r.cutReg) << r.value;
        int pin = -1;
        sim_board_gpio_read(1, &pin);
        EXPECT_EQ(pin, r.pin) << r.value;
        std::vector<std::string> want;
        if (r.value < 2)
            want.push_back("I2C_Test w a8 2 " + std::to_string(r.value));
        want.push_back("gpio_user w 1 " + std::to_string(r.value));
        EXPECT_EQ(commands(), want);
    }
    EXPECT_EQ(Cam_IRCUTSetting(nullptr), 2010);
    EXPECT_EQ(Cam_IRLEDSetting(nullptr), 2011);
}

TEST_F(Lights, WhiteLedLevels)
{
    // The results fit a level cut down to tens: 3 counts as 0 and gives 00, 50 gives hex 40 (64),
    // 100 and 109 both give 7f (127), and 110 is refused. Level 1 is a case of its own, with one
    // write to register 34.
    struct Row {
        int level;
        int result;
        std::vector<std::string> commands;
    } rows[] = {
        {0, 0, {"I2C_Test w 26 0F 12 0B 00", "I2C_Test w 26 0A 01"}},
        {1, 0, {"I2C_Test w 26 34 20"}},
        {3, 0, {"I2C_Test w 26 0F 12 0B 00", "I2C_Test w 26 0A 01"}},
        {50, 0, {"I2C_Test w 26 0F 12 0B 40", "I2C_Test w 26 0A 01"}},
        {100, 0, {"I2C_Test w 26 0F 12 0B 7f", "I2C_Test w 26 0A 01"}},
        {109, 0, {"I2C_Test w 26 0F 12 0B 7f", "I2C_Test w 26 0A 01"}},
        {110, -1, {}},
        {-1, -1, {}},
    };
    for (const Row &r : rows) {
        devtest::clearRecords();
        EXPECT_EQ(LEDTurn_ON(r.level), r.result) << r.level;
        EXPECT_EQ(commands(), r.commands) << r.level;
    }
    // The refused levels 110 and -1 sent nothing, so the registers still hold what level 109
    // wrote.
    EXPECT_EQ(reg(0x26, 0x0b), 0x7fu);
    EXPECT_EQ(reg(0x26, 0x0f), 0x12u);
    EXPECT_EQ(reg(0x26, 0x0a), 0x01u);

    struct Step {
        int step, result;
        std::vector<std::string> commands;
    } steps[] = {{0, 0, {"I2C_Test w 26 34 00"}},
                 {5, 0, {"I2C_Test w 26 34 40"}},
                 {10, 0, {"I2C_Test w 26 34 7f"}},
                 {11, -1, {}},
                 {-1, -1, {}}};
    for (const Step &s : steps) {
        devtest::clearRecords();
        // The step is the second word. The 99 in the first would be refused as a step, so reading
        // the wrong word fails the first three rows.
        int32_t record[2] = {99, s.step};
        EXPECT_EQ(LightLEDCtl(record), s.result) << s.step;
        EXPECT_EQ(commands(), s.commands) << s.step;
    }
    // Form 0 zeroes register 34, form 2 writes 02 to register 0A, and form 1 sends nothing.
    for (int form : {0, 2, 1}) {
        devtest::clearRecords();
        LEDTurn_OFF(form);
        std::vector<std::string> want;
        if (form == 0)
            want = {"I2C_Test w 26 34 0"};
        if (form == 2)
            want = {"I2C_Test w 26 0A 02"};
        EXPECT_EQ(commands(), want) << form;
    }
}

TEST_F(Lights, LightCommands)
{
    // In mode 1, levels 0 and 2 send the two switch-off commands and other levels go the
    // LEDTurn_ON way. Mode 3 switches on and then off, with the third value as the off form: {3,
    // 1, 2, 0} ends with form 2's command. A negative fourth value is refused before anything is
    // sent.
    struct Row {
        LightCommand cmd;
        int result;
        std::vector<std::string> commands;
    } rows[] = {
        {{1, 2, 0, 0}, 0, {"I2C_Test w 26 0A 02"}},
        {{1, 0, 0, 0}, 0, {"I2C_Test w 26 34 0"}},
        {{1, 1, 0, 0}, 0, {"I2C_Test w 26 34 20"}},
        {{1, 110, 0, 0}, -1, {}},
        {{3, 1, 2, 0}, 0, {"I2C_Test w 26 34 20", "I2C_Test w 26 0A 02"}},
        {{3, 50, 0, -1}, -1, {}},
        {{3, 200, 0, 0}, -1, {}},
        {{2, 50, 0, 0}, -1, {}},
    };
    for (Row &r : rows) {
        devtest::clearRecords();
        EXPECT_EQ(setLightLED(&r.cmd), r.result) << r.cmd.mode << " " << r.cmd.level;
        EXPECT_EQ(commands(), r.commands) << r.cmd.mode << " " << r.cmd.level;
    }
    EXPECT_EQ(setLightLED(nullptr), -1);

    // Timed at level 50: 64 x 18 ms plus one second between on and off.
    devtest::clearRecords();
    LightCommand timed{3, 50, 0, 1};
    const double start = testsupport::monoNow();
    EXPECT_EQ(setLightLED(&timed), 0);
    // 64 x 0.018 s is 1.152 s, plus 1 s makes 2.152 s. Only a lower bound is checked, less 10 ms
    // of tolerance, because a loaded machine can make the waits longer.
    EXPECT_GE(testsupport::monoNow() - start, 2.152 - 0.01);
    EXPECT_EQ(commands(),
              (std::vector<std::string>{"I2C_Test w 26 0F 12 0B 40", "I2C_Test w 26 0A 01", "I2C_Test w 26 34 0"}));
}

}  // namespace
