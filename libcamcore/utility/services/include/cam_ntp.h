/* libcamcore time zones and NTP: the zone table the settings name by number,
 * and the start and stop of the outside NTP client `exeNtp`, which reads the
 * zone from the NVRAM keys "timezone_diff", "timezone_index" and
 * "timezone_daylightsaving". */
#ifndef CAM_NTP_H
#define CAM_NTP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One zone: its id (the settings' timezoneID) and its text, a three-digit
 * index, a sign and hh:mm ("019+00:00"). */
struct TzMapRow {
    int32_t id;
    char text[128];
};

#define TZMAP_ROWS 25
extern const struct TzMapRow TZMap[TZMAP_ROWS];

/* The row index of the first row with that id, 0 when none has it. */
int findTzmapIndex(int id);

/* When the time is kept by NTP (TimeSetting.type 2): stores the zone keys
 * (uncommitted) and starts "exeNtp" in the background.  0, or 1 when the
 * time settings cannot be read. */
int ntp_start(void);
/* "killall exeNtp", waited for. */
void ntp_stop(void);
/* ntp_stop, then ntp_start. */
void ntp_restart(void);

#ifdef __cplusplus
}
#endif

#endif
