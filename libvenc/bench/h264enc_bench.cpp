// The H.264 encoder wrapper at 1280x720 on the simulated encoder (libx264),
// 300 captured frames of the noisy moving pattern, in the same run:
//   per frame  h264enc_encode_frame with rate control and a motion run
//              every 5th P frame, against the same driver requests made
//              bare (ENCODE_FRAME at the QPs the wrapper chose, GET_SYSINFO
//              where it ran motion): what the wrapper itself adds;
//   rate       30 s at 256 kbit/s, 1 Mbit/s and 4 Mbit/s from QP 26 (the
//              captured pictures over and over): the mean bit rate of the
//              last 10 s against the target, as a ratio (target 0.9 to 1.1),
//              and, as a figure without a target, the frames until every
//              window of five GOPs stays within 10% of it.
#include "bench_pictures.h"
#include "bench_row.h"

#include "venc.h"
#include "venc_h264enc.h"
#include "v4l1_driver.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The host's monotonic clock comes from tests/test_clock.cpp, as for the tests.

namespace {

using Clock = std::chrono::steady_clock;
const int kWidth = 1280, kHeight = 720, kFps = 25, kFrames = 300, kRounds = 4;
const int kRateRunSeconds = 30, kRateSeconds = 10, kGop = 30, kSettleWindow = 5 * kGop;
const double kPerFrameTarget = 1.1, kRateLow = 0.9, kRateHigh = 1.1;

struct Output {
    Output() : bytes(sizeof(EncodedFrame) + H264ENC_DATA_BOUND(kWidth, kHeight)) {}
    EncodedFrame *frame()
    {
        EncodedFrame *f = reinterpret_cast<EncodedFrame *>(bytes.data());
        f->capacity = static_cast<int32_t>(bytes.size() - sizeof(EncodedFrame));
        f->alarmBits = 0;
        return f;
    }
    std::vector<uint8_t> bytes;
};

H264EncParams params(int bitrate, std::vector<uint8_t> &map)
{
    H264EncParams p;
    memset(&p, 0, sizeof p);
    p.bitrate = bitrate;
    p.width = kWidth;
    p.height = kHeight;
    p.fps = kFps;
    p.initialQP = 26;
    p.maxQP = 51;
    p.minQP = 1;
    p.gop = kGop;
    map.assign(((kWidth + 15) / 16) * ((kHeight + 15) / 16), 0);
    p.motion.sensitivityMap = map.data();
    p.motion.enable = 1;
    p.motion.interval = 5;
    for (int w = 0; w < MD_WINDOWS; w++) {
        p.motion.window[MD_WIN_FIRST_COLUMN][w] = w * 26;
        p.motion.window[MD_WIN_COLUMN_END][w] = w * 26 + 26;
        p.motion.window[MD_WIN_ROW_END][w] = 44;
        p.motion.window[MD_WIN_AREA][w] = 26 * 44;
        p.motion.window[MD_WIN_THRESHOLD][w] = 10;
    }
    return p;
}

struct WrapperRun {
    double seconds = 0;
    std::vector<int> qps;
    std::vector<bool> motion;
    std::vector<int> lengths;
};

// `frames` encodes (all pictures when 0), the pictures taken in turn.
WrapperRun runWrapper(const BenchPictures &pictures, int bitrate, size_t frames = 0)
{
    if (frames == 0)
        frames = pictures.size();
    WrapperRun r;
    std::vector<uint8_t> map;
    H264EncParams p = params(bitrate, map);
    H264Encoder *enc = h264enc_open(&p);
    if (!enc)
        return r;
    Output out;
    for (size_t i = 0; i < frames; i++) {
        CaptureFrame f = pictures.place(i % pictures.size());
        EncodedFrame *o = out.frame();
        r.qps.push_back(enc->currentQP);
        const auto t0 = Clock::now();
        h264enc_encode_frame(enc, &f, o);
        r.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
        r.motion.push_back(o->motionValid != 0);
        r.lengths.push_back(o->length);
    }
    h264enc_close(enc);
    return r;
}

// The same requests straight to the driver.
double runBare(const BenchPictures &pictures, const WrapperRun &w)
{
    int fd = open("/dev/f264enc", O_RDWR);
    if (fd < 0)
        return -1;
    FavcEncodeInit init;
    memset(&init, 0, sizeof init);
    init.word[0] = 0x00040011;
    init.word[1] = init.word[17] = kWidth;
    init.word[2] = init.word[18] = kHeight;
    init.word[3] = 1;
    init.word[4] = kFps;
    init.word[5] = kGop;
    init.word[19] = 10;
    init.word[20] = 1;
    FavcEncodeVui vui;
    memset(&vui, 0, sizeof vui);
    vui.videoFormat = 5;
    vui.fullRange = 1;
    vui.colourPrimaries = vui.transfer = vui.matrix = 2;
    vui.flag20 = 1;
    if (ioctl(fd, FAVC_IOCTL_ENCODE_INIT, &init) < 0 || ioctl(fd, FAVC_IOCTL_ENCODE_VUI, &vui) < 0) {
        close(fd);
        return -1;
    }
    std::vector<uint8_t> mbInfo(((kWidth + 15) / 16) * ((kHeight + 15) / 16) * MD_MB_INFO_SIZE);
    Output out;
    double seconds = 0;
    for (size_t i = 0; i < pictures.size(); i++) {
        EncodedFrame *o = out.frame();
        const CaptureFrame f = pictures.place(i);
        FavcEncodeFrame req;
        memset(&req, 0, sizeof req);
        req.qp = w.qps[i];
        req.word4 = req.word8 = -1;
        req.frameType = -1;
        req.y = reinterpret_cast<venc_addr_t>(f.y);
        req.u = reinterpret_cast<venc_addr_t>(f.u);
        req.output = reinterpret_cast<venc_addr_t>(ENCODED_FRAME_DATA(o));
        const auto t0 = Clock::now();
        ioctl(fd, FAVC_IOCTL_ENCODE_FRAME, &req);
        if (w.motion[i])
            ioctl(fd, FAVC_IOCTL_GET_SYSINFO, mbInfo.data());
        seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    }
    close(fd);
    return seconds;
}

// The mean bit rate of frames [from, to).
double meanRate(const std::vector<int> &lengths, size_t from, size_t to)
{
    double bytes = 0;
    for (size_t i = from; i < to; i++)
        bytes += lengths[i];
    return bytes * 8 * kFps / static_cast<double>(to - from);
}

// The first frame from which every window of five GOPs (whole GOPs, so each
// holds as many I frames) is within 10% of the target to the end of the
// run; -1 when the run never holds it.
int settledAt(const std::vector<int> &lengths, int bitrate)
{
    int settled = -1;
    for (size_t end = kSettleWindow; end <= lengths.size(); end++) {
        const double rate = meanRate(lengths, end - kSettleWindow, end);
        const bool within = rate > bitrate * 0.9 && rate < bitrate * 1.1;
        if (!within)
            settled = -1;
        else if (settled < 0)
            settled = static_cast<int>(end) - kSettleWindow;
    }
    return settled;
}

}  // namespace

int main(int, char **argv)
{
    relaunchUnderSimulator(argv);
    BenchPictures pictures;
    if (!pictures.capture(kWidth, kHeight, kFrames)) {
        fprintf(stderr, "h264enc_bench: capture failed\n");
        return 1;
    }
    // The wrapper decides the same QPs and motion runs for the same pictures
    // every round; the bare requests replay the first round's.
    const WrapperRun first = runWrapper(pictures, 2000000);
    double wrapper = first.seconds, bare = 1e300;
    for (int round = 0; round < kRounds; round++) {
        // Alternate which contender goes first.
        const double b0 = round % 2 ? runBare(pictures, first) : 1e300;
        const WrapperRun w = runWrapper(pictures, 2000000);
        const double b1 = round % 2 ? 1e300 : runBare(pictures, first);
        if (w.qps.empty() || first.qps.empty() || std::min(b0, b1) < 0) {
            fprintf(stderr, "h264enc_bench: the simulated encoder did not open\n");
            return 1;
        }
        wrapper = std::min(wrapper, w.seconds);
        bare = std::min(bare, std::min(b0, b1));
    }
    const double ratio = wrapper / bare;
    bench_row::ratio("H.264 per frame / bare requests", ratio, bench_row::at_most(kPerFrameTarget),
                     "wrapper %.3f ms, bare requests %.3f ms", wrapper / kFrames * 1000, bare / kFrames * 1000);

    const size_t runFrames = kRateRunSeconds * kFps, lastFrames = kRateSeconds * kFps;
    for (int bitrate : {256000, 1000000, 4000000}) {
        const WrapperRun w = runWrapper(pictures, bitrate, runFrames);
        if (w.lengths.size() != runFrames) {
            fprintf(stderr, "h264enc_bench: the simulated encoder did not open\n");
            return 1;
        }
        const double mean = meanRate(w.lengths, runFrames - lastFrames, runFrames), rateRatio = mean / bitrate;
        const int settled = settledAt(w.lengths, bitrate);
        char settledText[48];
        if (settled < 0)
            snprintf(settledText, sizeof settledText, "not within %zu frames", runFrames);
        else
            snprintf(settledText, sizeof settledText, "after %d frames", settled);
        char what[48];
        snprintf(what, sizeof what, "H.264 rate %d bit/s / target", bitrate);
        bench_row::ratio(what, rateRatio, bench_row::within(kRateLow, kRateHigh),
                         "last %d s %.0f bit/s; within 10%% %s (QP %d at the end)", kRateSeconds, mean, settledText,
                         w.qps.back());
    }
    return 0;
}
