// The MJPEG-over-HTTP streamers, one per channel on transport 2: started,
// stopped and restarted by comparing each channel's settings with the
// status file written when its streamer was last handled.
#include "cam_devices.h"
#include "cmd_runner.h"
#include "utility_text.h"

#include "cam_path.h"
#include "settings/accessors.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Brings the running streamers in line with the channel settings in two passes. Pass 2 starts
// streamers and saves the new status; another pass value stops those that are to end or change and
// leaves an existing status file alone, so the start pass can still see the difference. A changed
// stream therefore needs the stop pass first and the start pass after it. A channel with no
// readable status file is handled at once in either pass.
const char kBase[] = "/var/run/mjpg_over_http";
constexpr int kChannels = 5;  // the channel record's slots
constexpr int kInputParam = 32;
constexpr int kRepeats = 10;  // SIGINTs after the first, 0.5 s apart

// A channel's status, in the status file's order.
struct Status {
    int width = 0, height = 0, fps = 0, device = 0, input = 0, quality = 0, port = 0, transport = 0, enabled = 0,
        reserved = 0;
    // Transport and enabled are left out because decide() already weighs them; this comparison
    // only tells whether a RESTART is really needed.
    bool sameStream(const Status &o) const
    {
        return width == o.width && height == o.height && fps == o.fps && device == o.device && input == o.input &&
               quality == o.quality && port == o.port && reserved == o.reserved;
    }
};

// The result is not yet resolved: the functions that open these files pass it through camPath()
// themselves.
std::string channelFile(int channel, const char *suffix)
{
    return std::string(kBase) + std::to_string(channel) + suffix;
}

// True as soon as the file opens. Values missing from a short file keep what s held before, which
// is 0 for a fresh Status.
bool readStatus(const std::string &path, Status &s)
{
    return mjpg_over_http_file_read(path.c_str(), &s.width, &s.height, &s.fps, &s.device, &s.input, &s.quality, &s.port,
                                    &s.transport, &s.enabled, &s.reserved) == 0;
}

void writeStatus(const std::string &path, const Status &s)
{
    create_mjpg_over_http_file(path.c_str(), s.width, s.height, s.fps, s.device, s.input, s.quality, s.port,
                               s.transport, s.enabled, s.reserved);
}

void startStreamer(const Status &s)
{
    char input[160], output[64];
    // The plug-in name and its options form one argument, so each text is built whole. Channel 0
    // at 320x240, 10 fps and quality 80 gives "input_mjpg.so -r 320*240 -f 10 -d /dev/video1 -i 32
    // -q 80".
    snprintf(input, sizeof input, "input_mjpg.so -r %d*%d -f %d -d /dev/video%d -i %d -q %d", s.width, s.height, s.fps,
             s.device, s.input, s.quality);
    snprintf(output, sizeof output, "output_http.so -p %d", s.port);
    ToolCommand c;
    c.argv = {"mjpg_streamer", "-i", input, "-o", output};
    c.background = true;
    c.limitMs = 0;  // a server: it runs until stopped
    cmd_run(c);
}

enum Decision { NOTHING, START, STOP, RESTART };

Decision decide(const Status &old, const Status &now)
{
    char key[64];
    // The digits are old enabled, old on transport 2, new enabled, new on transport 2. A channel
    // streaming before and now disabled on the same transport gives "1101", which is STOP.
    snprintf(key, sizeof key, "%d%d%d%d", old.enabled, old.transport == 2 ? 1 : 0, now.enabled,
             now.transport == 2 ? 1 : 0);
    // A side streams only when both its digits are 1. Keys where neither side streams are not
    // listed and fall through to NOTHING, as does an enabled value other than 0 or 1.
    static const struct {
        const char *key;
        Decision d;
    } table[] = {{"0011", START}, {"0111", START}, {"1011", START},  {"1100", STOP},
                 {"1101", STOP},  {"1110", STOP},  {"1111", RESTART}};
    for (const auto &row : table)
        if (strcmp(key, row.key) == 0)
            return row.d;
    return NOTHING;
}

// The process's name and whether it is still running (a zombie has ended).
bool streamerRunning(int pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%d/stat", pid);
    FILE *f = fopen(path, "re");
    if (!f)
        return false;
    char line[512] = "";
    size_t n = fread(line, 1, sizeof line - 1, f);
    fclose(f);
    line[n] = '\0';
    // "pid (comm) state ...": the name is what lies between the outer parentheses.
    const char *open = strchr(line, '(');
    // The last parenthesis is taken because a process name may contain one itself.
    const char *close = strrchr(line, ')');
    // Requiring the blank also makes close[2] readable: at worst it is the terminating NUL.
    if (!open || !close || close < open || close[1] != ' ')
        return false;
    std::string comm(open + 1, close);
    char state = close[2];
    // The kernel keeps at most 15 characters of a name; these 13 fit, so an exact comparison
    // works.
    return comm == "mjpg_streamer" && state != 'Z' && state != 'X';
}

// The pid file's process id when it names a running streamer, else 0.
int streamerPid(FILE *f)
{
    char text[32] = "";
    size_t n = fread(text, 1, sizeof text - 1, f);
    text[n] = '\0';
    int pid = pidFromText(text);
    return pid > 0 && streamerRunning(pid) ? pid : 0;
}

void sleepHalfSecond()
{
    struct timespec ts = {0, 500 * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

extern "C" {

void create_mjpg_over_http_file(const char *path, int v1, int v2, int v3, int v4, int v5, int v6, int v7, int v8,
                                int v9, int v10)
{
    std::string file = path ? camPath(path) : "";
    // The text is written beside the real file and renamed over it, so a reader sees either the
    // old status or the complete new one.
    std::string aside = file + ".new";
    FILE *f = path ? fopen(aside.c_str(), "we") : nullptr;
    bool ok = f != nullptr;
    if (f) {
        ok = fprintf(f, "%d %d %d %d %d %d %d %d %d %d", v1, v2, v3, v4, v5, v6, v7, v8, v9, v10) > 0;
        // Buffered text may fail to reach the file only at closing, so that result counts too.
        // fclose stands first in the expression so that it runs even after a failed print.
        ok = fclose(f) == 0 && ok;
        ok = ok && rename(aside.c_str(), file.c_str()) == 0;
        if (!ok)
            unlink(aside.c_str());
    }
    if (!ok)
        fprintf(stderr, "Failed to create  file\n");
}

int mjpg_over_http_file_read(const char *path, int *v1, int *v2, int *v3, int *v4, int *v5, int *v6, int *v7, int *v8,
                             int *v9, int *v10)
{
    // Update mode does not create a missing file, and it also needs write permission although
    // nothing is written here.
    FILE *f = path ? fopen(camPath(path).c_str(), "r+e") : nullptr;
    if (!f)
        return -1;
    int *targets[10] = {v1, v2, v3, v4, v5, v6, v7, v8, v9, v10};
    for (int *t : targets) {
        int v;
        // The first value that does not parse ends the reading; the remaining targets stay
        // untouched and the call still returns 0.
        if (fscanf(f, "%d", &v) != 1)
            break;
        // A null target skips its value, but the number has been consumed, so the later ones keep
        // their places.
        if (t)
            *t = v;
    }
    fclose(f);
    return 0;
}

void mjpg_over_http_stopbyindex(int channel)
{
    std::string pidFile = channelFile(channel, ".pid");
    FILE *f = fopen(camPath(pidFile).c_str(), "re");
    int pid = 0;
    if (f) {
        pid = streamerPid(f);
        fclose(f);
    }
    // Only a running streamer is signalled: a pid file naming nothing (0, -1,
    // garbage) or another program counts as missing.
    if (pid == 0) {
        printf("[%s][%s] pidfile=[%s]:error\n", "utility/mjpgoverhttp", "mjpg_over_http_stopbyindex", pidFile.c_str());
        fflush(stdout);
        return;
    }
    kill(pid, SIGINT);
    // The process is checked both before the pause and before each further signal, so it is not
    // signalled once it is seen to have ended. With ten pauses of half a second the caller can be
    // held for about five seconds.
    for (int repeat = 0; repeat < kRepeats; repeat++) {
        if (!streamerRunning(pid))
            return;
        sleepHalfSecond();
        if (!streamerRunning(pid))
            return;
        kill(pid, SIGINT);
    }
}

int mjpg_over_http_stop(void) { return cmd_run_argv({"killall", "mjpg_streamer"}); }

void mjpg_over_http_start(int all, int pass, int extra)
{
    (void)extra;
    const bool startPass = pass == 2;
    ChannelSetSetting channels;
    memset(&channels, 0, sizeof channels);
    // When the settings cannot be read, no streamer and no status file is touched.
    if (rl_getChannels(&channels) != 0)
        return;
    int size = channels.channelList.size;
    // The stored count may exceed the record's slots; the limit keeps the loop inside the array.
    if (size > kChannels)
        size = kChannels;
    for (int i = 0; i < size; i++) {
        const ChannelSetting &ch = channels.channelList.channels[i];
        Status now;
        now.width = ch.video.format.resolutionWidth;
        now.height = ch.video.format.resolutionHeight;
        now.fps = ch.video.format.frameRate;
        now.device = i == 0 ? 1 : 0;
        now.input = kInputParam;
        now.quality = ch.video.format.quality;
        now.port = i == 0 ? 58081 : 58080;
        now.transport = ch.transportType;
        now.enabled = ch.enabled;
        now.reserved = 0;

        const std::string statusFile = channelFile(i, ".status");
        Status old;
        // Saving the status here keeps a later start pass from starting the streamer twice when
        // all is not 1: it finds "1111" with unchanged values and does nothing.
        if (!readStatus(statusFile, old)) {
            if (now.transport == 2 && now.enabled == 1)
                startStreamer(now);
            writeStatus(statusFile, now);
            continue;
        }
        const Decision d = decide(old, now);
        const bool changed = !old.sameStream(now);
        if (all == 1) {
            if (!startPass)
                cmd_run_argv({"killall", "mjpg_streamer"});
            else if (now.transport == 2)
                startStreamer(now);
        } else if (startPass) {
            // If quality goes from 80 to 60 on a streaming channel, the key is "1111" and the
            // streams differ: the stop pass ends the streamer and this branch starts it with 60.
            if ((d == START || (d == RESTART && changed)) && now.transport == 2 && now.reserved == 0)
                startStreamer(now);
        } else if (d == STOP || (d == RESTART && changed)) {
            mjpg_over_http_stopbyindex(i);
        }
        // Saving in the stop pass as well would make old and new equal, and the start pass would
        // leave a streamer stopped for a change down.
        if (startPass)
            writeStatus(statusFile, now);
    }
}

}  // extern "C"
