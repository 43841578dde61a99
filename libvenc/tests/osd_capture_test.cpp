// Drawing into frames captured from the simulated capture driver: a glyph
// drawn by textout into a packed 4:2:2 frame and by TextOut into a
// macroblock-tiled one, and an outline and a line drawn into a tiled frame
// that the simulated H.264 encoder codes and ffmpeg decodes.
#include "test_support.h"

#include "cam_path.h"
#include "v4l1_driver.h"
#include "venc.h"
#include "venc_h264enc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The glyph of 'A', row by row from the top.
const uint8_t kGlyphA[16] = {0x00, 0x38, 0x38, 0x44, 0x44, 0x44, 0x44, 0x7C,
                             0x7C, 0x44, 0x44, 0x44, 0x44, 0x44, 0x44, 0x00};

// Owns one open device for the length of a scope, so a test that stops at a failed ASSERT still
// closes it. A constructor cannot return a failure, so a failed open shows up as false from grab.
class Capture {
public:
    Capture(int w, int h, int palette, int grabType)
    {
        const V4L1Params p = {w, h, palette, grabType, 1, 2};
        dev_ = v4l1_open_channel(0, &p);
    }
    ~Capture() { v4l1_close(dev_); }
    bool grab(CaptureFrame &f) { return dev_ && v4l1_grab_frame(dev_, &f) == 0; }

private:
    V4L1Device *dev_ = nullptr;
};

TEST(CapturedFrames, PackedCaptureIsUYVYOfThePlanarPicture)
{
    const int w = 720, h = 576;
    std::vector<uint8_t> planar;
    {
        // The inner scope closes channel 0 before the packed capture opens it again, so the
        // picture has to be copied out first. The comparison needs both devices to deliver the
        // same first picture.
        Capture c(w, h, VIDEO_PALETTE_YUV422P, 0);
        CaptureFrame f;
        ASSERT_TRUE(c.grab(f));
        planar.assign(f.y, f.y + w * h * 2);
    }
    Capture c(w, h, VIDEO_PALETTE_YUV422, 0);
    CaptureFrame f;
    ASSERT_TRUE(c.grab(f));
    // Planar 4:2:2 is w * h luma bytes, then two half-size chroma planes: U starts at 414720 and V
    // at 622080.
    const uint8_t *u = planar.data() + w * h, *v = u + w * h / 2;
    for (int row = 0; row < h; row += 97)
        for (int p = 0; p < w / 2; p += 13) {
            // One 4-byte word carries two pixels, so a line is 360 words. Row 97, pair 13 is word
            // 34933, byte 139732.
            const uint8_t *q = f.y + (row * w / 2 + p) * 4;
            ASSERT_EQ(q[0], u[row * w / 2 + p]);
            ASSERT_EQ(q[1], planar[row * w + 2 * p]);
            ASSERT_EQ(q[2], v[row * w / 2 + p]);
            ASSERT_EQ(q[3], planar[row * w + 2 * p + 1]);
        }
}

TEST(CapturedFrames, GoldenGlyphByTextoutIntoAPackedFrame)
{
    const int w = 720, h = 576, x = 100, y = 50;
    const uint32_t colour = 0xD2109250u;
    Capture c(w, h, VIDEO_PALETTE_YUV422, 0);
    CaptureFrame f;
    ASSERT_TRUE(c.grab(f));
    uint32_t *words = reinterpret_cast<uint32_t *>(f.y);
    // textout draws in place, so the untouched words can only be checked against a copy taken
    // beforehand.
    const std::vector<uint32_t> before(words, words + w * h / 2);
    ASSERT_EQ(textout(words, x, y, "A", colour, 0), 0);
    int drawn = 0;
    for (int line = 0; line < h; line++)
        for (int wx = 0; wx < w / 2; wx++) {
            const int r = (line - y) / 2, b = wx - (x + 20) / 2;
            const bool set = line >= y && r < 16 && b >= 0 && b < 8 && (kGlyphA[r] & (0x80 >> b));
            const size_t i = static_cast<size_t>(line) * (w / 2) + wx;
            ASSERT_EQ(words[i], set ? colour : before[i]) << "line " << line << " word " << wx;
            drawn += set;
        }
    EXPECT_EQ(drawn, 2 * 36);  // 36 font pixels, each on two lines
}

TEST(CapturedFrames, GoldenGlyphByTextOutIntoATiledFrame)
{
    const int w = 320, h = 240, x = 40, y = 30;
    Capture c(w, h, VIDEO_PALETTE_YUV420P, 1);
    CaptureFrame f;
    ASSERT_TRUE(c.grab(f));
    const std::vector<uint8_t> luma(f.y, f.y + w * h), chroma(f.u, f.u + w * h / 2);
    // By the checks below, the colour word gives Y 0xEB, V 0x6C and U 0x2B.
    TextOut(x, y, w, h, "A", 0xEB6C9A2Bu, 0, {f.y, f.u, f.v, 0});
    // Neighbouring pixels share chroma bytes, so an unset pixel's chroma may rightly change. The
    // bytes touched are collected here and the rest compared after the loop.
    std::vector<bool> chromaMayChange(w * h / 2, false);
    for (int py = 0; py < h; py++)
        for (int px = 0; px < w; px++) {
            const int r = py - y, b = px - (x + 10);
            const bool set = r >= 0 && r < 16 && b >= 0 && b < 8 && (kGlyphA[r] & (0x80 >> b));
            // Macroblocks are stored whole, 256 luma bytes each, 20 to a row. Pixel (52, 31) is in
            // macroblock 23, row 15, column 4: byte 23 * 256 + 15 * 16 + 4 = 6132.
            const size_t i = (((py / 16) * (w / 16) + px / 16) * 16 + py % 16) * 16 + px % 16;
            ASSERT_EQ(f.y[i], set ? 0xEB : luma[i]) << px << "," << py;
            if (set) {
                // A chroma row holds 8 U bytes, then 8 V bytes. Halving the luma index lands in
                // the U half for even rows and the V half for odd ones, hence the step back: 6132
                // gives 3066, so U is at 3058 and V at 3066.
                const size_t ci = i / 2, uAt = (ci & 8) ? ci - 8 : ci;
                EXPECT_EQ(f.u[uAt], 0x2B);
                EXPECT_EQ(f.u[uAt + 8], 0x6C);
                chromaMayChange[uAt] = chromaMayChange[uAt + 8] = true;
            }
        }
    for (size_t i = 0; i < chroma.size(); i++)
        if (!chromaMayChange[i]) {
            ASSERT_EQ(f.u[i], chroma[i]) << "chroma byte " << i;
        }
}

// Decoded luma of a one-frame H.264 file.
std::vector<uint8_t> decodeLuma(const std::string &h264, const std::string &raw)
{
    testsupport::RunResult r = testsupport::run({"ffmpeg", "-nostdin", "-v", "error", "-f", "h264", "-i", h264, "-f",
                                                 "rawvideo", "-pix_fmt", "gray", "-y", raw});
    EXPECT_EQ(r.status, 0) << r.out;
    std::ifstream in(raw, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(CapturedFrames, OutlineAndLineSurviveTheEncoder)
{
    const int w = 640, h = 480;
    setenv("VENCSIM_PATTERN", "block", 1);  // a still checker of 60 and 100
    Capture c(w, h, VIDEO_PALETTE_YUV420P, 1);
    CaptureFrame f;
    ASSERT_TRUE(c.grab(f));
    unsetenv("VENCSIM_PATTERN");
    // These are the captured frame's own planes, so the drawing is already in f when it goes to
    // the encoder.
    struct IVAFrame planes = {f.y, f.u, f.v, 0};
    const int x0 = 101, y0 = 77, x1 = 333, y1 = 210;
    DrawRect(planes, x0, y0, x1, y1, w, h);
    // Luma 120 matches DrawRect's fixed colour, so one expected value serves both shapes.
    DrawLine(planes, 20, 400, 620, 300, w, h, 120, 128, 128);

    std::vector<uint8_t> map(((w + 15) / 16) * ((h + 15) / 16), 0);
    H264EncParams params;
    memset(&params, 0, sizeof params);
    params.width = w;
    params.height = h;
    params.fps = 25;
    // A low quantiser keeps coding loss small enough for the tolerances below.
    params.initialQP = 12;
    params.minQP = 10;
    params.maxQP = 51;
    params.gop = 30;
    params.motion.sensitivityMap = map.data();
    H264Encoder *enc = h264enc_open(&params);
    ASSERT_NE(enc, nullptr);
    std::vector<uint8_t> out(sizeof(EncodedFrame) + H264ENC_DATA_BOUND(w, h));
    EncodedFrame *o = reinterpret_cast<EncodedFrame *>(out.data());
    // The coded data follows the header in the same buffer, so the capacity leaves the header out.
    o->capacity = static_cast<int32_t>(out.size() - sizeof(EncodedFrame));
    ASSERT_EQ(h264enc_encode_I_frame(enc, &f, o), 0);
    h264enc_close(enc);
    const std::string h264 = camPath("/tmp/drawn.h264");
    // The temporary stream closes at the end of this statement, so the file is complete before
    // ffmpeg reads it.
    std::ofstream(h264, std::ios::binary).write(reinterpret_cast<const char *>(ENCODED_FRAME_DATA(o)), o->length);
    const std::vector<uint8_t> luma = decodeLuma(h264, camPath("/tmp/drawn.gray"));
    ASSERT_EQ(luma.size(), static_cast<size_t>(w * h));

    auto near = [&](int x, int y, int value, int tolerance) { return std::abs(luma[y * w + x] - value) <= tolerance; };
    int off = 0, points = 0;
    for (int x = x0; x <= x1; x++, points += 2)
        off += !near(x, y0, 120, 12) + !near(x, y1, 120, 12);
    for (int y = y0; y <= y1; y++, points += 2)
        off += !near(x0, y, 120, 12) + !near(x1, y, 120, 12);
    // Repeats DrawLine's truncation toward zero: at x = 27 the offset is -1.17, which gives y =
    // 399, not 398.
    for (int x = 20; x <= 620; x++, points++)
        off += !near(x, 400 + static_cast<int>((x - 20) * (-100.0f / 600.0f)), 120, 12);
    // 466 + 268 + 601 = 1335 points, corners counted twice, so up to 26 may miss.
    EXPECT_LE(off, points / 50) << off << " of " << points << " drawn pixels are off";

    // Away from the drawing the checker stands: 60 or 100 by its 8-pixel squares.
    int pattern = 0, wrong = 0;
    for (int y = 4; y < h - 4; y += 7)
        for (int x = 4; x < w - 4; x += 5) {
            // Skips a band around the outline, columns 98 to 105 at the left edge, where coding
            // can blur the checker.
            const bool nearRect = x > x0 - 4 && x < x1 + 4 && y > y0 - 4 && y < y1 + 4 &&
                                  !(x > x0 + 4 && x < x1 - 4 && y > y0 + 4 && y < y1 - 4);
            const bool nearLine = y > 290 && y < 410;
            // Pixels on the border of a square are skipped too, since the step between 60 and 100
            // can be smoothed there.
            if (nearRect || nearLine || x % 8 == 0 || x % 8 == 7 || y % 8 == 0 || y % 8 == 7)
                continue;
            pattern++;
            wrong += !near(x, y, ((x >> 3) + (y >> 3)) & 1 ? 100 : 60, 10);
        }
    EXPECT_LE(wrong, pattern / 100) << wrong << " of " << pattern;
}

}  // namespace
