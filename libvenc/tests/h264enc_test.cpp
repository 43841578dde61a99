// The H.264 encoder wrapper on the simulated /dev/f264enc (real H.264 from
// libx264) and the simulated capture: the driver records and their order,
// injected failures, bad input, a failed encode, truncation, and the
// stream checked by ffmpeg.
#include "test_support.h"
#include "encoder_fixture.h"

#include "cam_path.h"
#include "v4l1_driver.h"
#include "venc.h"
#include "venc_h264enc.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const int kWidth = EncoderFixture::kWidth, kHeight = EncoderFixture::kHeight;

// Three disjoint windows over the 40 x 30 macroblocks of 640x480 (the last
// row is never counted); alarm above 2 active macroblocks.
void threeWindows(struct md_cfg &m)
{
    // With a width of 12 these starts give columns 0-11, 14-25 and 28-39: two columns lie between
    // neighbours, and the last window ends exactly at the map's width of 40. A column end past 40
    // would leave the map.
    const int firstColumns[3] = {0, 14, 28};
    for (int w = 0; w < MD_WINDOWS; w++) {
        m.window[MD_WIN_FIRST_COLUMN][w] = firstColumns[w];
        m.window[MD_WIN_COLUMN_END][w] = firstColumns[w] + 12;
        m.window[MD_WIN_FIRST_ROW][w] = 0;
        // Row and column ends are exclusive, so 29 covers rows 0 to 28 and the area below is 12 *
        // 29 = 348 macroblocks. The area is stored apart from the rectangle, so a test that
        // changes one has to set the other itself.
        m.window[MD_WIN_ROW_END][w] = 29;
        m.window[MD_WIN_AREA][w] = 12 * 29;
        // An alarm needs a count above this value, so 3 active macroblocks raise it and 2 do not.
        m.window[MD_WIN_THRESHOLD][w] = 2;
    }
    m.enable = 1;
    m.interval = 5;
}

class H264Enc : public EncoderFixture {
protected:
    H264Enc() : EncoderFixture("/dev/f264enc") {}
    void SetUp() override
    {
        log_ = startSimLog();
        // One byte per macroblock, with the size rounded up to whole macroblocks: 40 * 30 = 1200
        // zeros. The parameters hold a bare pointer into this vector, so it must not be resized
        // after the pointer is taken.
        map_.assign(((kWidth + 15) / 16) * ((kHeight + 15) / 16), 0);
        // Zeroing leaves bitrate at 0, which means a fixed QP, and leaves motion detection off.
        // Tests that need either one switch it on before they open the encoder.
        memset(&params_, 0, sizeof params_);
        params_.width = kWidth;
        params_.height = kHeight;
        params_.fps = 25;
        params_.initialQP = 30;
        params_.maxQP = 51;
        params_.minQP = 10;
        params_.gop = 30;
        params_.motion.sensitivityMap = map_.data();
        openCapture();
        // A fatal failure in SetUp keeps the test body from running, so the bodies may use the
        // capture unchecked until they reopen it.
        ASSERT_NE(capture_, nullptr);
        out_.resize(sizeof(EncodedFrame) + H264ENC_DATA_BOUND(kWidth, kHeight));
        // The capacity counts only the data area behind the head, not the whole buffer. Tests that
        // lower it for one frame set it again before they need a full one.
        frame()->capacity = static_cast<int32_t>(out_.size() - sizeof(EncodedFrame));
    }
    // Reopens the capture on a pattern (the block moving in `rect` when given).
    void recapture(const char *pattern, const char *rect, int grabType = 0)
    {
        setenv("VENCSIM_PATTERN", pattern, 1);
        if (rect)
            setenv("VENCSIM_BLOCK_RECT", rect, 1);
        // A failed reopen is not reported here, so each caller asserts capture_ afterwards. A null
        // rect leaves the environment's rectangle as it is.
        openCapture(grabType);
    }
    // The head is a view onto the start of out_, worked out afresh on each call, so a resize of
    // the vector would invalidate only pointers that a test has kept.
    EncodedFrame *frame() { return reinterpret_cast<EncodedFrame *>(out_.data()); }

    std::vector<uint8_t> map_;
    H264EncParams params_;
};

TEST_F(H264Enc, OpenSendsInitAndVuiAndEncodesAtTheFixedQP)
{
    // A rate of 0 selects the fixed QP, so both frames below must use initialQP, 30, and the QP
    // bounds play no part.
    params_.bitrate = 0;
    H264Encoder *enc = h264enc_open(&params_);
    ASSERT_NE(enc, nullptr);
    CaptureFrame in = grab();
    ASSERT_EQ(h264enc_encode_frame(enc, &in, frame()), 0);
    EXPECT_NE(frame()->frameType, 0);  // the first frame is an I frame
    const uint8_t *data = ENCODED_FRAME_DATA(frame());
    ASSERT_GT(frame()->length, 8);
    // Four bytes of start code, then 0x67, whose low five bits are 7, the H.264 unit type of a
    // sequence parameter set. The length check above makes reading these bytes valid.
    EXPECT_EQ(std::vector<uint8_t>(data, data + 5), (std::vector<uint8_t>{0, 0, 0, 1, 0x67}));  // SPS first
    in = grab();
    ASSERT_EQ(h264enc_encode_frame(enc, &in, frame()), 0);
    EXPECT_EQ(frame()->frameType, 0);
    EXPECT_EQ(enc->currentQP, 30);
    EXPECT_EQ(h264enc_close(enc), 0);

    const std::vector<SimEntry> log = encoderLog();
    // Both setup requests come before the first frame, and each frame costs exactly one request,
    // because motion detection is off and so no macroblock data is read.
    EXPECT_EQ(encoderCalls(),
              (std::vector<std::string>{"open", "FAVC_IOCTL_ENCODE_INIT", "FAVC_IOCTL_ENCODE_VUI",
                                        "FAVC_IOCTL_ENCODE_FRAME", "FAVC_IOCTL_ENCODE_FRAME", "close"}));
    // This has to be fatal, since the checks below index entries 1 to 4 directly.
    ASSERT_EQ(log.size(), 6u);
    const SimEntry &init = log[1];
    // The frame rate goes out as a fraction, 25 fps being scale 25 over units 1, which ffprobe
    // reads back as 25/1 in the decoding test.
    const std::pair<const char *, const char *> initFields[] = {
        {"w0", "0x40011"}, {"width", "640"}, {"height", "480"}, {"units", "1"}, {"scale", "25"},
        {"gop", "30"},     {"w17", "640"},   {"w18", "480"},    {"w19", "10"},  {"w20", "1"}};
    for (const auto &f : initFields)
        EXPECT_EQ(init.at(f.first), f.second) << f.first;
    // Full range is the one definite statement here and matches the source pictures; in H.264 the
    // other values, 5 for the format and 2 for the colour fields, mean unspecified.
    const std::pair<const char *, const char *> vuiFields[] = {
        {"format", "5"}, {"full_range", "1"}, {"primaries", "2"}, {"transfer", "2"}, {"matrix", "2"}};
    for (const auto &f : vuiFields)
        EXPECT_EQ(log[2].at(f.first), f.second) << f.first;
    for (int i : {3, 4}) {
        EXPECT_EQ(log[i].at("qp"), "30");
        EXPECT_EQ(log[i].at("type_in"), "-1");
        EXPECT_EQ(log[i].at("w4"), "-1");
        EXPECT_EQ(log[i].at("w8"), "-1");
    }
}

// A failure at each open step: NULL, the step's message, and the
// descriptor closed again.
TEST_F(H264Enc, FailedOpenStepsReleaseTheDevice)
{
    // Each row holds the injected failure, the exact text on stderr and the calls expected in
    // order. The row for a failed open lists no close, as there is no descriptor to release by
    // then.
    expectOpenFailures(
        {
            {"open:ENODEV", "/dev/f264enc: No such device\n", {"open"}},
            {"FAVC_IOCTL_ENCODE_INIT:EIO",
             "FAVC_IOCTL_ENCODE_INIT: Input/output error\n",
             {"open", "FAVC_IOCTL_ENCODE_INIT", "close"}},
            {"FAVC_IOCTL_ENCODE_VUI:EINVAL",
             "FAVC_IOCTL_ENCODE_VUI: Invalid argument\n",
             {"open", "FAVC_IOCTL_ENCODE_INIT", "FAVC_IOCTL_ENCODE_VUI", "close"}},
        },
        [&] { return h264enc_open(&params_); });
}

// Each row spoils one thing in a set of parameters that is otherwise good. A refusal has to return
// NULL and print something, and the device must not even be opened.
TEST_F(H264Enc, BadParametersAreRefusedBeforeTheDevice)
{
    struct Case {
        const char *name;
        void (*change)(H264EncParams &);
    };
    // The QP rows sit just outside the usable range of 1 to 51. The huge size guards the area
    // arithmetic: 0x40000000 squared is 2^60, which wraps to 0 in 32 bits, so a test of the
    // product alone would let it through.
    const Case cases[] = {
        {"too narrow", [](H264EncParams &p) { p.width = 8; }},
        {"too tall", [](H264EncParams &p) { p.height = 5000; }},
        {"huge size", [](H264EncParams &p) { p.width = p.height = 0x40000000; }},
        {"initial QP 0", [](H264EncParams &p) { p.initialQP = 0; }},
        {"initial QP 52", [](H264EncParams &p) { p.initialQP = 52; }},
        {"maximum QP 60 with rate control",
         [](H264EncParams &p) {
             // The QP bounds are checked only with rate control on, so this row and the next set a
             // rate; without it they would be accepted, as the end of the test shows.
             p.bitrate = 512000;
             p.maxQP = 60;
         }},
        {"minimum above maximum",
         [](H264EncParams &p) {
             // Both bounds are valid alone; only their order is wrong.
             p.bitrate = 512000;
             p.minQP = 40;
             p.maxQP = 30;
         }},
        {"no map", [](H264EncParams &p) { p.motion.sensitivityMap = nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each row, so that one row's fault cannot cause the refusal of the next.
        H264EncParams p = params_;
        c.change(p);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(h264enc_open(&p), nullptr);
        EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    }
    // This check has to come before the successful open below, which adds its own calls to the
    // log.
    EXPECT_TRUE(encoderCalls().empty());
    // Without rate control the bounds are not used.
    params_.maxQP = 99;
    params_.minQP = 100;
    H264Encoder *enc = h264enc_open(&params_);
    EXPECT_NE(enc, nullptr);
    h264enc_close(enc);
}

// Null pointers and unusable capacities have to be caught before the driver is asked for anything,
// which the call list at the end confirms.
TEST_F(H264Enc, BadEncodeArgumentsSendNoRequest)
{
    H264Encoder *enc = h264enc_open(&params_);
    ASSERT_NE(enc, nullptr);
    CaptureFrame in = grab();
    EXPECT_EQ(h264enc_encode_frame(nullptr, &in, frame()), -1);
    EXPECT_EQ(h264enc_encode_frame(enc, nullptr, frame()), -1);
    EXPECT_EQ(h264enc_encode_I_frame(enc, &in, nullptr), -1);
    // The capacity is signed, so -1 has to be refused as well as 0; read as an unsigned number it
    // would look like a huge buffer.
    for (int capacity : {0, -1}) {
        frame()->capacity = capacity;
        EXPECT_EQ(h264enc_encode_frame(enc, &in, frame()), -1);
        EXPECT_EQ(h264enc_encode_I_frame(enc, &in, frame()), -1);
    }
    EXPECT_EQ(h264enc_md_update(enc, nullptr), -1);
    // The copy asks for detection but has no map. The encoder was opened with detection off, so
    // finding enable still 0 shows that a refused update is not applied in part.
    struct md_cfg noMap = params_.motion;
    noMap.sensitivityMap = nullptr;
    noMap.enable = 1;
    EXPECT_EQ(h264enc_md_update(enc, &noMap), -1);
    EXPECT_EQ(enc->mdCfg.enable, 0);  // kept
    EXPECT_EQ(h264enc_close(nullptr), -1);
    h264enc_close(enc);
    // The open, setup and close requests are expected in the log, so only the frame request is
    // ruled out.
    for (const std::string &call : encoderCalls())
        EXPECT_NE(call, "FAVC_IOCTL_ENCODE_FRAME");
}

TEST_F(H264Enc, FailedEncodeKeepsTheQPAndTheMotionCounter)
{
    // Rate control and motion detection are both on so that the QP and the counter are live
    // values, which a failed frame could wrongly move.
    params_.bitrate = 512000;
    params_.motion.enable = 1;
    params_.motion.interval = 5;
    H264Encoder *enc = h264enc_open(&params_);
    ASSERT_NE(enc, nullptr);
    // Three frames stay short of the interval of 5, so no detection has run yet and the counter is
    // caught part of the way.
    for (int i = 0; i < 3; i++) {
        CaptureFrame in = grab();
        ASSERT_EQ(h264enc_encode_frame(enc, &in, frame()), 0);
    }
    const int qp = enc->currentQP;
    const uint32_t counter = enc->framesSinceMotion;
    // A marker that no encode wrote, so a length stored by the failing call would show.
    frame()->length = 12345;
    // Set only now, after the open and three good frames, so that the failure meets an encoder
    // with state worth keeping.
    setenv("VENCSIM_FAIL", "FAVC_IOCTL_ENCODE_FRAME:EIO", 1);
    CaptureFrame in = grab();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(h264enc_encode_frame(enc, &in, frame()), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "FAVC_IOCTL_ENCODE_FRAME\n: Input/output error\n");
    EXPECT_EQ(enc->currentQP, qp);
    EXPECT_EQ(enc->framesSinceMotion, counter);
    EXPECT_EQ(enc->encodeErrors, 1u);
    EXPECT_EQ(frame()->length, 12345);  // the output is untouched
    h264enc_close(enc);
}

// A clipped frame differs from a failed one: the call also returns -1, but the bytes that fit are
// delivered and the length is set. Bytes behind the capacity must stay as they were.
TEST_F(H264Enc, OversizedFrameIsClippedToTheCapacity)
{
    H264Encoder *enc = h264enc_open(&params_);
    ASSERT_NE(enc, nullptr);
    frame()->capacity = 100;
    const uint8_t guard = 0xA5;
    // The buffer really extends far beyond the 100 bytes declared, so an overrun would land in
    // these 64 guard bytes and be seen instead of corrupting other memory.
    memset(ENCODED_FRAME_DATA(frame()) + 100, guard, 64);
    CaptureFrame in = grab();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(h264enc_encode_I_frame(enc, &in, frame()), -1);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(frame()->length, 100);
    // The encoder is still open, so the last entry is the frame request. It logs the full coded
    // size next to the bytes written.
    const SimEntry e = encoderLog().back();
    const int length = atoi(e.at("length").c_str());
    // Fatal, because the differences below make sense only if something was cut. A frame of 5000
    // bytes, for example, has to report 4900 truncated in both the message and the counter.
    ASSERT_GT(length, 100);
    EXPECT_EQ(e.at("written"), "100");
    EXPECT_EQ(err, "H264: frame " + std::to_string(length - 100) + " bytes truncated !\n");
    EXPECT_EQ(enc->bytesTruncated, static_cast<uint32_t>(length - 100));
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(ENCODED_FRAME_DATA(frame())[100 + i], guard);
    h264enc_close(enc);
}

// The head words the wrapper does not own (offsets 0, 12-19, 36-63) keep
// what the caller left there, on every kind of frame; the alarm bits are
// only ever set, and a forced I frame leaves the motion-valid field alone.
TEST_F(H264Enc, UnownedHeadBytesAreNeverWritten)
{
    const uint8_t kSentinel = 0xA5;
    const int32_t kSentinelWord = static_cast<int32_t>(0xA5A5A5A5u);
    struct Case {
        const char *name;
        bool forceI;
        int capacity;     // 0: the whole data area
        int motionValid;  // expected; kSentinelWord: untouched
    };
    const Case cases[] = {
        {"I frame by GOP", false, 0, 0},
        {"P frame with a motion run", false, 0, 1},
        {"forced I frame", true, 0, kSentinelWord},
        {"truncated P frame", false, 4, 1},
    };
    threeWindows(params_.motion);
    params_.motion.interval = 1;  // every P frame runs the detection
    H264Encoder *enc = h264enc_open(&params_);
    ASSERT_NE(enc, nullptr);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The fill comes first because the capacity is the caller's input and lies in the head
        // too. Left as the sentinel it would be negative and the frame would be refused.
        memset(out_.data(), kSentinel, sizeof(EncodedFrame));
        frame()->capacity = c.capacity ? c.capacity : static_cast<int32_t>(out_.size() - sizeof(EncodedFrame));
        CaptureFrame in = grab();
        ::testing::internal::CaptureStderr();
        const int result = c.forceI ? h264enc_encode_I_frame(enc, &in, frame())
                                    : h264enc_encode_frame(enc, &in, frame());
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, c.capacity ? -1 : 0);
        EXPECT_EQ(frame()->motionValid, c.motionValid);
        // Only the bits set beforehand are compared, since a run may add alarms: in 0xA5 bit 1 is
        // clear, so window 1 could raise it legitimately.
        EXPECT_EQ(frame()->alarmBits & 0xA5A5A5A5u, 0xA5A5A5A5u);  // set bits stay set
        const uint8_t *head = out_.data();
        for (size_t at = 0; at < sizeof(EncodedFrame); at++) {
            // What remains, bytes 4 to 11 and 20 to 35, holds the fields the wrapper may write and
            // the capacity set above.
            const bool unowned = at < 4 || (at >= 12 && at < 20) || at >= 36;
            if (unowned) {
                EXPECT_EQ(head[at], kSentinel) << "offset " << at;
            }
        }
    }
    h264enc_close(enc);
}

// Encodes `frames` captured pictures into an Annex B file (and the source
// into a raw file); I frames are forced at the positions given.  The source
// is full range, as the stream says.
void encodeClip(H264Encoder *enc, V4L1Device *capture, int frames, const std::vector<int> &forced,
                const std::string &h264, const std::string &raw)
{
    // An ASSERT in this helper leaves only the helper, so after a failure the calling test goes on
    // with a short clip and its later checks fail as well.
    std::ofstream out(h264, std::ios::binary), src(raw, std::ios::binary);
    for (int i = 0; i < frames; i++) {
        CaptureFrame in;
        ASSERT_EQ(v4l1_grab_frame(capture, &in), 0);
        // One write of 640 * 480 * 3 / 2 = 460800 bytes takes all three planes, which relies on U
        // and V following Y without a gap, as they do in a planar capture.
        src.write(reinterpret_cast<const char *>(in.y), kWidth * kHeight * 3 / 2);
        const bool force = std::find(forced.begin(), forced.end(), i) != forced.end();
        // A new zeroed buffer for each frame, so nothing carries over in the head from one frame
        // to the next.
        std::vector<uint8_t> buf(sizeof(EncodedFrame) + H264ENC_DATA_BOUND(kWidth, kHeight));
        EncodedFrame *o = reinterpret_cast<EncodedFrame *>(buf.data());
        o->capacity = static_cast<int32_t>(buf.size() - sizeof(EncodedFrame));
        ASSERT_EQ(force ? h264enc_encode_I_frame(enc, &in, o) : h264enc_encode_frame(enc, &in, o), 0);
        out.write(reinterpret_cast<const char *>(ENCODED_FRAME_DATA(o)), o->length);
    }
}

// ffmpeg's tools are the host's: the simulator preloaded into the test (the
// camera's build on the arm lane) is not theirs.
testsupport::SpawnOptions hostTool()
{
    testsupport::SpawnOptions o;
    o.env["LD_PRELOAD"] = "";
    return o;
}

double psnr(const std::string &h264, const std::string &raw)
{
    // The first input is the stream to be decoded, the second the raw source, for which size and
    // pixel format have to be stated because the file has no header. The full-range format keeps
    // the two comparable.
    testsupport::RunResult r = testsupport::run(
        {"ffmpeg",   "-hide_banner", "-nostats", "-f", "h264", "-i",     h264,   "-f", "rawvideo", "-pix_fmt",
         "yuvj420p", "-s",           "640x480",  "-i", raw,    "-lavfi", "psnr", "-f", "null",     "-"},
        60, hostTool());
    const size_t at = r.out.find("average:");
    // The number starts right after the 8 characters of the label. If the label is absent, as when
    // ffmpeg fails, the result is 0, which misses the lower limits the tests set.
    return at == std::string::npos ? 0 : atof(r.out.c_str() + at + 8);
}

TEST_F(H264Enc, StreamDecodesWithFfmpeg)
{
    H264Encoder *enc = h264enc_open(&params_);
    ASSERT_NE(enc, nullptr);
    const std::string h264 = camPath("/tmp/clip.h264"), raw = camPath("/tmp/clip.yuv");
    encodeClip(enc, capture_, 300, {45, 200}, h264, raw);
    h264enc_close(enc);

    testsupport::RunResult probe = testsupport::run(
        {"ffprobe", "-v", "error", "-f", "h264", "-count_frames", "-show_entries",
         "stream=width,height,nb_read_frames,r_frame_rate,color_range", "-of", "default=nw=1", h264},
        60, hostTool());
    EXPECT_EQ(probe.out, "width=640\nheight=480\ncolor_range=pc\nr_frame_rate=25/1\nnb_read_frames=300\n");
    testsupport::RunResult frames = testsupport::run(
        {"ffprobe", "-v", "error", "-f", "h264", "-show_entries", "frame=pict_type", "-of", "csv=p=0", h264}, 60,
        hostTool());
    // ffprobe prints one line per frame, so the line number is the frame number.
    std::vector<int> intra;
    std::istringstream lines(frames.out);
    int n = 0;
    for (std::string line; std::getline(lines, line); n++)
        if (line.rfind("I", 0) == 0)
            intra.push_back(n);
    // The GOP restarts at each forced I frame.
    EXPECT_EQ(intra, (std::vector<int>{0, 30, 45, 75, 105, 135, 165, 195, 200, 230, 260, 290}));
    EXPECT_GT(psnr(h264, raw), 30.0);
}

// The QP of every slice as ffmpeg reads the stream's headers: the PPS's
// initial QP plus each slice's delta.
std::vector<int> sliceQPs(const std::string &h264)
{
    // The stream is copied, not decoded, and the filter prints each header field as a line ending
    // in an equals sign and its value.
    testsupport::RunResult r = testsupport::run({"ffmpeg", "-hide_banner", "-nostats", "-f", "h264", "-i", h264, "-c",
                                                 "copy", "-bsf:v", "trace_headers", "-f", "null", "-"},
                                                60, hostTool());
    std::vector<int> qps;
    // A slice states only its difference from the picture parameter set, so the last initial QP
    // seen has to be kept. A set with 4 gives 30, and a slice delta of -2 then gives 28.
    int initial = 26;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        // The last equals sign is taken, so the value is whatever ends the line. Lines without one
        // are other output and are skipped.
        const size_t eq = line.rfind(" = ");
        if (eq == std::string::npos)
            continue;
        const int value = atoi(line.c_str() + eq + 3);
        if (line.find(" pic_init_qp_minus26 ") != std::string::npos)
            initial = 26 + value;
        else if (line.find(" slice_qp_delta ") != std::string::npos)
            qps.push_back(initial + value);
    }
    return qps;
}

// Each frame is coded at exactly the QP asked for, over the whole range, on
// I and P frames alike, and the driver reports that QP back.
TEST_F(H264Enc, EachFrameIsCodedAtTheRequestedQP)
{
    // The list includes both ends of the accepted range, 1 and 51.
    for (int qp : {1, 2, 10, 20, 26, 33, 40, 50, 51}) {
        SCOPED_TRACE("QP " + std::to_string(qp));
        // Without this the log would still hold the earlier rounds, and the second round would
        // find eight reported QPs instead of four.
        unlink(log_.c_str());
        params_.initialQP = qp;
        H264Encoder *enc = h264enc_open(&params_);
        ASSERT_NE(enc, nullptr);
        const std::string h264 = camPath("/tmp/qp.h264"), raw = camPath("/tmp/qp.yuv");
        // Forcing frame 2 gives the types I, P, I, P, so both kinds are covered twice.
        encodeClip(enc, capture_, 4, {2}, h264, raw);
        EXPECT_EQ(enc->currentQP, qp);
        h264enc_close(enc);
        // Two independent witnesses are compared with the request: the headers in the stream
        // itself, and below the QP the driver logged. Four entries also mean one slice per frame.
        EXPECT_EQ(sliceQPs(h264), std::vector<int>(4, qp));
        const std::vector<SimEntry> log = encoderLog();
        const std::vector<std::string> calls = simCalls(log);
        std::vector<std::string> reported;
        for (size_t i = 0; i < log.size(); i++)
            if (calls[i] == "FAVC_IOCTL_ENCODE_FRAME")
                reported.push_back(log[i].at("qp_used"));
        EXPECT_EQ(reported, std::vector<std::string>(4, std::to_string(qp)));
    }
}

// The fixed QP has to reach the picture and not just the headers, so the same kind of clip is
// coded at 20 and at 40 and compared in size and in PSNR.
TEST_F(H264Enc, LowerQPIsBiggerAndSharper)
{
    struct Result {
        long bytes;
        double psnr;
    };
    Result results[2];
    const int qps[2] = {20, 40};
    for (int k = 0; k < 2; k++) {
        params_.initialQP = qps[k];
        H264Encoder *enc = h264enc_open(&params_);
        ASSERT_NE(enc, nullptr);
        const std::string h264 = camPath("/tmp/qp.h264"), raw = camPath("/tmp/qp.yuv");
        encodeClip(enc, capture_, 30, {}, h264, raw);
        // Read while the encoder is still open; the PSNR needs only the files and can wait until
        // after the close.
        results[k].bytes = enc->bytesDelivered;
        h264enc_close(enc);
        results[k].psnr = psnr(h264, raw);
    }
    // In whole numbers this asks for over a quarter more: if QP 40 gives 40000 bytes, QP 20 has to
    // exceed 50000.
    EXPECT_GT(results[0].bytes, results[1].bytes * 5 / 4);
    EXPECT_GT(results[0].psnr, results[1].psnr + 3) << results[0].psnr << " " << results[1].psnr;
}

}  // namespace

namespace {

// Totals over the counted detection runs: the alarms of each window, and the highest percentage
// seen in window 1.
struct MotionRuns {
    int runs = 0;
    int alarms[3] = {0, 0, 0};
    int maxPercent1 = 0;
};

// The first warmUp frames are encoded like the rest, so the detector's state moves on, but their
// runs are left out of the totals.
MotionRuns motionOver(H264Encoder *enc, V4L1Device *capture, int frames, int warmUp)
{
    MotionRuns r;
    std::vector<uint8_t> buf(sizeof(EncodedFrame) + H264ENC_DATA_BOUND(kWidth, kHeight));
    EncodedFrame *o = reinterpret_cast<EncodedFrame *>(buf.data());
    for (int i = 0; i < frames; i++) {
        CaptureFrame in;
        EXPECT_EQ(v4l1_grab_frame(capture, &in), 0);
        o->capacity = static_cast<int32_t>(buf.size() - sizeof(EncodedFrame));
        // The encoder only ever sets alarm bits, so a bit left from an earlier run would be
        // counted again in each later one.
        o->alarmBits = 0;  // the caller clears them
        EXPECT_EQ(h264enc_encode_frame(enc, &in, o), 0);
        if (!o->motionValid || i < warmUp)
            continue;
        r.runs++;
        for (int w = 0; w < 3; w++)
            r.alarms[w] += (o->alarmBits >> w) & 1;
        if (o->percent[1] > r.maxPercent1)
            r.maxPercent1 = o->percent[1];
    }
    return r;
}

}  // namespace

// A textured block moving inside window 1 of a still background.
TEST_F(H264Enc, MotionInOneWindowAlarmsThatWindowOnly)
{
    // Window 1 spans columns 14 to 25, which is pixels 224 to 415 across.
    recapture("block", "240,96,160,224");
    ASSERT_NE(capture_, nullptr);
    threeWindows(params_.motion);
    H264Encoder *enc = h264enc_open(&params_);
    ASSERT_NE(enc, nullptr);
    const MotionRuns r = motionOver(enc, capture_, 200, 40);
    h264enc_close(enc);
    ASSERT_GT(r.runs, 20);
    EXPECT_GE(r.alarms[1], r.runs * 8 / 10);
    EXPECT_EQ(r.alarms[0], 0);
    EXPECT_EQ(r.alarms[2], 0);
    EXPECT_GT(r.maxPercent1, 0);
    // The percentage is a whole-number division by 348, so staying under 10 allows at most 34
    // active macroblocks, and being above 0 needs at least 4.
    EXPECT_LT(r.maxPercent1, 10);  // a 32x32 block: a few macroblocks of 348

    // The same background without the block raises nothing.
    unsetenv("VENCSIM_BLOCK_RECT");
    // The second encoder starts with fresh state and no warm-up is skipped, so even its first runs
    // have to be quiet. The check on the number of runs keeps the zero from being empty.
    enc = h264enc_open(&params_);
    ASSERT_NE(enc, nullptr);
    const MotionRuns still = motionOver(enc, capture_, 120, 0);
    h264enc_close(enc);
    EXPECT_GT(still.runs, 10);
    EXPECT_EQ(still.alarms[0] + still.alarms[1] + still.alarms[2], 0);
}

// Which frames run the detection: every interval-th successful P frame,
// counted over I frames chosen by the GOP (the run then waits for the next
// multiple) but not over forced ones; an interval of 0 never runs.  A
// failed macroblock read is only reported: the run goes on.
TEST_F(H264Enc, MotionRunsEveryIntervalthPFrame)
{
    struct Case {
        const char *name;
        int gop, enable, interval;
        std::vector<int> forced;
        std::vector<int> runs;
        const char *fail = nullptr;
    };
    const Case cases[] = {
        {"I frame at the fifth frame", 4, 1, 5, {}, {9, 14}},
        {"forced I frames are not counted", 30, 1, 5, {2}, {5, 10}},
        {"every P frame", 4, 1, 1, {}, {1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14}},
        {"interval 0", 30, 1, 0, {}, {}},
        {"negative interval", 30, 1, -5, {}, {}},
        {"disabled", 30, 0, 1, {}, {}},
        {"macroblock read fails", 30, 1, 5, {}, {4, 9, 14}, "FAVC_IOCTL_GET_SYSINFO:EIO"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The environment outlives a row, so the failure has to be set or removed each time. It
        // must be in place before the open.
        if (c.fail)
            setenv("VENCSIM_FAIL", c.fail, 1);
        else
            unsetenv("VENCSIM_FAIL");
        ::testing::internal::CaptureStderr();
        // The helper also sets enable and interval, so it has to come before the row's own values.
        threeWindows(params_.motion);
        params_.gop = c.gop;
        params_.motion.enable = c.enable;
        params_.motion.interval = c.interval;
        H264Encoder *enc = h264enc_open(&params_);
        ASSERT_NE(enc, nullptr);
        std::vector<int> runs;
        for (int i = 0; i < 15; i++) {
            CaptureFrame in = grab();
            frame()->capacity = static_cast<int32_t>(out_.size() - sizeof(EncodedFrame));
            frame()->motionValid = 0;
            const bool force = std::find(c.forced.begin(), c.forced.end(), i) != c.forced.end();
            ASSERT_EQ(force ? h264enc_encode_I_frame(enc, &in, frame()) : h264enc_encode_frame(enc, &in, frame()), 0);
            if (frame()->motionValid)
                runs.push_back(i);
        }
        h264enc_close(enc);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(runs, c.runs);
        if (c.fail) {
            // One message for each expected run, three in this row, while the encode calls
            // themselves still return 0.
            std::string expected;
            for (size_t k = 0; k < c.runs.size(); k++)
                expected += "FAVC_IOCTL_GET_SYSINFO\n: Input/output error\n";
            EXPECT_EQ(err, expected);
        }
    }
}

// Windows of area 0 or less report 0 percent (the area is the divisor) yet
// still alarm on their count; three windows on one rectangle around the
// moving block see the same count.
TEST_F(H264Enc, WindowWithoutAreaReportsZeroPercent)
{
    recapture("block", "240,96,160,224");
    ASSERT_NE(capture_, nullptr);
    threeWindows(params_.motion);
    // Only the last window has its true area of 348; it serves as the reference for the other two.
    const int32_t areas[MD_WINDOWS] = {0, -3, 12 * 29};
    // The rows and the threshold stay as the helper set them, so the three windows differ in
    // nothing but the area.
    for (int w = 0; w < MD_WINDOWS; w++) {
        params_.motion.window[MD_WIN_FIRST_COLUMN][w] = 14;
        params_.motion.window[MD_WIN_COLUMN_END][w] = 26;
        params_.motion.window[MD_WIN_AREA][w] = areas[w];
    }
    H264Encoder *enc = h264enc_open(&params_);
    ASSERT_NE(enc, nullptr);
    int alarmed = 0;
    for (int i = 0; i < 120; i++) {
        CaptureFrame in = grab();
        frame()->capacity = static_cast<int32_t>(out_.size() - sizeof(EncodedFrame));
        frame()->alarmBits = 0;
        // A nonzero fill, so that a percentage the encoder skipped would not pass for the expected
        // 0.
        memset(frame()->percent, 0xEE, sizeof frame()->percent);
        ASSERT_EQ(h264enc_encode_frame(enc, &in, frame()), 0);
        if (!frame()->motionValid || i < 40)
            continue;
        // The rectangles are identical, so window 2's count stands for all three. A count of 7
        // gives 700 / 348, which is 2 percent.
        const uint32_t count = enc->mdRes.count[2];
        EXPECT_EQ(frame()->percent[0], 0) << "count " << count;
        EXPECT_EQ(frame()->percent[1], 0) << "count " << count;
        EXPECT_EQ(frame()->percent[2], count * 100 / (12 * 29));
        if (count > 2) {
            // All three low bits, one per window: the alarm compares the count with the threshold
            // and does not depend on the area.
            EXPECT_EQ(frame()->alarmBits, 7u);
            alarmed++;
        }
    }
    h264enc_close(enc);
    // Frames 40 to 119 hold 16 runs; more than five have to exceed the threshold, or the alarm
    // check above would hardly have been exercised.
    EXPECT_GT(alarmed, 5);
}

TEST_F(H264Enc, BitRateUpdateStoresOnlyAnAcceptedRate)
{
    params_.bitrate = 512000;
    H264Encoder *enc = h264enc_open(&params_);
    ASSERT_NE(enc, nullptr);
    ::testing::internal::CaptureStdout();
    // A rate of 0 is refused with a message on stdout, not stderr, and the caller's parameters
    // keep the old rate.
    EXPECT_EQ(h264enc_bitrate_update(enc, &params_, 0), -1);
    EXPECT_NE(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(params_.bitrate, 512000);
    EXPECT_EQ(h264enc_bitrate_update(enc, &params_, 2000000), 0);
    EXPECT_EQ(params_.bitrate, 2000000);
    // An accepted rate has to reach two places: the caller's parameters and the encoder's own rate
    // control target.
    EXPECT_EQ(enc->rc.target.rate, 2000000u);
    h264enc_close(enc);

    // Opened on a fixed QP: the update never switches rate control on.
    params_.bitrate = 0;
    enc = h264enc_open(&params_);
    ASSERT_NE(enc, nullptr);
    // The update is accepted and returns 0 even though the encoder runs on a fixed QP, so only the
    // QP of the following frames shows that rate control stayed off.
    EXPECT_EQ(h264enc_bitrate_update(enc, &params_, 1000000), 0);
    for (int i = 0; i < 10; i++) {
        CaptureFrame in = grab();
        frame()->capacity = static_cast<int32_t>(out_.size() - sizeof(EncodedFrame));
        ASSERT_EQ(h264enc_encode_frame(enc, &in, frame()), 0);
        EXPECT_EQ(enc->currentQP, 30);
    }
    h264enc_close(enc);
}

// Rate control on the moving pattern: the last 8 s of each phase within 10%
// of the target, QP steps of at most one, and a mid-run update settling on
// its new target.  The QP rises only on frames over their budget, so P
// frames settle just under it and each I frame (up to eight P frames here)
// is overspent: a 4-s GOP keeps that within the tolerance (a 1.2-s GOP
// overshoots 512 kbit/s by about 14%).
TEST_F(H264Enc, RateControlHoldsTheTargetAndFollowsAnUpdate)
{
    setenv("VENCSIM_PATTERN", "noisy", 1);
    params_.gop = 100;
    params_.bitrate = 512000;
    params_.minQP = 1;
    params_.maxQP = 51;
    params_.initialQP = 26;
    H264Encoder *enc = h264enc_open(&params_);
    ASSERT_NE(enc, nullptr);
    const int fps = 25, phase = 16 * fps, counted = 8 * fps;
    int qp = enc->currentQP;
    for (int target : {512000, 2000000}) {
        SCOPED_TRACE(target);
        // The first target is the rate the encoder was opened with, so only the second phase makes
        // an update, on the running encoder.
        if (target != params_.bitrate) {
            ASSERT_EQ(h264enc_bitrate_update(enc, &params_, target), 0);
        }
        double bytes = 0;
        for (int i = 0; i < phase; i++) {
            CaptureFrame in = grab();
            frame()->capacity = static_cast<int32_t>(out_.size() - sizeof(EncodedFrame));
            ASSERT_EQ(h264enc_encode_frame(enc, &in, frame()), 0);
            // The previous QP is carried over from one phase to the next, so the limit of one step
            // also holds right after the update.
            ASSERT_LE(std::abs(enc->currentQP - qp), 1) << "frame " << i;
            qp = enc->currentQP;
            if (i >= phase - counted)
                bytes += frame()->length;
        }
        // Over 200 frames at 25 fps the factors cancel, since 8 * 25 / 200 is 1: a total of 512000
        // bytes in 8 s is 512000 bit/s.
        const double rate = bytes * 8 * fps / counted;
        EXPECT_NEAR(rate / target, 1.0, 0.10) << rate << " bit/s at QP " << qp;
    }
    h264enc_close(enc);
}

// The encoder reads its planes where the capture buffer holds them, in that
// buffer's layout; planes anywhere else are refused.
TEST_F(H264Enc, PlanesOutsideACaptureBufferAreRefused)
{
    H264Encoder *enc = h264enc_open(&params_);
    ASSERT_NE(enc, nullptr);
    CaptureFrame in = grab();
    std::vector<uint8_t> copy(in.y, in.y + kWidth * kHeight * 3 / 2);
    // The planes have the right 4:2:0 spacing, with U at 307200 and V at 384000, so the only thing
    // wrong with this frame is the memory it lies in.
    CaptureFrame heap = {copy.data(), copy.data() + kWidth * kHeight, copy.data() + kWidth * kHeight * 5 / 4, {0, 0}};
    // The opposite case: the right buffer, but U moved by 16 bytes, so the layout no longer fits.
    CaptureFrame shifted = in;
    shifted.u += 16;
    for (CaptureFrame *f : {&heap, &shifted}) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(h264enc_encode_frame(enc, f, frame()), -1);
        ::testing::internal::GetCapturedStderr();
        const SimEntry e = encoderLog().back();
        // Unlike null arguments, these frames do reach the driver, which logs them as misplaced
        // and answers EINVAL.
        EXPECT_EQ(e.at("req"), "FAVC_IOCTL_ENCODE_FRAME");
        EXPECT_EQ(e.at("misplaced"), "1");
        EXPECT_EQ(e.at("errno"), std::to_string(EINVAL));
    }
    // The untouched frame still encodes, so the two refusals have not spoiled the encoder.
    EXPECT_EQ(h264enc_encode_frame(enc, &in, frame()), 0);
    h264enc_close(enc);
}

namespace {

size_t tiledLuma(int x, int y)
{
    // Macroblocks are stored one after another, 256 bytes each, with 16 rows of 16 inside. So (0,
    // 1) is at 16, (16, 0) at 256, and the last pixel (639, 479) at 1199 * 256 + 255 = 307199, the
    // last luma byte.
    return static_cast<size_t>((((y / 16) * (kWidth / 16) + x / 16) * 16 + y % 16) * 16 + x % 16);
}

// The still checker of the block pattern, planar.
std::vector<uint8_t> checker()
{
    // The whole picture starts at 128 and the loop overwrites luma only, so both chroma planes
    // stay neutral grey.
    std::vector<uint8_t> p(kWidth * kHeight * 3 / 2, 128);
    // Cells of 8 by 8 pixels alternate between 60 and 100: (0, 0) is 60, (8, 0) is 100 and (8, 8)
    // is 60 again.
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            p[y * kWidth + x] = static_cast<uint8_t>(60 + (((x >> 3) + (y >> 3)) & 1) * 40);
    return p;
}

}  // namespace

TEST_F(H264Enc, TiledCaptureIsEncodedAsThePicture)
{
    recapture("block", nullptr, 1);  // grab type 1: tiled
    ASSERT_NE(capture_, nullptr);
    CaptureFrame in = grab();
    const std::vector<uint8_t> planar = checker();
    // The points 15 and 16 sit on either side of a macroblock border, where the tiled position
    // jumps from 15 to 256, and (639, 479) is the far corner.
    const int points[][2] = {{0, 0}, {15, 0}, {16, 0}, {0, 1}, {8, 8}, {639, 479}, {333, 222}};
    for (const auto &pt : points)
        EXPECT_EQ(in.y[tiledLuma(pt[0], pt[1])], planar[pt[1] * kWidth + pt[0]]) << pt[0] << "," << pt[1];

    H264Encoder *enc = h264enc_open(&params_);
    ASSERT_NE(enc, nullptr);
    const std::string h264 = camPath("/tmp/tiled.h264"), raw = camPath("/tmp/tiled.yuv");
    {
        // The block closes both files before ffmpeg reads them; otherwise their last bytes could
        // still be in the stream buffers.
        std::ofstream out(h264, std::ios::binary), src(raw, std::ios::binary);
        for (int i = 0; i < 10; i++) {
            CaptureFrame f = grab();
            frame()->capacity = static_cast<int32_t>(out_.size() - sizeof(EncodedFrame));
            ASSERT_EQ(h264enc_encode_frame(enc, &f, frame()), 0);
            out.write(reinterpret_cast<const char *>(ENCODED_FRAME_DATA(frame())), frame()->length);
            // The reference is the computed planar picture, because the captured bytes are in
            // tiled order. A wrong reading of the tiles by the encoder would therefore show as a
            // low PSNR.
            src.write(reinterpret_cast<const char *>(planar.data()), static_cast<std::streamsize>(planar.size()));
        }
    }
    h264enc_close(enc);
    EXPECT_EQ(encoderLog().back().at("call"), "close");
    EXPECT_GT(psnr(h264, raw), 35.0);
}
