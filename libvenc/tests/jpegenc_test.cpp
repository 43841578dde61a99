// The JPEG encoder wrapper on the simulated /dev/mjenc (real JPEG from
// libjpeg-turbo) and the simulated capture: the tables a quality gives,
// the driver records, failures, truncation, and the files checked by
// ffmpeg.
#include "test_support.h"
#include "encoder_fixture.h"

#include "cam_path.h"
#include "v4l1_driver.h"
#include "venc.h"
#include "venc_jpegenc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Fixture for the wrapper's tests: SetUp starts the simulator log, fills params_ with defaults and
// opens a capture. A test then opens an encoder from params_, encodes a grabbed frame into
// frame(), and reads the driver calls back through encoderLog().
class JpegEnc : public EncoderFixture {
protected:
    JpegEnc() : EncoderFixture("/dev/mjenc") {}
    void SetUp() override
    {
        log_ = startSimLog();
        // The 3 and 7 come back in the driver's create record as b24 and w8, and the last 1 as the
        // format of the encode records, so a mixed-up field order shows in the log.
        params_ = {kWidth, kHeight, 50, 0, 3, 7, 1};
        openCapture();
        ASSERT_NE(capture_, nullptr);
        // One allocation holds the EncodedFrame header and the JPEG bytes behind it. The capacity
        // set below must match the 512000 bytes reserved here, as it is the encoder's limit for
        // writing.
        out_.resize(sizeof(EncodedFrame) + 512000);
        frame()->capacity = 512000;
    }
    EncodedFrame *frame() { return reinterpret_cast<EncodedFrame *>(out_.data()); }
    const uint8_t *data() { return ENCODED_FRAME_DATA(frame()); }
    // Returns the 128 table bytes an encoder opened with this quality reports. It changes a copy
    // of params_, so the quality tried here does not carry over into later opens.
    std::vector<uint8_t> tables(int quality)
    {
        JPEGEncParams p = params_;
        p.quality = quality;
        JPEGEncoder *enc = jpegenc_open(&p);
        EXPECT_NE(enc, nullptr);
        std::vector<uint8_t> t(128);
        uint16_t length = 0;
        EXPECT_EQ(jpegenc_get_qt_tables(enc, t.data(), 128, &length), 0);
        // Two tables of 64 bytes each, luminance first and chrominance from byte 64.
        EXPECT_EQ(length, 128);
        jpegenc_close(enc);
        return t;
    }

    JPEGEncParams params_;
};

TEST_F(JpegEnc, QualityScalesTheStandardTablesInZigzagOrder)
{
    const std::vector<uint8_t> q50 = tables(50);
    // The luminance table in zigzag order, and the chrominance one's start.
    EXPECT_EQ(std::vector<uint8_t>(q50.begin(), q50.begin() + 6), (std::vector<uint8_t>{16, 11, 12, 14, 12, 10}));
    EXPECT_EQ(q50[63], 99);
    EXPECT_EQ(std::vector<uint8_t>(q50.begin() + 64, q50.begin() + 69), (std::vector<uint8_t>{17, 18, 18, 24, 21}));
    const std::vector<uint8_t> q75 = tables(75);
    // Quality 75 gives the scale 200 - 2 * 75 = 50 percent, rounded: the first entry 16 becomes
    // (16 * 50 + 50) / 100 = 8.
    for (int k = 0; k < 128; k++)
        EXPECT_EQ(q75[k], (q50[k] * 50 + 50) / 100) << k;
    const std::vector<uint8_t> q99 = tables(99);
    // At scale 2 the entry 16 comes out as (32 + 50) / 100 = 0. A JPEG quantizer step may not be
    // zero, so it is raised to 1, while the 99 becomes 248 / 100 = 2.
    for (int k = 0; k < 128; k++)
        EXPECT_EQ(q99[k], std::max(1, (q50[k] * 2 + 50) / 100)) << k;
    // Out-of-range qualities clamp: 0 and 1 (scale 5000: all 255), 100 as 99.
    EXPECT_EQ(tables(0), std::vector<uint8_t>(128, 255));
    // Even the smallest entry checked above, 10, scales to 500 here and is capped at 255, the most
    // a table byte holds.
    EXPECT_EQ(tables(1), std::vector<uint8_t>(128, 255));
    EXPECT_EQ(tables(100), tables(99));
    EXPECT_EQ(tables(-5), tables(1));
}

TEST_F(JpegEnc, TablesNeedRoomForBoth)
{
    JPEGEncoder *enc = jpegenc_open(&params_);
    ASSERT_NE(enc, nullptr);
    // Two bytes more than the tables need; the 0xEE fill shows up a write past 128.
    std::vector<uint8_t> dst(130, 0xEE);
    uint16_t length = 7;
    ::testing::internal::CaptureStderr();
    // One byte short of both tables. The call must refuse as a whole: neither the buffer nor the
    // preset length of 7 changes, so there is no partial copy of the luminance table.
    EXPECT_EQ(jpegenc_get_qt_tables(enc, dst.data(), 127, &length), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Fatal: table size too small\n");
    EXPECT_EQ(length, 7);
    EXPECT_EQ(dst, std::vector<uint8_t>(130, 0xEE));
    EXPECT_EQ(jpegenc_get_qt_tables(enc, dst.data(), 128, &length), 0);
    EXPECT_EQ(length, 128);
    EXPECT_EQ(dst[128], 0xEE);
    EXPECT_EQ(dst[129], 0xEE);
    jpegenc_close(enc);
}

TEST_F(JpegEnc, DriverGetsTheRecordsAndTheUnclampedQuality)
{
    // Above the range that the table calculation clamps to. The encode records further down must
    // still carry 120 as given.
    params_.quality = 120;
    JPEGEncoder *enc = jpegenc_open(&params_);
    ASSERT_NE(enc, nullptr);
    // Values the encoder has no reason to produce itself. They must survive both encodes, since
    // these header fields belong to the caller.
    frame()->frameType = 77;
    frame()->motionValid = 5;
    frame()->alarmBits = 6;
    frame()->percent[0] = 9;
    CaptureFrame in = grab();
    ASSERT_EQ(jpegenc_encode_frame(enc, &in, frame()), 0);
    // Switches the picture format for the frames that follow on the open encoder; the expected
    // call list has no second create between the two encodes.
    EXPECT_EQ(jpegenc_change_JPGPIC(enc, 0), 0);
    ASSERT_EQ(jpegenc_encode_frame(enc, &in, frame()), 0);
    EXPECT_EQ(frame()->frameType, 77);
    EXPECT_EQ(frame()->motionValid, 5);
    EXPECT_EQ(frame()->alarmBits, 6u);
    EXPECT_EQ(frame()->percent[0], 9);
    EXPECT_EQ(enc->framesEncoded, 2u);
    EXPECT_EQ(jpegenc_close(enc), 0);
    // Closing a null encoder succeeds and does nothing: the log below holds a single close.
    EXPECT_EQ(jpegenc_close(nullptr), 0);

    const std::vector<SimEntry> log = encoderLog();
    EXPECT_EQ(simCalls(log),
              (std::vector<std::string>{"open", "FMJPEG_IOCTL_ENCODE_CREATE", "FMJPEG_IOCTL_ENCODE_CURR_QTBL",
                                        "FMJPEG_IOCTL_ENCODE_ONE", "FMJPEG_IOCTL_ENCODE_ONE", "close"}));
    // Stops here on a short log, because the checks below index entries up to 4.
    ASSERT_EQ(log.size(), 6u);
    // The create record as the driver receives it, field by field. The picture size appears twice,
    // in width and height and again in w36 and w40.
    const std::pair<const char *, const char *> create[] = {
        {"w0", "0x30021"}, {"w4", "0"},  {"w8", "7"},  {"w12", "0"},   {"width", "640"}, {"height", "480"},
        {"b24", "3"},      {"w28", "0"}, {"w32", "0"}, {"w36", "640"}, {"w40", "480"}};
    for (const auto &f : create)
        EXPECT_EQ(log[1].at(f.first), f.second) << f.first;
    // Entries 3 and 4 are the two encodes, after open, create and the table query.
    for (int i : {3, 4}) {
        EXPECT_EQ(log[i].at("quality"), "120");
        for (const char *w : {"w28", "w32", "w36", "w40"})
            EXPECT_EQ(log[i].at(w), "-1") << w;
    }
    EXPECT_EQ(log[3].at("format"), "1");
    EXPECT_EQ(log[4].at("format"), "0");
}

// Each row gives the call made to fail with its errno, the message expected and the calls logged.
// Once open has succeeded, every later failure must end in close, or the device would stay held.
TEST_F(JpegEnc, FailedOpenStepsReleaseTheDevice)
{
    expectOpenFailures(
        {
            {"open:ENODEV", "/dev/mjenc: No such device\n", {"open"}},
            {"FMJPEG_IOCTL_ENCODE_CREATE:EIO",
             "ioctl - FMJPEG_IOCTL_ENCODE_CREATE: Input/output error\n",
             {"open", "FMJPEG_IOCTL_ENCODE_CREATE", "close"}},
            {"FMJPEG_IOCTL_ENCODE_CURR_QTBL:EINVAL",
             "ioctl - FMJPEG_IOCTL_ENCODE_CURR_QTBL: Invalid argument\n",
             {"open", "FMJPEG_IOCTL_ENCODE_CREATE", "FMJPEG_IOCTL_ENCODE_CURR_QTBL", "close"}},
        },
        [&] { return jpegenc_open(&params_); });
    // Sizes the encoder cannot take never reach the device.
    unsetenv("VENCSIM_FAIL");
    // Drops the entries of the failed opens above, so that an empty log at the end proves the size
    // checks ran before any device call.
    unlink(log_.c_str());
    // Too narrow, too wide, and a width that overflows: 0x40000000 times the height 480 wraps to 0
    // in 32 bits, so a check of the product alone would let it through.
    for (int w : {8, 4096, 0x40000000}) {
        JPEGEncParams p = params_;
        p.width = w;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(jpegenc_open(&p), nullptr);
        EXPECT_NE(::testing::internal::GetCapturedStderr(), "");
    }
    EXPECT_TRUE(encoderLog().empty());
}

TEST_F(JpegEnc, FailedEncodeChangesNoCounter)
{
    JPEGEncoder *enc = jpegenc_open(&params_);
    ASSERT_NE(enc, nullptr);
    CaptureFrame in = grab();
    struct Case {
        const char *name;
        const char *rule;
        int format;
        const char *message;
    };
    const Case cases[] = {
        {"driver error", "FMJPEG_IOCTL_ENCODE_ONE:EIO", 1, "ioctl - FMJPEG_IOCTL_ENCODE_ONE: Input/output error\n"},
        {"format the device lacks", "", 5, "ioctl - FMJPEG_IOCTL_ENCODE_ONE: Invalid argument\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        setenv("VENCSIM_FAIL", c.rule, 1);
        jpegenc_change_JPGPIC(enc, c.format);
        // A marker value: a failed encode must leave the previous length in place, not zero it.
        frame()->length = 1234;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(jpegenc_encode_frame(enc, &in, frame()), -1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(frame()->length, 1234);
        EXPECT_EQ(enc->framesEncoded, 0u);
        EXPECT_EQ(enc->bytesDelivered, 0u);
    }
    unsetenv("VENCSIM_FAIL");
    // Bad arguments are refused with -1 as well: no encoder, no input frame, and an output frame
    // without capacity.
    EXPECT_EQ(jpegenc_encode_frame(nullptr, &in, frame()), -1);
    EXPECT_EQ(jpegenc_encode_frame(enc, nullptr, frame()), -1);
    frame()->capacity = 0;
    EXPECT_EQ(jpegenc_encode_frame(enc, &in, frame()), -1);
    jpegenc_close(enc);
}

TEST_F(JpegEnc, LongerJpegIsTruncatedToTheCapacity)
{
    JPEGEncoder *enc = jpegenc_open(&params_);
    ASSERT_NE(enc, nullptr);
    CaptureFrame in = grab();
    ASSERT_EQ(jpegenc_encode_frame(enc, &in, frame()), 0);
    // The first encode measures the full JPEG. The second codes the same captured frame, so its
    // length and leading bytes can be compared with this one.
    const int whole = frame()->length;
    const std::vector<uint8_t> full(data(), data() + whole);
    std::vector<uint8_t> small(sizeof(EncodedFrame) + whole, 0);  // no room beyond the capacity
    EncodedFrame *o = reinterpret_cast<EncodedFrame *>(small.data());
    o->capacity = whole - 100;
    ::testing::internal::CaptureStderr();
    // Unlike a driver error, -1 here still delivers a frame: the length is set, the bytes that fit
    // are copied and the counters advance.
    EXPECT_EQ(jpegenc_encode_frame(enc, &in, o), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "jpeg: frame " + std::to_string(whole) + " bytes 100 bytes truncated !\n");
    EXPECT_EQ(o->length, whole - 100);
    EXPECT_TRUE(std::equal(full.begin(), full.end() - 100, ENCODED_FRAME_DATA(o)));
    EXPECT_EQ(small.back(), 0);  // nothing written past the capacity
    EXPECT_EQ(enc->bytesTruncated, 100u);
    EXPECT_EQ(enc->framesEncoded, 2u);
    // Only bytes handed over count. With a JPEG of 20000 bytes that is 20000 + 19900 = 39900, and
    // the missing 100 go to bytesTruncated.
    EXPECT_EQ(enc->bytesDelivered, static_cast<uint32_t>(2 * whole - 100));
    jpegenc_close(enc);
}

// The tables of a JPEG file's DQT segments, 64 bytes each, by table id.
std::vector<uint8_t> fileTables(const std::vector<uint8_t> &jpeg)
{
    std::vector<uint8_t> t(128, 0);
    // Starts behind the two-byte SOI marker and steps from segment to segment up to SOS (0xDA),
    // after which entropy-coded data follows that has no length field to step by.
    for (size_t i = 2; i + 4 <= jpeg.size() && jpeg[i] == 0xFF && jpeg[i + 1] != 0xDA;) {
        const size_t len = static_cast<size_t>(jpeg[i + 2]) << 8 | jpeg[i + 3];
        // A DQT segment can hold several tables, each an id byte and 64 values. With both in one
        // segment the length is 2 + 2 * 65 = 132 and the inner loop runs twice. An id byte below 2
        // means 8-bit values for table 0 or 1.
        if (jpeg[i + 1] == 0xDB)
            for (size_t k = i + 4; k + 65 <= i + 2 + len && jpeg[k] < 2; k += 65)
                std::copy(&jpeg[k + 1], &jpeg[k + 65], t.begin() + 64 * jpeg[k]);
        // The length field counts its own two bytes but not the marker's two, hence the extra 2.
        i += 2 + len;
    }
    return t;
}

void writeFile(const std::string &path, const uint8_t *p, size_t n)
{
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // ffmpeg opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(p), static_cast<std::streamsize>(n));
}

// The fixed header form: SOS at 183, scan data from 197, no DHT.
void expectFixedHeaderForm(const std::vector<uint8_t> &jpeg)
{
    // Guards the fixed indexes below. A failed ASSERT leaves only this helper; the calling test
    // goes on.
    ASSERT_GT(jpeg.size(), 197u);
    // With three components the SOS segment takes 14 bytes, marker included, which puts the scan
    // data at 183 + 14 = 197.
    EXPECT_EQ(jpeg[183], 0xFF);
    EXPECT_EQ(jpeg[184], 0xDA);
    for (size_t i = 0; i + 1 < 197; i++)
        EXPECT_FALSE(jpeg[i] == 0xFF && jpeg[i + 1] == 0xC4) << "DHT at " << i;
}

double psnr(const std::string &jpeg, const std::string &raw)
{
    // The options before the second input describe the raw file, which has no header to tell its
    // size or pixel format.
    testsupport::RunResult r = testsupport::run(
        {"ffmpeg",   "-hide_banner", "-nostats", "-f", "mjpeg", "-i",     jpeg,   "-f", "rawvideo", "-pix_fmt",
         "yuvj420p", "-s",           "640x480",  "-i", raw,     "-lavfi", "psnr", "-f", "null",     "-"});
    const size_t at = r.out.find("average:");
    // Skips the 8 characters of "average:" and reads the number after it. Without that text the
    // result is 0, so a failed decode fails the callers' lower bounds.
    return at == std::string::npos ? 0 : atof(r.out.c_str() + at + 8);
}

TEST_F(JpegEnc, QualityLadderDecodesWithFfmpeg)
{
    // One grab serves all qualities, so sizes and PSNR values compare codings of the same picture.
    CaptureFrame in = grab();
    const std::string raw = camPath("/tmp/source.yuv");
    {
        // Writes the planes back to back as yuvj420p expects: 307200 bytes of luminance, then
        // 76800 for each chrominance plane. The inner scope closes the file before ffmpeg reads
        // it.
        std::ofstream f(raw, std::ios::binary);
        f.write(reinterpret_cast<const char *>(in.y), kWidth * kHeight);
        f.write(reinterpret_cast<const char *>(in.u), kWidth * kHeight / 4);
        f.write(reinterpret_cast<const char *>(in.v), kWidth * kHeight / 4);
    }
    int lastSize = 0;
    double lastPsnr = 0;
    for (int quality : {10, 25, 50, 75, 90}) {
        SCOPED_TRACE(quality);
        params_.quality = quality;
        JPEGEncoder *enc = jpegenc_open(&params_);
        ASSERT_NE(enc, nullptr);
        ASSERT_EQ(jpegenc_encode_frame(enc, &in, frame()), 0);
        const std::vector<uint8_t> jpeg(data(), data() + frame()->length);
        expectFixedHeaderForm(jpeg);
        std::vector<uint8_t> t(128);
        uint16_t length;
        ASSERT_EQ(jpegenc_get_qt_tables(enc, t.data(), 128, &length), 0);
        // The tables in the file must be the ones the encoder reports, or a receiver that rebuilds
        // the header from them would decode with wrong steps.
        EXPECT_EQ(fileTables(jpeg), t);
        jpegenc_close(enc);

        const std::string path = camPath("/tmp/q" + std::to_string(quality) + ".jpg");
        writeFile(path, jpeg.data(), jpeg.size());
        const double p = psnr(path, raw);
        // Each step up the ladder must cost more bytes and gain PSNR, so a quality that never
        // reached the coder fails at the second step.
        EXPECT_GT(static_cast<int>(jpeg.size()), lastSize);
        EXPECT_GT(p, lastPsnr);
        EXPECT_GT(p, 20.0);
        lastSize = static_cast<int>(jpeg.size());
        lastPsnr = p;
    }
}

// A capture in the macroblock-tiled layout (grab type 1) is coded as the
// picture it holds, in the same fixed header form as a planar one.
TEST_F(JpegEnc, TiledCaptureIsCodedAsThePictureInTheFixedHeaderForm)
{
    // The fixture's capture has the default layout; it is closed and replaced by one opened with
    // the tiled parameters.
    v4l1_close(capture_);
    setenv("VENCSIM_PATTERN", "block", 1);  // a still checkerboard, no block
    const V4L1Params cap = {kWidth, kHeight, VIDEO_PALETTE_YUV420P, 1, 1, 2};
    capture_ = v4l1_open_channel(0, &cap);
    ASSERT_NE(capture_, nullptr);
    // The same picture, planar: 8x8 squares of 60 and 100, grey chroma.
    std::vector<uint8_t> planar(kWidth * kHeight * 3 / 2, 128);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            planar[y * kWidth + x] = static_cast<uint8_t>(60 + (((x >> 3) + (y >> 3)) & 1) * 40);
    const std::string raw = camPath("/tmp/tiled.yuv");
    writeFile(raw, planar.data(), planar.size());

    CaptureFrame in = grab();
    unsetenv("VENCSIM_PATTERN");
    // Row 1 of the picture is the second row of the first 16x16 tile; a
    // planar reading of it would be row 0's pixels 16..31 of the next square.
    ASSERT_EQ(in.y[16 + 8], planar[kWidth + 8]);
    // Byte 648 lies in the third tile, which starts at 512: row 8, column 8 of that tile, so x =
    // 40, y = 8 in the picture. That square is 60, where the planar picture has 100 at this index.
    ASSERT_NE(in.y[kWidth + 8], planar[kWidth + 8]) << "the capture is not tiled";
    params_.quality = 75;
    JPEGEncoder *enc = jpegenc_open(&params_);
    ASSERT_NE(enc, nullptr);
    ASSERT_EQ(jpegenc_encode_frame(enc, &in, frame()), 0);
    jpegenc_close(enc);
    const std::vector<uint8_t> jpeg(data(), data() + frame()->length);
    expectFixedHeaderForm(jpeg);
    const std::string path = camPath("/tmp/tiled.jpg");
    writeFile(path, jpeg.data(), jpeg.size());
    // The squares line up with the 8x8 DCT blocks, so each block is flat and a correct coding
    // loses very little. Tiles read as rows would scramble the squares and fall far below this
    // limit.
    EXPECT_GT(psnr(path, raw), 35.0);
}

TEST_F(JpegEnc, BothSamplingsDecode)
{
    struct Case {
        int format;
        const char *pixFmt;
    };
    // Format 0 must come out as 4:2:2 and format 1 as 4:2:0, as ffprobe reads them from the file.
    for (const Case &c : {Case{0, "yuvj422p"}, Case{1, "yuvj420p"}}) {
        SCOPED_TRACE(c.format);
        params_.pictureFormat = c.format;
        JPEGEncoder *enc = jpegenc_open(&params_);
        ASSERT_NE(enc, nullptr);
        CaptureFrame in = grab();
        ASSERT_EQ(jpegenc_encode_frame(enc, &in, frame()), 0);
        jpegenc_close(enc);
        const std::string path = camPath("/tmp/sampling.jpg");
        writeFile(path, data(), static_cast<size_t>(frame()->length));
        testsupport::RunResult r = testsupport::run(
            {"ffprobe", "-v", "error", "-show_entries", "stream=width,height,pix_fmt", "-of", "csv=p=0", path});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, std::string("640,480,") + c.pixFmt + "\n");
    }
}

}  // namespace
