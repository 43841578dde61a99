// Stand-in for the camera's producers, answering to the program name it is
// started under (argv[0]): H264Producer, MPEG4Producer or MJPEGProducer.  It speaks the
// producer's command line, attaches the ring by the id it is given,
// captures through libvenc from the capture driver and encodes through
// libvenc's encoder wrappers (all on the simulators, under LD_PRELOAD), and
// answers the producer signal's commands (2 start, 3 stop, 7 snapshot, 8
// the channel's new bit rate and motion).  The H.264 producer detects motion
// in the windows of the channel's stored motion-detection entry and reports
// its alarms (producer_motion.h).
//
//   H264Producer  <channel> <segment id> -w W -h H -f FPS -b BITRATE -g GOP -q QP
//   MPEG4Producer <channel> <segment id> -w W -h H -f FPS -b KBITRATE -g GOP -q QP -t T -r RC
//   MJPEGProducer <channel> <segment id> -w W -h H -f FPS -q QUALITY
//
// Test controls (environment):
//   VENCSIM_PRODUCER_LOG   file that receives one JSON line per start and command
//   VENCSIM_PRODUCER_MODE  normal | never-ready | exit-after-ready | ignore-term
//   VENCSIM_PRODUCER_STAMP 0: no time stamp in the frames (default: one, when
//                          the frame size is whole macroblocks)
//
// Per frame, as the camera's producers do: capture (macroblock-tiled 4:2:0
// when the size is whole macroblocks), the analytics overlays and readers,
// the time stamp, then the encoder.
#include "producer_motion.h"
#include "producer_ring.h"
#include "producer_snapshot.h"

#include "venc.h"
#include "venc_h264enc.h"
#include "venc_jpegenc.h"
#include "venc_mpeg4enc.h"
#include "venc_ring.h"
#include "venc_vision.h"
#include "v4l1_driver.h"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Args {
    int channel = 0, segment = -1;
    int width = 0, height = 0, fps = 25;
    unsigned bitrate = 0;  // bit/s; 0 = fixed QP
    int gop = 25;
    int qp = 26;          // H.264 or MPEG-4 quantiser, or the JPEG quality
    int t = 0;            // MPEG-4: passed on by the client, unused here
    int rateControl = 0;  // MPEG-4
};

// What a program's command line carries after the channel and segment id.
struct Program {
    const char *name;
    const char *flags;  // one letter per "-x value" pair, in order
    const char *usage;
};

const Program kPrograms[] = {
    {"H264Producer", "whfbgq", "<channel> <segment id> -w W -h H -f FPS -b BITRATE -g GOP -q QP"},
    {"MJPEGProducer", "whfq", "<channel> <segment id> -w W -h H -f FPS -q QUALITY"},
    {"MPEG4Producer", "whfbgqtr", "<channel> <segment id> -w W -h H -f FPS -b KBITRATE -g GOP -q QP -t T -r RC"},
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

bool parseArgs(const Program &prog, int argc, char **argv, Args &a)
{
    const int pairs = static_cast<int>(strlen(prog.flags));
    if (argc != 3 + 2 * pairs)
        return false;
    a.channel = atoi(argv[1]);
    a.segment = atoi(argv[2]);
    for (int k = 0; k < pairs; k++) {
        const char *flag = argv[3 + 2 * k];
        const char *value = argv[4 + 2 * k];
        if (flag[0] != '-' || flag[1] != prog.flags[k] || flag[2])
            return false;
        switch (flag[1]) {
        case 'w': a.width = atoi(value); break;
        case 'h': a.height = atoi(value); break;
        case 'f': a.fps = atoi(value); break;
        case 'b': a.bitrate = static_cast<unsigned>(strtoul(value, nullptr, 10)); break;
        case 'g': a.gop = atoi(value); break;
        case 'q': a.qp = atoi(value); break;
        case 't': a.t = atoi(value); break;
        case 'r': a.rateControl = atoi(value); break;
        }
    }
    return a.width > 0 && a.height > 0;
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
        if (info.si_code == SI_QUEUE && (info.si_uid == getuid() || info.si_uid == 0) && info.si_value.sival_int >= 0)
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

// One codec of the stand-in: its encoder, what it puts in the ring header,
// and what it publishes per captured frame.
class Codec {
public:
    virtual ~Codec() = default;
    // Opens the encoder and fills the ring header; false on failure.
    virtual bool open(const Args &a, V4L1Device *dev, RingWriter &ring) = 0;
    // Encodes one frame and publishes it; false when the encode failed.
    virtual bool encode(CaptureFrame &frame, bool forceKey, RingWriter &ring) = 0;
    virtual void update(int channel) { (void)channel; }
};

class H264Codec : public Codec {
public:
    ~H264Codec() override
    {
        if (enc_)
            h264enc_close(enc_);
    }
    bool open(const Args &a, V4L1Device *dev, RingWriter &ring) override
    {
        memset(&params_, 0, sizeof params_);
        params_.bitrate = static_cast<int32_t>(a.bitrate);
        params_.width = a.width;
        params_.height = a.height;
        params_.fps = static_cast<uint32_t>(a.fps > 0 ? a.fps : 25);
        params_.initialQP = a.qp < 1 ? 1 : (a.qp > 51 ? 51 : a.qp);
        params_.maxQP = 51;
        params_.minQP = 1;
        params_.gop = a.gop > 0 ? a.gop : static_cast<int32_t>(params_.fps);
        motion_.reset(new MotionReporter(a.channel));
        motion_->load(a.width, a.height, params_.motion, sensitivity_);
        enc_ = h264enc_open(&params_);
        out_.reset(new Output(a.width, a.height));
        return enc_ && paramSets(dev, ring);
    }
    bool encode(CaptureFrame &frame, bool forceIdr, RingWriter &ring) override
    {
        EncodedFrame *f = out_->frame();
        if ((forceIdr ? h264enc_encode_I_frame(enc_, &frame, f) : h264enc_encode_frame(enc_, &frame, f)) < 0)
            return false;
        motion_->frameEncoded(*f, frame, params_.width, params_.height);
        forEachNal(ENCODED_FRAME_DATA(f), static_cast<size_t>(f->length), [&](const uint8_t *nal, size_t len) {
            const int type = nal[0] & 0x1f;
            if (type == 1 || type == 5)  // parameter sets stay out of the ring
                ring.publish(nal, len, type == 5 ? 1 : 0, frame.time);
        });
        return true;
    }
    // The channel's new bit rate (kbit/s in the settings, bit/s to the
    // encoder) and its stored motion detection.
    void update(int channel) override
    {
        int kbps = 0;
        if (get_new_bitrate_by_channel(channel, &kbps) == 0 && kbps > 0) {
            const int result = h264enc_bitrate_update(enc_, &params_, kbps * 1000);
            logLine("\"bitrate\":" + std::to_string(kbps * 1000) + ",\"result\":" + std::to_string(result));
        }
        motion_->load(params_.width, params_.height, params_.motion, sensitivity_);
        h264enc_md_update(enc_, &params_.motion);
    }

private:
    // The parameter sets, from an I frame encoded before the ring is ready.
    bool paramSets(V4L1Device *dev, RingWriter &ring)
    {
        CaptureFrame frame;
        EncodedFrame *f = out_->frame();
        if (v4l1_grab_frame(dev, &frame) < 0 || h264enc_encode_I_frame(enc_, &frame, f) < 0)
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

    H264EncParams params_;
    std::vector<uint8_t> sensitivity_;
    std::unique_ptr<MotionReporter> motion_;
    H264Encoder *enc_ = nullptr;
    std::unique_ptr<Output> out_;
};

// JPEG at the command line's quality, 4:2:0 (RTP/JPEG type 1); the ring
// header carries Q 255 and the wrapper's tables, sent in-band.
class MjpegCodec : public Codec {
public:
    ~MjpegCodec() override { jpegenc_close(enc_); }
    bool open(const Args &a, V4L1Device *, RingWriter &ring) override
    {
        const JPEGEncParams params = {a.width, a.height, a.qp, 0, 0, 0, kType};
        enc_ = jpegenc_open(&params);
        if (!enc_)
            return false;
        uint8_t tables[JPEGENC_TABLE_BYTES];
        uint16_t length = 0;
        if (jpegenc_get_qt_tables(enc_, tables, sizeof tables, &length) < 0)
            return false;
        ring.setJpegHeader(a.width, a.height, kType, 255, tables, length);
        out_.assign(sizeof(EncodedFrame) + FRAME_RING_BUFFER_SIZE, 0);
        return true;
    }
    bool encode(CaptureFrame &frame, bool, RingWriter &ring) override
    {
        EncodedFrame *f = reinterpret_cast<EncodedFrame *>(out_.data());
        f->capacity = FRAME_RING_BUFFER_SIZE;
        if (jpegenc_encode_frame(enc_, &frame, f) < 0)
            return false;
        ring.publishRaw(ENCODED_FRAME_DATA(f), static_cast<size_t>(f->length), 0, frame.time);
        return true;
    }

private:
    static const int kType = 1;  // the simulated encoder's 4:2:0 picture format
    JPEGEncoder *enc_ = nullptr;
    std::vector<uint8_t> out_;
};

// MPEG-4 at the command line's quantiser, under rate control at its
// kbit/s when flagged; each encoded frame is one ring buffer, type 1 for I.
class Mpeg4Codec : public Codec {
public:
    ~Mpeg4Codec() override
    {
        if (enc_)
            mpeg4enc_close(enc_);
    }
    bool open(const Args &a, V4L1Device *, RingWriter &) override
    {
        memset(&params_, 0, sizeof params_);
        params_.bitrate = static_cast<int32_t>(a.bitrate);
        params_.width = a.width;
        params_.height = a.height;
        params_.fps = static_cast<uint32_t>(a.fps > 0 ? a.fps : 25);
        params_.initialQP = a.qp < 1 ? 1 : (a.qp > 31 ? 31 : a.qp);
        params_.maxQP = 31;
        params_.minQP = 2;
        params_.gop = a.gop > 0 ? a.gop : static_cast<int32_t>(params_.fps);
        params_.rateControl = a.rateControl;
        enc_ = mpeg4enc_open(&params_);
        out_.reset(new Output(a.width, a.height));
        return enc_ != nullptr;
    }
    bool encode(CaptureFrame &frame, bool forceI, RingWriter &ring) override
    {
        EncodedFrame *f = out_->frame();
        if ((forceI ? mpeg4enc_encode_I_frame(enc_, &frame, f) : mpeg4enc_encode_frame(enc_, &frame, f)) < 0)
            return false;
        ring.publishRaw(ENCODED_FRAME_DATA(f), static_cast<size_t>(f->length), f->frameType ? 1 : 0, frame.time);
        return true;
    }
    // The channel's new bit rate, in kbit/s as stored.
    void update(int channel) override
    {
        int kbps = 0;
        if (get_new_bitrate_by_channel(channel, &kbps) == 0 && kbps > 0) {
            const int result = mpeg4enc_bitrate_update(enc_, &params_, kbps);
            logLine("\"bitrate\":" + std::to_string(kbps) + ",\"result\":" + std::to_string(result));
        }
        mpeg4enc_md_update(enc_, &params_.motion);
    }

private:
    MPEG4EncParams params_;
    MPEG4Encoder *enc_ = nullptr;
    std::unique_ptr<Output> out_;
};

// The local time, drawn into the tiled frame near its top left corner.
void stampTime(CaptureFrame &frame, int width, int height)
{
    time_t now = time(nullptr);
    struct tm local;
    char text[32];
    if (!localtime_r(&now, &local) || !strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local))
        return;
    struct IVAFrame planes = {frame.y, frame.u, frame.v, 0};
    TextOut(0, 8, width, height, text, 0xEB80EB80u, 1, planes);
}

// Releases what the producer opened; every way out of main passes here.
int finish(V4L1Device *dev, std::unique_ptr<Codec> &codec, int status)
{
    codec.reset();
    if (dev)
        v4l1_close(dev);
    return status;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *base = strrchr(argv[0], '/');
    base = base ? base + 1 : argv[0];
    const Program *prog = &kPrograms[0];
    for (const Program &p : kPrograms)
        if (!strcmp(base, p.name))
            prog = &p;
    Args a;
    if (!parseArgs(*prog, argc, argv, a)) {
        fprintf(stderr, "usage: %s %s\n", prog->name, prog->usage);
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

    const bool mjpeg = prog == &kPrograms[1], mpeg4 = prog == &kPrograms[2];
    RingWriter ring;
    if (!ring.attach(a.segment, mjpeg ? RingType::MJPEG : (mpeg4 ? RingType::MPEG4 : RingType::H264))) {
        perror("shmat");
        return 1;
    }
    create_pid_file(a.channel);

    // Grab type 1 is the simulated driver's macroblock-tiled 4:2:0, which
    // the drawing needs; other sizes stay planar and get no drawing.
    const bool tiled = a.width % 16 == 0 && a.height % 16 == 0;
    const char *stampEnv = getenv("VENCSIM_PRODUCER_STAMP");
    const bool stamp = tiled && !(stampEnv && !strcmp(stampEnv, "0"));
    const V4L1Params params = {a.width, a.height, VIDEO_PALETTE_YUV420P, tiled ? 1 : 0, 1, 2};
    V4L1Device *dev = v4l1_open_channel(a.channel, &params);
    std::unique_ptr<Codec> codec;
    if (mjpeg)
        codec.reset(new MjpegCodec);
    else if (mpeg4)
        codec.reset(new Mpeg4Codec);
    else
        codec.reset(new H264Codec);
    if (!dev || !codec->open(a, dev, ring)) {
        fprintf(stderr, "%s: capture or encoder set-up failed\n", prog->name);
        return finish(dev, codec, 1);
    }

    if (mode == "never-ready") {
        while (nextCommand(set, 1000000000L) != kTerminate) {
        }
        return finish(dev, codec, 0);
    }
    VisionInform vision;
    memset(&vision, 0, sizeof vision);
    VisionIVAInit(a.channel, a.width, a.height, &vision);
    ring.setReady();
    if (mode == "exit-after-ready")
        return finish(dev, codec, 3);

    FrameRateControl frc;
    FrameRateControlInit(&frc, a.fps);
    bool running = false, forceKey = true;
    for (;;) {
        int command;
        while ((command = nextCommand(set, running ? 0 : 50000000L)) != -1) {
            if (command == kTerminate)
                return finish(dev, codec, 0);
            logLine("\"cmd\":" + std::to_string(command));
            if (command == PRODUCER_CMD_START && !running) {
                running = forceKey = true;
                FrameRateControl_start(&frc);
                ring.setRunning(true);
            } else if (command == PRODUCER_CMD_STOP) {
                running = false;
                ring.setRunning(false);
            } else if (command == PRODUCER_CMD_SNAPSHOT) {
                CaptureFrame shot;
                if (v4l1_grab_frame(dev, &shot) == 0)
                    writeSnapshot(shot, a.width, a.height);
            } else if (command == PRODUCER_CMD_UPDATE) {
                codec->update(a.channel);
                UpdateVisionInform(&vision);
            }
        }
        if (!running)
            continue;
        FrameRateControl_wait_before_next_frame(&frc);
        CaptureFrame frame;
        if (v4l1_grab_frame(dev, &frame) < 0)
            continue;
        if (tiled)
            VisionIVAAnalytic(a.width, a.height, &frame, &vision);
        if (stamp)
            stampTime(frame, a.width, a.height);
        if (codec->encode(frame, forceKey, ring))
            forceKey = false;
    }
}
