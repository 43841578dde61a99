/* What the producer stand-in tells the stream server's stand-in about the
 * encoder's motion detection: one datagram per motion run that raised an
 * alarm, sent to the channel's socket (a camera path) that the stream server
 * binds while it serves the channel.  Both ends are stand-ins for programs
 * outside the camera's own software; the record is theirs.  Native byte order
 * (both ends run on one machine).
 */
#ifndef MOTION_REPORT_H
#define MOTION_REPORT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The channel is the producer's channel number (its first argument). */
#define MOTION_REPORT_SOCKET_FMT "/var/run/motion_ch%d.sock"
#define MOTION_REPORT_MAGIC 0x4d4f5431u /* "MOT1" */
#define MOTION_REPORT_WINDOWS 3

typedef struct MotionReport {
    uint32_t magic;
    int32_t channel;
    uint32_t alarmBits;                     /* bit w: window w alarmed in this run */
    uint8_t percent[MOTION_REPORT_WINDOWS]; /* active macroblocks per window, % */
    uint8_t reserved;
    uint32_t alarms[MOTION_REPORT_WINDOWS]; /* runs in which window w alarmed, since the producer started */
    uint32_t timeSec, timeUsec;             /* the frame's capture time, monotonic clock */
} MotionReport;

#ifdef __cplusplus
}
static_assert(sizeof(MotionReport) == 36, "MotionReport is 36 bytes");

#include "cam_path.h"

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdio>
#include <cstring>

// The channel's report socket (a camera path); false when the path is too
// long for a socket address.
inline bool motionReportAddress(int channel, struct sockaddr_un &at, std::string &path)
{
    char name[64];
    snprintf(name, sizeof name, MOTION_REPORT_SOCKET_FMT, channel);
    path = camPath(name);
    memset(&at, 0, sizeof at);
    at.sun_family = AF_UNIX;
    if (path.size() >= sizeof at.sun_path)
        return false;
    memcpy(at.sun_path, path.c_str(), path.size() + 1);
    return true;
}
#endif

#endif
