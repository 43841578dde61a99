// The MPEG-4 encoder wrapper on the simulated /dev/fenc (real MPEG-4 part 2
// from libavcodec) and the simulated capture: the driver records, failures,
// the bit rate in kbit/s, rate control, motion alarms on real frames,
// truncation, and the stream checked by ffmpeg.
#include "test_support.h"
#include "encoder_fixture.h"

#include "cam_path.h"
#include "v4l1_driver.h"
#include "venc.h"
#include "venc_mpeg4enc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The expected texts further down spell this size out as 640x480 (the init record, the ffprobe
// output, ffmpeg's -s), so a change of the fixture's size must be carried into those strings too.
const int kWidth = EncoderFixture::kWidth, kHeight = EncoderFixture::kHeight;

// Starts each test with a new log, an open capture and parameters that mpeg4enc_open accepts as
// they stand. Tests change params_ before they open the encoder; most of them code at the fixed
// initial QP.
class Mpeg4Enc : public EncoderFixture {
protected:
    Mpeg4Enc() : EncoderFixture("/dev/fenc") {}
    void SetUp() override
    {
        log_ = startSimLog();
        // Zeroing leaves mode, rate control and motion detection at 0, so a test sets just the
        // ones it is about.
        memset(&params_, 0, sizeof params_);
        params_.bitrate = 512;
        params_.width = kWidth;
        params_.height = kHeight;
        params_.fps = 25;
        params_.initialQP = 8;
        params_.maxQP = 31;
        params_.minQP = 2;
        params_.gop = 25;
        openCapture();
        out_.resize(sizeof(EncodedFrame) + FRAME_DATA);
    }
    // Called again by tests that set VENCSIM_PATTERN or VENCSIM_SOURCE, because SetUp has opened a
    // capture before those variables exist. A failed ASSERT_NE returns from this helper only, not
    // from its caller.
    void openCapture()
    {
        EncoderFixture::openCapture();
        ASSERT_NE(capture_, nullptr);
    }
    // Hands out the same buffer on every call and rewrites only capacity and alarmBits. After an
    // encode, frame() can therefore still be used to read frameType, length and the data, but
    // alarmBits has to be read through a pointer taken before the encode.
    EncodedFrame *frame()
    {
        EncodedFrame *f = reinterpret_cast<EncodedFrame *>(out_.data());
        f->capacity = FRAME_DATA;
        f->alarmBits = 0;
        return f;
    }

    // Room for the coded data alone; the EncodedFrame head is added to it when out_ is sized.
    static const int FRAME_DATA = 512000;
    MPEG4EncParams params_;
};

}  // namespace

TEST_F(Mpeg4Enc, OpenSendsInitOnlyAndAFixedQPWithoutRateControl)
{
    for (int mode : {0, 1, 2}) {
        SCOPED_TRACE(mode);
        // A new log for each mode keeps the positions used below fixed: 0 is the open, 1 the init,
        // 2 to 4 the encodes, 5 the close.
        unlink(log_.c_str());
        params_.mode = mode;
        params_.rateControl = 0;
        MPEG4Encoder *enc = mpeg4enc_open(&params_);
        ASSERT_NE(enc, nullptr);
        for (int i = 0; i < 3; i++) {
            CaptureFrame in = grab();
            ASSERT_EQ(mpeg4enc_encode_frame(enc, &in, frame()), 0);
            EXPECT_EQ(frame()->frameType != 0, i == 0);
            EXPECT_EQ(enc->currentQP, 8);
        }
        EXPECT_EQ(mpeg4enc_close(enc), 0);
        const std::vector<SimEntry> log = encoderLog();
        EXPECT_EQ(simCalls(log),
                  (std::vector<std::string>{"open", "FMPEG4_IOCTL_ENCODE_INIT", "FMPEG4_IOCTL_ENCODE_FRAME",
                                            "FMPEG4_IOCTL_ENCODE_FRAME", "FMPEG4_IOCTL_ENCODE_FRAME", "close"}));
        // Stops here on a short log, before the entries are indexed.
        ASSERT_EQ(log.size(), 6u);
        // Of the three modes, only mode 1 changes the record: w15 is 1 for it and 0 for modes 0
        // and 2.
        const std::pair<const char *, std::string> init[] = {
            {"w0", "0x30022"}, {"width", "640"}, {"height", "480"},
            {"w3", "640"},     {"w4", "480"},    {"units", "1"},
            {"scale", "25"},   {"gop", "25"},    {"w15", mode == 1 ? "1" : "0"}};
        for (const auto &f : init)
            EXPECT_EQ(log[1].at(f.first), f.second) << f.first;
        for (int i : {2, 3, 4}) {
            EXPECT_EQ(log[i].at("qp"), "8");
            EXPECT_EQ(log[i].at("type_in"), "-1");
        }
    }
    EXPECT_EQ(mpeg4enc_close(nullptr), -1);
}

TEST_F(Mpeg4Enc, FailedOpenStepsReleaseTheDevice)
{
    // Each row gives the step to fail, the message expected on stderr and the calls expected in
    // the log. A failed open has nothing to close, while a failed init must be followed by a close
    // or the descriptor would leak.
    expectOpenFailures(
        {
            {"open:ENODEV", "/dev/fenc: No such device\n", {"open"}},
            {"FMPEG4_IOCTL_ENCODE_INIT:EIO",
             "FMPEG4_IOCTL_ENCODE_INIT: Input/output error\n",
             {"open", "FMPEG4_IOCTL_ENCODE_INIT", "close"}},
        },
        [&] { return mpeg4enc_open(&params_); });
    // Without the injected failure and with an empty log, the rejections below can only come from
    // the parameters themselves.
    unsetenv("VENCSIM_FAIL");
    unlink(log_.c_str());
    struct Bad {
        const char *name;
        void (*change)(MPEG4EncParams &);
    };
    // Each row spoils a copy of parameters that are otherwise good. In the huge size both sides
    // are 2^30, so their product, 2^60, is far beyond 32 bits.
    const Bad bad[] = {
        {"too narrow", [](MPEG4EncParams &p) { p.width = 8; }},
        {"huge size", [](MPEG4EncParams &p) { p.width = p.height = 0x40000000; }},
        {"initial QP 32", [](MPEG4EncParams &p) { p.initialQP = 32; }},
        {"minimum above maximum",
         [](MPEG4EncParams &p) {
             p.rateControl = 1;
             p.minQP = 20;
             p.maxQP = 10;
         }},
        {"bit rate beyond 32 bits",
         [](MPEG4EncParams &p) {
             p.rateControl = 1;
             // 5000000 kbit/s times 1000 is 5000000000 bit/s, above the 32-bit limit of
             // 4294967295.
             p.bitrate = 5000000;
         }},
    };
    for (const Bad &b : bad) {
        SCOPED_TRACE(b.name);
        MPEG4EncParams p = params_;
        b.change(p);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(mpeg4enc_open(&p), nullptr);
        EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    }
    // Not even an open was logged: the parameters are checked before the device is touched.
    EXPECT_TRUE(encoderLog().empty());
}

TEST_F(Mpeg4Enc, BitRateInKbitsReachesTheRateControlTimesAThousand)
{
    params_.rateControl = 1;
    params_.maxQP = params_.minQP = 10;  // no bound comparison: rate control on all the same
    MPEG4Encoder *enc = mpeg4enc_open(&params_);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(enc->rc.target.rate, 512000u);
    // A successful update also stores the new rate in the caller's parameters, so they stay in
    // step with the encoder.
    EXPECT_EQ(mpeg4enc_bitrate_update(enc, &params_, 1024), 0);
    EXPECT_EQ(enc->rc.target.rate, 1024000u);
    EXPECT_EQ(params_.bitrate, 1024);
    const int qp = enc->currentQP;
    // A rate of 0 is refused before anything changes: the stored rate, the target and the QP all
    // keep their values.
    EXPECT_EQ(mpeg4enc_bitrate_update(enc, &params_, 0), -1);
    EXPECT_EQ(params_.bitrate, 1024);
    EXPECT_EQ(enc->rc.target.rate, 1024000u);
    EXPECT_EQ(enc->currentQP, qp);
    mpeg4enc_close(enc);
}

TEST_F(Mpeg4Enc, EncodeFailureAndTruncation)
{
    MPEG4Encoder *enc = mpeg4enc_open(&params_);
    ASSERT_NE(enc, nullptr);
    CaptureFrame in = grab();
    // Set after the open, so that only the encode call fails.
    setenv("VENCSIM_FAIL", "FMPEG4_IOCTL_ENCODE_FRAME:EIO", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mpeg4enc_encode_frame(enc, &in, frame()), -1);
    // The line break before the colon belongs to the expected text: the message prefix itself ends
    // in a newline.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "FMPEG4_IOCTL_ENCODE_FRAME\n: Input/output error\n");
    EXPECT_EQ(enc->encodeErrors, 1u);
    unsetenv("VENCSIM_FAIL");

    // The capacity is set by hand here, since frame() would claim the full FRAME_DATA for a buffer
    // with room for 100 bytes.
    std::vector<uint8_t> small(sizeof(EncodedFrame) + 100, 0);
    EncodedFrame *o = reinterpret_cast<EncodedFrame *>(small.data());
    o->capacity = 100;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mpeg4enc_encode_I_frame(enc, &in, o), -1);
    const std::string message = ::testing::internal::GetCapturedStderr();
    // A truncated frame is reported as a failure, yet length still gives the bytes that fitted,
    // here the whole capacity.
    EXPECT_EQ(o->length, 100);
    ASSERT_EQ(message.rfind("MPEG4: frame ", 0), 0u) << message;
    EXPECT_EQ(message, "MPEG4: frame " + std::to_string(enc->bytesTruncated) + " bytes truncated !\n");
    EXPECT_GT(enc->bytesTruncated, 0u);
    mpeg4enc_close(enc);
}

// 100 frames at GOP 25 decode as raw MPEG-4 video: count, size, I frames at
// the GOP positions, PSNR against the captured source.
TEST_F(Mpeg4Enc, StreamDecodesWithFfmpeg)
{
    MPEG4Encoder *enc = mpeg4enc_open(&params_);
    ASSERT_NE(enc, nullptr);
    const std::string m4v = camPath("/tmp/clip.m4v"), raw = camPath("/tmp/clip.yuv");
    {
        // The inner scope closes both files, and so flushes them, before ffmpeg and ffprobe read
        // them.
        std::ofstream out(m4v, std::ios::binary), src(raw, std::ios::binary);
        for (int i = 0; i < 100; i++) {
            CaptureFrame in = grab();
            // The source is saved plane by plane as yuv420p: 307200 bytes of luma, then 76800 for
            // each chroma plane. The PSNR run pairs the two files frame by frame, so each captured
            // picture must be written exactly once.
            src.write(reinterpret_cast<const char *>(in.y), kWidth * kHeight);
            src.write(reinterpret_cast<const char *>(in.u), kWidth * kHeight / 4);
            src.write(reinterpret_cast<const char *>(in.v), kWidth * kHeight / 4);
            ASSERT_EQ(mpeg4enc_encode_frame(enc, &in, frame()), 0);
            EXPECT_EQ(frame()->frameType != 0, i % 25 == 0) << i;
            out.write(reinterpret_cast<const char *>(ENCODED_FRAME_DATA(frame())), frame()->length);
        }
    }
    mpeg4enc_close(enc);
    testsupport::RunResult probe = testsupport::run({"ffprobe", "-v", "error", "-f", "m4v", "-count_frames",
                                                     "-show_entries", "stream=codec_name,width,height,nb_read_frames",
                                                     "-of", "csv=p=0", m4v});
    EXPECT_EQ(probe.out, "mpeg4,640,480,100\n");
    testsupport::RunResult types = testsupport::run(
        {"ffprobe", "-v", "error", "-f", "m4v", "-show_entries", "frame=pict_type", "-of", "csv=p=0", m4v});
    std::string expected;
    for (int i = 0; i < 100; i++)
        expected += i % 25 == 0 ? "I\n" : "P\n";
    EXPECT_EQ(types.out, expected);
    testsupport::RunResult p = testsupport::run(
        {"ffmpeg",  "-hide_banner", "-nostats", "-f", "m4v", "-i",     m4v,    "-f", "rawvideo", "-pix_fmt",
         "yuv420p", "-s",           "640x480",  "-i", raw,   "-lavfi", "psnr", "-f", "null",     "-"});
    const size_t at = p.out.find("average:");
    // Without this check a failed ffmpeg run would leave no position to read the number from; the
    // 8 added below is the length of "average:".
    ASSERT_NE(at, std::string::npos) << p.out;
    EXPECT_GT(atof(p.out.c_str() + at + 8), 30.0);
}

// Each frame is coded at the QP asked for, 1 included, as ffmpeg's decoder
// reads every macroblock's quantiser back, and the driver reports that QP.
TEST_F(Mpeg4Enc, EachFrameIsCodedAtTheRequestedQP)
{
    // Covers both ends of the range. QP 1 lies below the fixture's minQP of 2, which shows that
    // the bounds do not apply while rate control is off.
    for (int qp : {1, 2, 8, 20, 31}) {
        SCOPED_TRACE("QP " + std::to_string(qp));
        unlink(log_.c_str());
        params_.rateControl = 0;
        params_.initialQP = qp;
        MPEG4Encoder *enc = mpeg4enc_open(&params_);
        ASSERT_NE(enc, nullptr);
        const std::string m4v = camPath("/tmp/qp.m4v");
        {
            std::ofstream out(m4v, std::ios::binary);
            for (int i = 0; i < 3; i++) {
                CaptureFrame in = grab();
                ASSERT_EQ(mpeg4enc_encode_frame(enc, &in, frame()), 0);
                out.write(reinterpret_cast<const char *>(ENCODED_FRAME_DATA(frame())), frame()->length);
            }
        }
        EXPECT_EQ(enc->currentQP, qp);
        mpeg4enc_close(enc);
        // One line per frame ("New frame, type: I"), then one per macroblock
        // row: each macroblock's quantiser in two columns.
        testsupport::RunResult r = testsupport::run({"ffmpeg", "-hide_banner", "-nostats", "-threads", "1", "-debug",
                                                     "qp", "-f", "m4v", "-i", m4v, "-f", "null", "-"});
        // The debug output mixes the quantiser rows with other lines, so rows are picked by their
        // prefix and exact length, and only after the first frame line.
        int frames = 0, rows = 0;
        std::set<int> quantisers;
        std::istringstream lines(r.out);
        for (std::string line; std::getline(lines, line);) {
            if (line.find("New frame, type:") != std::string::npos) {
                frames++;
                continue;
            }
            const size_t tag = line.find("] ");
            if (frames == 0 || tag == std::string::npos || line.find("[mpeg4 @") != 0)
                continue;
            const std::string values = line.substr(tag + 2);
            // A row has 640 / 16 = 40 macroblocks at two characters each, so 80 characters.
            if (values.size() != 2 * kWidth / 16)
                continue;
            // A one-digit QP is padded with a space, which atoi skips: " 8" gives 8.
            for (size_t at = 0; at < values.size(); at += 2)
                quantisers.insert(atoi(values.substr(at, 2).c_str()));
            rows++;
        }
        EXPECT_EQ(frames, 3) << r.out;
        // 480 / 16 = 30 rows a frame, 90 in all. This count shows that the filter above missed no
        // row, without which the set of quantisers would prove little.
        EXPECT_EQ(rows, 3 * kHeight / 16);
        EXPECT_EQ(quantisers, std::set<int>{qp});
        const std::vector<SimEntry> log = encoderLog();
        const std::vector<std::string> calls = simCalls(log);
        std::vector<std::string> reported;
        // calls and log run in parallel, so the index of a call also finds its record.
        for (size_t i = 0; i < log.size(); i++)
            if (calls[i] == "FMPEG4_IOCTL_ENCODE_FRAME")
                reported.push_back(log[i].at("qp_used"));
        EXPECT_EQ(reported, std::vector<std::string>(3, std::to_string(qp)));
    }
}

// Rate control holds the target alone and with a motion run on every 5th
// frame between the encodes (the run's ENCODE_INFO must not disturb it).
TEST_F(Mpeg4Enc, RateControlHoldsTheTarget)
{
    setenv("VENCSIM_PATTERN", "noisy", 1);
    // Reopened so that the capture starts with the noisy pattern set just above.
    openCapture();
    for (const bool motion : {false, true}) {
        SCOPED_TRACE(motion ? "motion every 5th frame" : "no motion");
        MPEG4EncParams p = params_;
        p.rateControl = 1;
        p.gop = 100;
        p.bitrate = 1000;
        p.initialQP = 8;
        p.minQP = 1;
        p.maxQP = 31;
        if (motion) {
            p.motion.enable = 1;
            p.motion.interval = 5;
            // The window covers the whole picture in macroblocks, 40 by 30, so its area is 1200.
            const int rect[4] = {0, 0, kWidth / 16, kHeight / 16};
            memcpy(p.motion.rect[0], rect, sizeof rect);
            p.motion.window[0].sensitivity = 16;
            p.motion.window[0].area = (kWidth / 16) * (kHeight / 16);
        }
        MPEG4Encoder *enc = mpeg4enc_open(&p);
        ASSERT_NE(enc, nullptr);
        const int fps = 25, frames = 16 * fps, counted = 8 * fps;
        double bytes = 0;
        int qp = enc->currentQP, runs = 0;
        for (int i = 0; i < frames; i++) {
            CaptureFrame in = grab();
            ASSERT_EQ(mpeg4enc_encode_frame(enc, &in, frame()), 0);
            // Rate control may move the QP by one step at most from one frame to the next.
            ASSERT_LE(std::abs(enc->currentQP - qp), 1) << "frame " << i;
            qp = enc->currentQP;
            runs += frame()->motionValid != 0;
            if (i >= frames - counted)
                bytes += frame()->length;
        }
        mpeg4enc_close(enc);
        EXPECT_EQ(runs, motion ? frames / 5 : 0);
        // Bytes per counted frame turned into bits per second: 1000000 bytes over 200 frames at 25
        // fps are 8 seconds of 1000000 bit/s.
        const double rate = bytes * 8 * fps / counted;
        EXPECT_NEAR(rate / 1000000.0, 1.0, 0.10) << rate << " bit/s at QP " << qp;
    }
}

// Frames of a still, sensor-noisy background with a textured 48x48 block
// moving inside pixels 240..399 x 96..319 (4 and 3 pixels a frame, back
// and forth), 4:2:0 planar.
static std::string movingBlockSource(int frames)
{
    std::string out;
    // A fixed seed makes the pictures the same on every run.
    uint32_t noise = 12345;
    const size_t area = static_cast<size_t>(kWidth) * kHeight;
    for (int f = 0; f < frames; f++) {
        std::string pic(area * 3 / 2, static_cast<char>(128));
        for (int y = 0; y < kHeight; y++)
            for (int x = 0; x < kWidth; x++) {
                // The generator runs on across frames, so the noise differs from picture to
                // picture while the gradient under it stands still. Background values lie between
                // 60 and 155, apart from the block's 20 and 230.
                noise = noise * 1103515245u + 12345u;
                pic[y * kWidth + x] = static_cast<char>(60 + (x * 3 + y * 2) % 90 + (noise >> 16) % 7);
            }
        // A triangle wave: 0 up to 20 and back to 1 over 40 frames. The block's left edge thus
        // runs from 240 to 320 and its top from 96 to 156, and a 40-frame clip repeats without a
        // jump.
        const int span = f % 40 < 20 ? f % 40 : 40 - f % 40;
        const int bx = 240 + span * 4, by = 96 + span * 3;
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 48; x++)
                pic[(by + y) * kWidth + bx + x] = static_cast<char>(((x / 6 + y / 6) % 2) ? 230 : 20);
        out += pic;
    }
    return out;
}

// Motion inside window 0 only, runs on every 5th frame: window 0 alarms,
// window 1 never; window 2 has area 0 and so percentage 0.
TEST_F(Mpeg4Enc, MotionInOneWindowAlarmsThatWindowOnly)
{
    const std::string source = camPath("/tmp/moving.yuv");
    std::ofstream(source, std::ios::binary) << movingBlockSource(40);
    setenv("VENCSIM_SOURCE", source.c_str(), 1);
    openCapture();
    params_.rateControl = 0;
    params_.gop = 1000;
    struct mcfg &m = params_.motion;
    m.enable = 1;
    m.interval = 5;
    // Left, top, right and bottom in macroblocks, the last two exclusive. Window 0 spans pixels
    // 240 to 447 across and 96 to 383 down, which holds the block's whole path; its area is 13 *
    // 18 = 234.
    const int rects[FV_WINDOWS][4] = {{15, 6, 28, 24}, {0, 0, 10, 30}, {30, 0, 40, 30}};
    memcpy(m.rect, rects, sizeof rects);
    for (int w = 0; w < FV_WINDOWS; w++) {
        m.window[w].sensitivity = 16;
        m.window[w].area = w == 2 ? 0
                                  : static_cast<uint32_t>((rects[w][2] - rects[w][0]) * (rects[w][3] - rects[w][1]));
        m.window[w].threshold = 0;
    }
    MPEG4Encoder *enc = mpeg4enc_open(&params_);
    ASSERT_NE(enc, nullptr);
    int runs = 0, alarms[FV_WINDOWS] = {0, 0, 0}, maxPercent0 = 0;
    for (int i = 0; i < 200; i++) {
        CaptureFrame in = grab();
        EncodedFrame *f = frame();  // a fresh head: no alarm bits
        ASSERT_EQ(mpeg4enc_encode_frame(enc, &in, f), 0);
        if (!f->motionValid)
            continue;
        runs++;
        // Bit w of alarmBits belongs to window w.
        for (int w = 0; w < FV_WINDOWS; w++)
            alarms[w] += (f->alarmBits >> w) & 1;
        maxPercent0 = std::max(maxPercent0, static_cast<int>(f->percent[0]));
        EXPECT_EQ(f->percent[2], 0);
    }
    mpeg4enc_close(enc);
    EXPECT_EQ(runs, 40);  // the counter counts every frame, the I frame too
    EXPECT_GE(alarms[0], runs / 2);
    EXPECT_EQ(alarms[1], 0);
    EXPECT_EQ(alarms[2], 0);
    EXPECT_GT(maxPercent0, 0);

    // md_update replaces the whole configuration: window 0 moved away, no alarm.
    unlink(log_.c_str());
    // Opened with the configuration that has just raised alarms, so their absence below is due to
    // the update.
    enc = mpeg4enc_open(&params_);
    ASSERT_NE(enc, nullptr);
    struct mcfg moved = params_.motion;
    // Window 0 now spans pixels 0 to 79 across, well left of the block.
    moved.rect[0][0] = 0;
    moved.rect[0][2] = 5;
    EXPECT_EQ(mpeg4enc_md_update(enc, &moved), 0);
    EXPECT_EQ(memcmp(&enc->cfg, &moved, sizeof moved), 0);
    int movedAlarms = 0;
    for (int i = 0; i < 100; i++) {
        CaptureFrame in = grab();
        EncodedFrame *f = frame();
        ASSERT_EQ(mpeg4enc_encode_frame(enc, &in, f), 0);
        movedAlarms += f->motionValid && f->alarmBits != 0;
    }
    mpeg4enc_close(enc);
    EXPECT_EQ(movedAlarms, 0);
    // 100 frames at an interval of 5 make 20 runs with one ENCODE_INFO each. This shows that
    // detection kept running after the update, so the missing alarms do not come from missing
    // runs.
    int infos = 0;
    for (const SimEntry &e : encoderLog())
        infos += e.count("req") && e.at("req") == "FMPEG4_IOCTL_ENCODE_INFO";
    EXPECT_EQ(infos, 20);
    unsetenv("VENCSIM_SOURCE");
}
