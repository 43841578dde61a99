// Time zones and the NTP client's start and stop.
#include "cam_ntp.h"

#include "cmd_runner.h"
#include "nvram.h"
#include "result_codes.h"
#include "settings/accessors.h"

#include <cstdio>
#include <cstring>

// The indexes inside the texts are not consecutive; they are what the NTP
// client expects and are passed on as they stand.
extern "C" const struct TzMapRow TZMap[TZMAP_ROWS] = {
    {1, "001+12:00"},  {2, "002+11:00"},  {3, "003+10:00"},  {4, "004+09:00"},  {5, "005+08:00"},
    {6, "006+07:00"},  {7, "008+06:00"},  {8, "011+05:00"},  {9, "012+04:00"},  {10, "014+03:00"},
    {11, "016+02:00"}, {12, "017+01:00"}, {13, "019+00:00"}, {14, "021-01:00"}, {15, "022-02:00"},
    {16, "024-03:00"}, {17, "025-04:00"}, {18, "026-05:00"}, {19, "027-06:00"}, {20, "028-07:00"},
    {21, "029-08:00"}, {22, "031-09:00"}, {23, "032-10:00"}, {24, "034-11:00"}, {25, "036-12:00"},
};

extern "C" int findTzmapIndex(int id)
{
    for (int i = 0; i < TZMAP_ROWS; i++)
        if (TZMap[i].id == id)
            return i;
    return 0;
}

extern "C" int ntp_start(void)
{
    TimeSetting t;
    if (rl_getTimeSetting(&t) != RC_OK) {
        fprintf(stderr, "Error: rl_getTimeSetting()\n");
        return 1;
    }
    if (t.type != 2)
        return 0;
    const char *zone = TZMap[findTzmapIndex(t.timezoneID)].text;
    char dst[16], index[4];
    snprintf(dst, sizeof dst, "%d", t.enableDST);
    snprintf(index, sizeof index, "%.3s", zone);
    nvram_set("timezone_daylightsaving", dst);
    nvram_set("timezone_diff", zone);
    nvram_set("timezone_index", index);
    ToolCommand cmd;
    cmd.argv = {"exeNtp"};
    cmd.background = true;
    cmd.limitMs = 0;  // the client stays up until ntp_stop
    cmd_run(cmd);
    return 0;
}

extern "C" void ntp_stop(void) { cmd_run_argv({"killall", "exeNtp"}); }

extern "C" void ntp_restart(void)
{
    ntp_stop();
    ntp_start();
}
