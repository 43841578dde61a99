// The auto-iris controller, the IR-cut filter, the IR LED and the white LED,
// all driven through the camera's outside tools.
#include "cam_devices.h"
#include "cam_utility.h"
#include "cmd_runner.h"
#include "tuning_files.h"

#include "cam_path.h"
#include "maker_util.h"
#include "settings/accessors.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Detection scans the bus and leaves a flag file only when a matching line was found; the
// controller is later started with 1 only if that file exists and the setting is on, which is why
// AutoIris_init detects before it starts. The white-LED calls check a level or step, turn it into
// a register value through one shared table and write it over I2C. A timed light blocks its caller
// until it has been switched off again.
const char kIrisFlag[] = "/tmp/Iris";
const char kLedChip[] = "26";

void startController(const char *arg)
{
    ToolCommand c;
    c.argv = {"autoIris", arg};
    c.background = true;
    c.limitMs = 0;  // a daemon: it runs until stopped
    cmd_run(c);
}

// At least two digits and no prefix: 0 gives "00" and 21 gives "15".
std::string hex2(int v)
{
    char t[16];
    snprintf(t, sizeof t, "%02x", v);
    return t;
}

int runLed(std::initializer_list<std::string> args)
{
    std::vector<std::string> argv{"I2C_Test", "w", kLedChip};
    argv.insert(argv.end(), args);
    return cmd_run_argv(argv);
}

void sleepMicros(long long us)
{
    struct timespec ts = {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
    // nanosleep puts the time still left back into ts, so a signal does not restart the whole
    // wait.
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

// The scan's lines that contain "18", as "| grep 18" keeps them.
std::string irisLines(const std::string &scan)
{
    std::string kept;
    size_t start = 0;
    while (start < scan.size()) {
        size_t end = scan.find('\n', start);
        std::string line = scan.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
        // The line holds at least one character because start is before the end of the scan, so
        // back() is valid. A last line without a newline gets one.
        if (line.find("18") != std::string::npos)
            kept += line.back() == '\n' ? line : line + "\n";
        start = end == std::string::npos ? scan.size() : end + 1;
    }
    return kept;
}

// Runs the bus scan with its output in memory; "" when it cannot run.
std::string scanBus()
{
    int fd = memfd_create("i2c-scan", MFD_CLOEXEC);
    if (fd < 0)
        return "";
    ToolCommand c;
    c.argv = {"I2C_Test", "s"};
    c.stdoutFd = fd;
    cmd_run(c);
    std::string out;
    char buf[4096];
    ssize_t n;
    off_t at = 0;
    // The tool's writes moved the shared file position to the end; pread with its own offset reads
    // from the start regardless. Reading stops once 1 MiB has been collected.
    while ((n = pread(fd, buf, sizeof buf, at)) > 0 && out.size() < (1u << 20)) {
        out.append(buf, static_cast<size_t>(n));
        at += n;
    }
    close(fd);
    return out;
}

// Writes the flag file afresh: an old file or a link planted in its place is
// removed, never followed.
void writeIrisFlag(const std::string &text)
{
    std::string path = camPath(kIrisFlag);
    unlink(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t w = write(fd, text.data(), text.size());
    (void)w;
    close(fd);
}

// 109 is the highest level whose tenth is still an index into the eleven brightness values: 109 /
// 10 = 10.
bool validLevel(int level) { return level >= 0 && level <= 109; }

}  // namespace

extern "C" {

int32_t brightness_tb[11] = {0, 21, 24, 32, 48, 64, 80, 96, 102, 112, 127};

int detectHWAutoIrisControl(void)
{
    writeIrisFlag(irisLines(scanBus()));
    // Returns 0 when an iris was found and 1 when not. An empty flag file is removed because
    // Cam_AutoIrisSetting asks only whether the file exists.
    if (getFileSize(kIrisFlag) > 0)
        return 0;
    unlink(camPath(kIrisFlag).c_str());
    return 1;
}

void AutoIris_init(void)
{
    detectHWAutoIrisControl();
    startAutoIris();
}

int AutoIris_deinit(void) { return cmd_run_argv({"killall", "autoIris"}); }

int Cam_AutoIrisSetting(AutoIris *r)
{
    // The running controller is stopped first, since its mode is fixed by its start argument. A
    // null record counts as switched off.
    stop_service("autoIris");
    startController(r && r->enabled == 1 && CS_ISFileExisted(kIrisFlag) ? "1" : "0");
    return 0;
}

void startAutoIris(void)
{
    AutoIris setting;
    memset(&setting, 0, sizeof setting);
    rl_getAutoIris(&setting);
    // A controller that already runs is left as it is, without applying the setting just read.
    if (FINDPROCID("autoIris") > 0)
        return;
    Cam_AutoIrisSetting(&setting);
}

int detectAutoIris(int pid)
{
    int id = FINDPROCID("autoIris");
    AutoIris setting;
    memset(&setting, 0, sizeof setting);
    rl_getAutoIris(&setting);
    // The process was looked up before this restart, so the result is 0 and not a match with the
    // caller's pid. Otherwise 1 means that the pid is still the controller's.
    if (id <= 0 && setting.enabled == 1) {
        startController("1");
        return 0;
    }
    return id == pid ? 1 : 0;
}

int AutoIrisCalibration(void)
{
    stop_service("autoIris");
    cmd_run_argv({"autoIris", "calibration"});
    // Success is judged by both bound files, not by the tool's exit status.
    const bool done = CS_ISFileExisted("/data/autoIris/LowerBound") && CS_ISFileExisted("/data/autoIris/UpperBound");
    printf(done ? "autoIris calibration sucess !\n" : "autoIris calibration fail !\n");
    fflush(stdout);
    return done ? 1 : 0;
}

int SensorSettingForIRCut(int mode)
{
    if (mode == 0 || mode == 1) {
        tunerWrite("lens_correction", mode);
        tunerWrite("ccmatrix", mode);
    }
    return 0;
}

int setIRCut(int on)
{
    if (on != 0 && on != 1)
        return 0;
    printf(on ? "[Camerautil] : IRCUT ON\n" : "[Camerautil] : IRCUT OFF\n");
    fflush(stdout);
    cmd_run_argv({"I2C_Test", "w", "a8", "2", on ? "1" : "0"});
    return 0;
}

void setIRLED(int on)
{
    cmd_run_argv({"gpio_user", "w", "1", std::to_string(on)});
    if (on == 1 || on == 0) {
        printf(on ? "[Camerautil] : IRLED ON\n" : "[Camerautil] : IRLED OFF\n");
        fflush(stdout);
    }
}

int Cam_IRCUTSetting(void *) { return 2010; }
int Cam_IRLEDSetting(void *) { return 2011; }

int LEDTurn_ON(int level)
{
    if (!validLevel(level))
        return -1;
    if (level == 1)
        return runLed({"34", hex2(0x20)});
    // Tens select the table step: level 57 gives step 5, value 64, written as "40". Level 1 has
    // been handled above and does not use the table.
    runLed({"0F", hex2(0x12), "0B", hex2(brightness_tb[level / 10])});
    return runLed({"0A", "01"});
}

void LEDTurn_OFF(int form)
{
    if (form == 0)
        runLed({"34", "0"});
    else if (form == 2)
        runLed({"0A", "02"});
}

int LightLEDCtl(const void *record)
{
    if (!record)
        return -1;
    int32_t step;
    // Copying the bytes avoids assuming that the record is aligned for an int32.
    memcpy(&step, static_cast<const char *>(record) + 4, sizeof step);
    if (step < 0 || step > 10)
        return -1;
    return runLed({"34", hex2(brightness_tb[step])});
}

int setLightLED(struct LightCommand *cmd)
{
    if (!cmd)
        return -1;
    if (cmd->mode == 1) {
        // In switch mode 0 and 2 are the two off forms, so they do not count as brightness levels.
        if (cmd->level == 0 || cmd->level == 2) {
            LEDTurn_OFF(cmd->level);
            return 0;
        }
        if (!validLevel(cmd->level))
            return -1;
        LEDTurn_ON(cmd->level);
        return 0;
    }
    // Everything is checked before the light is touched, so a rejected command changes nothing.
    if (cmd->mode != 3 || !validLevel(cmd->level) || cmd->seconds < 0)
        return -1;
    LEDTurn_ON(cmd->level);
    // This wait comes on top of the requested seconds and grows with the table value: level 57
    // adds 64 * 18000 us, or 1.152 s.
    if (cmd->level != 1)
        sleepMicros(brightness_tb[cmd->level / 10] * 18000LL);
    // The long long factor keeps the product from overflowing 32 bits, which would happen from
    // 2148 seconds on.
    sleepMicros(cmd->seconds * 1000000LL);
    LEDTurn_OFF(cmd->offForm);
    return 0;
}

}  // extern "C"
