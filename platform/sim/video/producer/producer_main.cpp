// Stand-in for the camera's H264Producer: speaks its command line, attaches
// the ring by the id it is given, captures through libvenc from the capture
// driver (the simulator, under LD_PRELOAD), encodes real H.264 and answers
// the producer signal's commands (2 start, 3 stop, 7 snapshot; 8 is logged).
//
//   H264Producer <channel> <segment id> -w W -h H -f FPS -b BITRATE -g GOP -q QP
//
// Test controls (environment):
//   VENCSIM_PRODUCER_LOG   file that receives one JSON line per start and command
//   VENCSIM_PRODUCER_MODE  normal | never-ready | exit-after-ready | ignore-term
#include "producer_encoder.h"
#include "producer_ring.h"
#include "producer_snapshot.h"

#include "venc.h"
#include "venc_ring.h"
#include "v4l1_driver.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int mono_gettimeofday(struct timeval *tv, void *)
{
    struct timespec ts;
    if (!tv || clock_gettime(CLOCK_MONOTONIC, &ts) < 0) {
        printf("mono_gettimeofday : failed\n");
        return -1;
    }
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}

namespace {

struct Args {
    int channel = 0, segment = -1;
    EncoderConfig enc = {0, 0, 25, 0, 25, 26};
};

void logLine(const std::string &json)
{
    const char *path = getenv("VENCSIM_PRODUCER_LOG");
    if (!path || !*path)
        return;
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    std::string line = "{\"pid\":" + std::to_string(getpid()) + "," + json + "}\n";
    ssize_t n = write(fd, line.data(), line.size());
    (void)n;
    close(fd);
}

bool parseArgs(int argc, char **argv, Args &a)
{
    if (argc != 15)
        return false;
    a.channel = atoi(argv[1]);
    a.segment = atoi(argv[2]);
    for (int i = 3; i + 1 < argc; i += 2) {
        const char *flag = argv[i];
        const char *value = argv[i + 1];
        if (!strcmp(flag, "-w")) a.enc.width = atoi(value);
        else if (!strcmp(flag, "-h")) a.enc.height = atoi(value);
        else if (!strcmp(flag, "-f")) a.enc.fps = atoi(value);
        else if (!strcmp(flag, "-b")) a.enc.bitrate = static_cast<unsigned>(strtoul(value, nullptr, 10));
        else if (!strcmp(flag, "-g")) a.enc.gop = atoi(value);
        else if (!strcmp(flag, "-q")) a.enc.qp = atoi(value);
        else return false;
    }
    return a.enc.width > 0 && a.enc.height > 0;
}

std::string argvJson(int argc, char **argv)
{
    std::string s = "\"argv\":[";
    for (int i = 0; i < argc; i++)
        s += std::string(i ? "," : "") + "\"" + argv[i] + "\"";
    return s + "]";
}

const int kTerminate = -2;

// Takes one queued command; -1 when none came within the timeout, kTerminate
// on SIGTERM.  Only queued signals from our own user are obeyed.
int nextCommand(const sigset_t &set, long timeoutNs)
{
    struct timespec t = {timeoutNs / 1000000000L, timeoutNs % 1000000000L};
    siginfo_t info;
    for (;;) {
        const int sig = sigtimedwait(&set, &info, &t);
        if (sig == SIGTERM)
            return kTerminate;
        if (sig != PRODUCER_SIGNAL)
            return -1;
        if (info.si_code == SI_QUEUE && (info.si_uid == getuid() || info.si_uid == 0) &&
            info.si_value.sival_int >= 0)
            return info.si_value.sival_int;
        logLine("\"ignored\":" + std::to_string(info.si_pid));
    }
}

// Releases what the producer opened; every way out of main passes here.
int finish(V4L1Device *dev, int status)
{
    if (dev)
        v4l1_close(dev);
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    Args a;
    if (!parseArgs(argc, argv, a)) {
        fprintf(stderr, "usage: H264Producer <channel> <segment id> -w W -h H -f FPS -b BITRATE -g GOP -q QP\n");
        return 2;
    }
    logLine(argvJson(argc, argv));
    const char *modeEnv = getenv("VENCSIM_PRODUCER_MODE");
    const std::string mode = modeEnv ? modeEnv : "normal";

    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, PRODUCER_SIGNAL);
    // SIGTERM is taken like a command, so that the producer stops between
    // frames and closes the capture device.
    if (mode == "ignore-term")
        signal(SIGTERM, SIG_IGN);
    else
        sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);

    RingWriter ring;
    if (!ring.attach(a.segment)) {
        perror("shmat");
        return 1;
    }
    create_pid_file(a.channel);

    const V4L1Params params = {a.enc.width, a.enc.height, VIDEO_PALETTE_YUV420P, 0, 1, 2};
    V4L1Device *dev = v4l1_open_channel(a.channel, &params);
    H264Encoder encoder;
    if (!dev || !encoder.open(a.enc)) {
        fprintf(stderr, "H264Producer: capture or encoder set-up failed\n");
        return finish(dev, 1);
    }
    ring.setParamSets(encoder.sps().data(), static_cast<int>(encoder.sps().size()), encoder.pps().data(),
                      static_cast<int>(encoder.pps().size()));

    if (mode == "never-ready") {
        while (nextCommand(set, 1000000000L) != kTerminate) {
        }
        return finish(dev, 0);
    }
    ring.setReady();
    if (mode == "exit-after-ready")
        return finish(dev, 3);

    FrameRateControl frc;
    FrameRateControlInit(&frc, a.enc.fps);
    bool running = false, forceIdr = true;
    for (;;) {
        int cmd;
        while ((cmd = nextCommand(set, running ? 0 : 50000000L)) != -1) {
            if (cmd == kTerminate)
                return finish(dev, 0);
            logLine("\"cmd\":" + std::to_string(cmd));
            if (cmd == PRODUCER_CMD_START && !running) {
                running = forceIdr = true;
                FrameRateControl_start(&frc);
                ring.setRunning(true);
            } else if (cmd == PRODUCER_CMD_STOP) {
                running = false;
                ring.setRunning(false);
            } else if (cmd == PRODUCER_CMD_SNAPSHOT) {
                CaptureFrame shot;
                if (v4l1_grab_frame(dev, &shot) == 0)
                    writeSnapshot(shot, a.enc.width, a.enc.height);
            }
            // UPDATE is only recorded: the stand-in keeps its settings.
        }
        if (!running)
            continue;
        FrameRateControl_wait_before_next_frame(&frc);
        CaptureFrame frame;
        if (v4l1_grab_frame(dev, &frame) < 0)
            continue;
        encoder.encode(frame, forceIdr, [&](const uint8_t *nal, size_t len, bool idr) {
            ring.publish(nal, len, idr ? 1 : 0, frame.time);
        });
        forceIdr = false;
    }
}
