// Stand-in for the camera's H264Producer: speaks its command line, attaches
// the ring by the id it is given, captures through libvenc from the capture
// driver and encodes through libvenc's H.264 encoder wrapper (both on the
// simulators, under LD_PRELOAD), and answers the producer signal's commands
// (2 start, 3 stop, 7 snapshot, 8 the channel's new bit rate and motion).
//
//   H264Producer <channel> <segment id> -w W -h H -f FPS -b BITRATE -g GOP -q QP
//
// Test controls (environment):
//   VENCSIM_PRODUCER_LOG   file that receives one JSON line per start and command
//   VENCSIM_PRODUCER_MODE  normal | never-ready | exit-after-ready | ignore-term
#include "producer_ring.h"
#include "producer_snapshot.h"

#include "venc.h"
#include "venc_h264enc.h"
#include "venc_ring.h"
#include "v4l1_driver.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct EncoderArgs {
    int width, height, fps;
    unsigned bitrate;   // bit/s; 0 = fixed QP
    int gop;
    int qp;
};

struct Args {
    int channel = 0, segment = -1;
    EncoderArgs enc = {0, 0, 25, 0, 25, 26};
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

// One encoded picture's NAL units (Annex B, start codes dropped).
template <typename Sink>
void forEachNal(const uint8_t *p, size_t n, Sink sink)
{
    size_t i = 0, start = SIZE_MAX;
    while (i + 3 <= n) {
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
            if (start != SIZE_MAX) {
                size_t end = i;
                while (end > start && p[end - 1] == 0)
                    end--;
                sink(p + start, end - start);
            }
            i += 3;
            start = i;
        } else {
            i++;
        }
    }
    if (start != SIZE_MAX && start < n)
        sink(p + start, n - start);
}

// The encoder's output record with a data area for any picture of the size.
struct Output {
    explicit Output(int w, int h) : bytes(sizeof(EncodedFrame) + H264ENC_DATA_BOUND(w, h)) {}
    EncodedFrame *frame()
    {
        EncodedFrame *f = reinterpret_cast<EncodedFrame *>(bytes.data());
        f->capacity = static_cast<int32_t>(bytes.size() - sizeof(EncodedFrame));
        f->alarmBits = 0;
        return f;
    }
    std::vector<uint8_t> bytes;
};

// Encodes one frame and publishes its slices; false when the encode failed.
bool encodeAndPublish(H264Encoder *enc, CaptureFrame &frame, bool forceIdr, Output &out, RingWriter &ring)
{
    EncodedFrame *f = out.frame();
    if ((forceIdr ? h264enc_encode_I_frame(enc, &frame, f) : h264enc_encode_frame(enc, &frame, f)) < 0)
        return false;
    forEachNal(ENCODED_FRAME_DATA(f), static_cast<size_t>(f->length), [&](const uint8_t *nal, size_t len) {
        const int type = nal[0] & 0x1f;
        if (type == 1 || type == 5)  // parameter sets stay out of the ring
            ring.publish(nal, len, type == 5 ? 1 : 0, frame.time);
    });
    return true;
}

// The parameter sets, from an I frame encoded before the ring is ready.
bool paramSets(H264Encoder *enc, V4L1Device *dev, Output &out, RingWriter &ring)
{
    CaptureFrame frame;
    EncodedFrame *f = out.frame();
    if (v4l1_grab_frame(dev, &frame) < 0 || h264enc_encode_I_frame(enc, &frame, f) < 0)
        return false;
    std::vector<uint8_t> sps, pps;
    forEachNal(ENCODED_FRAME_DATA(f), static_cast<size_t>(f->length), [&](const uint8_t *nal, size_t len) {
        if ((nal[0] & 0x1f) == 7)
            sps.assign(nal, nal + len);
        else if ((nal[0] & 0x1f) == 8)
            pps.assign(nal, nal + len);
    });
    if (sps.empty() || pps.empty())
        return false;
    ring.setParamSets(sps.data(), static_cast<int>(sps.size()), pps.data(), static_cast<int>(pps.size()));
    return true;
}

// The channel's new bit rate (kbit/s in the settings, bit/s to the encoder)
// and the motion configuration.
void applyUpdate(H264Encoder *enc, H264EncParams &params, int channel)
{
    int kbps = 0;
    if (get_new_bitrate_by_channel(channel, &kbps) == 0 && kbps > 0) {
        const int result = h264enc_bitrate_update(enc, &params, kbps * 1000);
        logLine("\"bitrate\":" + std::to_string(kbps * 1000) + ",\"result\":" + std::to_string(result));
    }
    h264enc_md_update(enc, &params.motion);
}

// Releases what the producer opened; every way out of main passes here.
int finish(V4L1Device *dev, H264Encoder *enc, int status)
{
    if (enc)
        h264enc_close(enc);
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
    H264EncParams encParams;
    memset(&encParams, 0, sizeof encParams);
    encParams.bitrate = static_cast<int32_t>(a.enc.bitrate);
    encParams.width = a.enc.width;
    encParams.height = a.enc.height;
    encParams.fps = static_cast<uint32_t>(a.enc.fps > 0 ? a.enc.fps : 25);
    encParams.initialQP = a.enc.qp < 1 ? 1 : (a.enc.qp > 51 ? 51 : a.enc.qp);
    encParams.maxQP = 51;
    encParams.minQP = 1;
    encParams.gop = a.enc.gop > 0 ? a.enc.gop : static_cast<int32_t>(encParams.fps);
    std::vector<uint8_t> sensitivity(static_cast<size_t>((a.enc.width + 15) / 16) * ((a.enc.height + 15) / 16), 0);
    encParams.motion.sensitivityMap = sensitivity.data();
    H264Encoder *enc = dev ? h264enc_open(&encParams) : nullptr;
    Output out(a.enc.width, a.enc.height);
    if (!dev || !enc || !paramSets(enc, dev, out, ring)) {
        fprintf(stderr, "H264Producer: capture or encoder set-up failed\n");
        return finish(dev, enc, 1);
    }

    if (mode == "never-ready") {
        while (nextCommand(set, 1000000000L) != kTerminate) {
        }
        return finish(dev, enc, 0);
    }
    ring.setReady();
    if (mode == "exit-after-ready")
        return finish(dev, enc, 3);

    FrameRateControl frc;
    FrameRateControlInit(&frc, a.enc.fps);
    bool running = false, forceIdr = true;
    for (;;) {
        int cmd;
        while ((cmd = nextCommand(set, running ? 0 : 50000000L)) != -1) {
            if (cmd == kTerminate)
                return finish(dev, enc, 0);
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
            } else if (cmd == PRODUCER_CMD_UPDATE) {
                applyUpdate(enc, encParams, a.channel);
            }
        }
        if (!running)
            continue;
        FrameRateControl_wait_before_next_frame(&frc);
        CaptureFrame frame;
        if (v4l1_grab_frame(dev, &frame) < 0)
            continue;
        if (encodeAndPublish(enc, frame, forceIdr, out, ring))
            forceIdr = false;
    }
}
