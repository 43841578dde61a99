// The light sensor's level, the on-screen display and privacy-mask programs,
// the setters that do nothing, and the sensor-mode tables.
#include "cam_devices.h"
#include "cmd_runner.h"

#include "cam_path.h"
#include "maker_util.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

extern "C" {

// Each id equals its row's position, so a mode number can index the table directly. Keep that when
// adding rows, and extend sensor_mode_name, which points at these names.
struct ModeDataRow _ModeData[17] = {
    {"1280X800", 0}, {"640X400", 1},    {"1920X1200", 2}, {"1920X1080", 3}, {"1920X1088", 4}, {"1280X720", 5},
    {"640X480", 6},  {"2048X1536", 7},  {"1600X1200", 8}, {"1280X960", 9},  {"320X240", 10},  {"1024X768", 11},
    {"800X608", 12}, {"1280X1024", 13}, {"720X576", 14},  {"720X480", 15},  {"352X288", 16},
};

const char *sensor_mode_name[17] = {
    _ModeData[0].name,  _ModeData[1].name,  _ModeData[2].name,  _ModeData[3].name,  _ModeData[4].name,
    _ModeData[5].name,  _ModeData[6].name,  _ModeData[7].name,  _ModeData[8].name,  _ModeData[9].name,
    _ModeData[10].name, _ModeData[11].name, _ModeData[12].name, _ModeData[13].name, _ModeData[14].name,
    _ModeData[15].name, _ModeData[16].name,
};

// A failed read returns the reader's own code, while unusable text returns -1. A null record after
// a good read returns 0 and stores nothing.
int getLightSensorCurrentLevel(LightSensorSetting *r)
{
    char text[64];
    int rc = generic_procfile_read("/tmp/lightData", text, sizeof text);
    if (rc != 0 || !r)
        return rc;
    // The level in hexadecimal; text that is not one leaves the record alone.
    char *end;
    // strtol reports overflow only through errno, so an old value must be cleared first.
    errno = 0;
    long level = strtol(text, &end, 16);
    while (*end == '\n' || *end == ' ' || *end == '\r')
        end++;
    // Where long has 64 bits, a number can parse cleanly and still not fit the 32-bit field, hence
    // the range check.
    if (end == text || *end || errno || level < INT32_MIN || level > INT32_MAX)
        return -1;
    int32_t value = static_cast<int32_t>(level);
    memcpy(r->unmapped4, &value, sizeof value);
    return 0;
}

int StartOsdCtrl(void)
{
    ToolCommand c;
    c.argv = {"osdctrl"};
    c.background = true;
    c.limitMs = 0;  // a daemon: it runs until stopped
    return cmd_run(c);
}

int StopOsdCtrl(void) { return cmd_run_argv({"killall", "osdctrl"}); }

// Ends any running instance before starting a new one. Both results are ignored, so 0 does not
// show that the program started.
int Cam_setPrivacy(void)
{
    cmd_run_argv({"killall", "privacy"});
    ToolCommand c;
    c.argv = {camPath("/bin/privacy")};
    c.background = true;
    c.limitMs = 0;
    cmd_run(c);
    return 0;
}

int Cam_setVideoOverlay(void *) { return 0; }
int Cam_setMonitorOutput(void *) { return 0; }
int Cam_setWhiteBalance(void *) { return 0; }

}  // extern "C"
