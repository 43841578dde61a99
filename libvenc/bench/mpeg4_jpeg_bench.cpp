// The MPEG-4 and JPEG encoder wrappers at 1280x720 on the simulated encoders
// (libavcodec's MPEG-4 part 2, libjpeg-turbo), 300 captured frames of the
// noisy moving pattern, per frame, each against the same driver requests
// made bare in the same run: what the wrapper itself adds, in CPU time.
//   MPEG-4  mpeg4enc_encode_frame with rate control and a motion run every
//           5th P frame, against ENCODE_FRAME at the QPs the wrapper chose
//           and ENCODE_INFO where it ran motion;
//   JPEG    jpegenc_encode_frame at quality 70, against ENCODE_ONE.
#include "bench_pictures.h"
#include "bench_row.h"

#include "venc.h"
#include "venc_jpegenc.h"
#include "venc_mpeg4enc.h"
#include "v4l1_driver.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// The host's monotonic clock comes from tests/test_clock.cpp, as for the tests.

namespace {

// CPU time of the process (the simulated encoders run in the caller's
// thread, or in threads of its own): a loaded machine's preemption does not
// count, as wall time would.
double cpuNow()
{
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

const int kWidth = 1280, kHeight = 720, kFps = 25, kFrames = 300, kRounds = 4, kQuality = 70;
const int kColumns = kWidth / 16, kRows = kHeight / 16;
const double kTarget = 1.1;

BenchPictures gPictures;

struct Output {
    Output() : bytes(sizeof(EncodedFrame) + FRAME_DATA) {}
    EncodedFrame *frame()
    {
        EncodedFrame *f = reinterpret_cast<EncodedFrame *>(bytes.data());
        f->capacity = FRAME_DATA;
        f->alarmBits = 0;
        return f;
    }
    static const int FRAME_DATA = 1024 * 1024;
    std::vector<uint8_t> bytes;
};

MPEG4EncParams mpeg4Params()
{
    MPEG4EncParams p;
    memset(&p, 0, sizeof p);
    p.bitrate = 2000;
    p.width = kWidth;
    p.height = kHeight;
    p.fps = kFps;
    p.initialQP = 8;
    p.maxQP = 31;
    p.minQP = 2;
    p.gop = 30;
    p.rateControl = 1;
    p.motion.enable = 1;
    p.motion.interval = 5;
    for (int w = 0; w < FV_WINDOWS; w++) {
        const int rect[4] = {w * kColumns / FV_WINDOWS, 0, (w + 1) * kColumns / FV_WINDOWS, kRows};
        memcpy(p.motion.rect[w], rect, sizeof rect);
        p.motion.window[w].sensitivity = 16;
        p.motion.window[w].area = static_cast<uint32_t>((rect[2] - rect[0]) * kRows);
        p.motion.window[w].threshold = 10;
    }
    return p;
}

struct Mpeg4Run {
    double seconds = 0;
    std::vector<int> qps;
    std::vector<bool> motion;
};

Mpeg4Run runMpeg4Wrapper()
{
    Mpeg4Run r;
    const MPEG4EncParams p = mpeg4Params();
    MPEG4Encoder *enc = mpeg4enc_open(&p);
    if (!enc)
        return r;
    Output out;
    for (int i = 0; i < kFrames; i++) {
        CaptureFrame f = gPictures.place(i);
        EncodedFrame *o = out.frame();
        r.qps.push_back(enc->currentQP);
        const double t0 = cpuNow();
        mpeg4enc_encode_frame(enc, &f, o);
        r.seconds += cpuNow() - t0;
        r.motion.push_back(o->motionValid != 0);
    }
    mpeg4enc_close(enc);
    return r;
}

// The same requests straight to the driver.
double runMpeg4Bare(const Mpeg4Run &w)
{
    int fd = open("/dev/fenc", O_RDWR);
    if (fd < 0)
        return -1;
    Fmpeg4EncodeInit init;
    memset(&init, 0, sizeof init);
    int units = 0, scale = 0;
    get_framerate(static_cast<float>(kFps), &units, &scale);
    init.word[0] = FMPEG4_INIT_TAG;
    init.word[1] = init.word[3] = kWidth;
    init.word[2] = init.word[4] = kHeight;
    init.word[10] = static_cast<uint32_t>(units);
    init.word[11] = static_cast<uint32_t>(scale);
    init.word[12] = 30;
    if (ioctl(fd, FMPEG4_IOCTL_ENCODE_INIT, &init) < 0) {
        close(fd);
        return -1;
    }
    std::vector<uint8_t> mbInfo(static_cast<size_t>(kColumns) * kRows * FV_MB_INFO_SIZE);
    Output out;
    double seconds = 0;
    for (int i = 0; i < kFrames; i++) {
        EncodedFrame *o = out.frame();
        const CaptureFrame f = gPictures.place(i);
        Fmpeg4EncodeFrame req;
        memset(&req, 0, sizeof req);
        req.output = reinterpret_cast<venc_addr_t>(ENCODED_FRAME_DATA(o));
        req.qp = w.qps[i];
        req.frameType = -1;
        req.y = reinterpret_cast<venc_addr_t>(f.y);
        req.u = reinterpret_cast<venc_addr_t>(f.u);
        req.v = reinterpret_cast<venc_addr_t>(f.v);
        const double t0 = cpuNow();
        ioctl(fd, FMPEG4_IOCTL_ENCODE_FRAME, &req);
        if (w.motion[i])
            ioctl(fd, FMPEG4_IOCTL_ENCODE_INFO, mbInfo.data());
        seconds += cpuNow() - t0;
    }
    close(fd);
    return seconds;
}

double runJpegWrapper()
{
    const JPEGEncParams p = {kWidth, kHeight, kQuality, 0, 0, 0, 1};
    JPEGEncoder *enc = jpegenc_open(&p);
    if (!enc)
        return -1;
    Output out;
    double seconds = 0;
    for (int i = 0; i < kFrames; i++) {
        CaptureFrame f = gPictures.place(i);
        EncodedFrame *o = out.frame();
        const double t0 = cpuNow();
        jpegenc_encode_frame(enc, &f, o);
        seconds += cpuNow() - t0;
    }
    jpegenc_close(enc);
    return seconds;
}

double runJpegBare()
{
    int fd = open("/dev/mjenc", O_RDWR);
    if (fd < 0)
        return -1;
    FmjpegEncodeCreate c;
    memset(&c, 0, sizeof c);
    c.tag = FMJPEG_CREATE_TAG;
    c.width = c.width2 = kWidth;
    c.height = c.height2 = kHeight;
    if (ioctl(fd, FMJPEG_IOCTL_ENCODE_CREATE, &c) < 0) {
        close(fd);
        return -1;
    }
    Output out;
    double seconds = 0;
    for (int i = 0; i < kFrames; i++) {
        EncodedFrame *o = out.frame();
        const CaptureFrame f = gPictures.place(i);
        FmjpegEncodeOne req;
        memset(&req, 0, sizeof req);
        req.y = reinterpret_cast<venc_addr_t>(f.y);
        req.u = reinterpret_cast<venc_addr_t>(f.u);
        req.v = reinterpret_cast<venc_addr_t>(f.v);
        req.output = reinterpret_cast<venc_addr_t>(ENCODED_FRAME_DATA(o));
        req.quality = kQuality;
        req.pictureFormat = 1;
        for (int32_t &word : req.word)
            word = -1;
        const double t0 = cpuNow();
        ioctl(fd, FMJPEG_IOCTL_ENCODE_ONE, &req);
        seconds += cpuNow() - t0;
    }
    close(fd);
    return seconds;
}

// Best of kRounds for each contender, alternating which goes first.
bool report(const char *what, const std::function<double()> &wrapper, const std::function<double()> &bare)
{
    double best[2] = {1e300, 1e300};
    for (int round = 0; round < kRounds; round++)
        for (int k = 0; k < 2; k++) {
            const bool runWrapper = (k == 0) == (round % 2 == 0);
            const double t = runWrapper ? wrapper() : bare();
            if (t < 0) {
                fprintf(stderr, "mpeg4_jpeg_bench: the simulated %s encoder did not open\n", what);
                return false;
            }
            double &b = best[runWrapper ? 0 : 1];
            b = std::min(b, t);
        }
    const double ratio = best[0] / best[1];
    const std::string row = std::string(what) + " per frame / bare requests";
    bench_row::ratio(row.c_str(), ratio, bench_row::at_most(kTarget), "wrapper %.3f ms, bare requests %.3f ms",
                     best[0] / kFrames * 1000, best[1] / kFrames * 1000);
    return true;
}

}  // namespace

int main(int, char **argv)
{
    relaunchUnderSimulator(argv);
    if (!gPictures.capture(kWidth, kHeight, kFrames)) {
        fprintf(stderr, "mpeg4_jpeg_bench: capture failed\n");
        return 1;
    }
    // The wrapper decides the same QPs and motion runs for the same pictures
    // every run; the bare requests replay the first run's.
    const Mpeg4Run first = runMpeg4Wrapper();
    if (first.qps.empty()) {
        fprintf(stderr, "mpeg4_jpeg_bench: the simulated MPEG-4 encoder did not open\n");
        return 1;
    }
    int runs = 0;
    for (bool m : first.motion)
        runs += m;
    printf("MPEG-4: %d motion runs in %d frames, QP %d at the end\n", runs, kFrames, first.qps.back());
    const bool ok = report(
                        "MPEG-4",
                        [] {
                            const Mpeg4Run r = runMpeg4Wrapper();
                            return r.qps.empty() ? -1.0 : r.seconds;
                        },
                        [&] { return runMpeg4Bare(first); }) &&
                    report("JPEG", runJpegWrapper, runJpegBare);
    return ok ? 0 : 1;
}
