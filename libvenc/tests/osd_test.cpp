// On-screen text and drawing on hand-made frames: the glyph lookup, the
// tiled layout's addressing, the outline and line rules, and that nothing
// is written outside the frame.
#include "venc.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

namespace {

TEST(CheckChar, TablesAndIndices)
{
    const struct {
        int c, table, index;
    } cases[] = {
        {'A', 1, 0},  {'Z', 1, 25}, {'a', 2, 0}, {'z', 2, 25}, {'0', 3, 0}, {'9', 3, 9},  {' ', 4, 0},
        {'&', 4, 0},  {'+', 4, 1},  {'-', 4, 2}, {'/', 4, 4},  {':', 4, 9}, {')', 4, 12}, {'%', 4, 15},
        {'?', 4, 17}, {'@', 4, 0},  {'[', 4, 0}, {200, 4, 0},  {-56, 4, 0}, {0, 4, 0},
    };
    for (const auto &c : cases) {
        int table = -1, index = -1;
        checkchar(c.c, &table, &index);
        EXPECT_EQ(table, c.table) << c.c;
        EXPECT_EQ(index, c.index) << c.c;
    }
}

// A tiled 4:2:0 frame with guard bytes around both planes.
struct Tiled {
    static const int kGuard = 256;
    Tiled(int w, int h) : width(w), height(h), luma(w * h + 2 * kGuard, 0xEE), chroma(w * h / 2 + 2 * kGuard, 0xEE) {}
    struct IVAFrame frame() { return {luma.data() + kGuard, chroma.data() + kGuard, nullptr, 0}; }
    // Luma bytes that changed, by frame index (guards: index < 0 or past the plane).
    std::set<long> lumaChanged() const { return changed(luma); }
    std::set<long> chromaChanged() const { return changed(chroma); }
    uint8_t Y(long i) const { return luma[i + kGuard]; }
    uint8_t C(long i) const { return chroma[i + kGuard]; }
    static std::set<long> changed(const std::vector<uint8_t> &v)
    {
        std::set<long> out;
        for (size_t i = 0; i < v.size(); i++)
            if (v[i] != 0xEE)
                out.insert(static_cast<long>(i) - kGuard);
        return out;
    }
    // The luma index of (x, y), as the encoders' layout places it.
    long at(int x, int y) const { return (((y / 16) * (width / 16) + x / 16) * 16 + y % 16) * 16 + x % 16; }
    std::set<long> points(const std::vector<std::pair<int, int>> &xy) const
    {
        std::set<long> out;
        for (const auto &p : xy)
            out.insert(at(p.first, p.second));
        return out;
    }
    int width, height;
    std::vector<uint8_t> luma, chroma;
};

TEST(DrawPoint, TiledAddressingOfLumaAndChroma)
{
    const struct {
        int x, y;
        long luma, u, v;
    } cases[] = {
        {0, 0, 0, 0, 8},   // chroma index 0 is in a U half: V 8 bytes on
        {0, 1, 16, 0, 8},  // chroma index 8 is in a V half: U 8 bytes back
        {15, 0, 15, 7, 15},
        {16, 0, 256, 128, 136},
        {3, 17, 512 + 16 + 3, 256 + 1, 256 + 9},
        {31, 31, 1023, 511 - 8, 511},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        Tiled t(32, 32);
        DrawPoint(t.frame(), c.x, c.y, 32, 32, 200, 11, 22);
        EXPECT_EQ(t.lumaChanged(), (std::set<long>{c.luma}));
        EXPECT_EQ(t.Y(c.luma), 200);
        EXPECT_EQ(t.chromaChanged(), (std::set<long>{c.u, c.v}));
        EXPECT_EQ(t.C(c.u), 11);
        EXPECT_EQ(t.C(c.v), 22);
    }
}

TEST(Drawing, EdgeCases)
{
    using Points = std::vector<std::pair<int, int>>;
    auto row = [](int y, int from, int to) {
        Points p;
        for (int x = from; x <= to; x++)
            p.push_back({x, y});
        return p;
    };
    const int W = 32, H = 32;
    const struct {
        const char *what;
        void (*draw)(struct IVAFrame);
        Points expected;
    } cases[] = {
        {"point left of the frame", [](struct IVAFrame f) { DrawPoint(f, -1, 0, W, H, 1, 2, 3); }, {}},
        {"point right of the frame", [](struct IVAFrame f) { DrawPoint(f, 32, 0, W, H, 1, 2, 3); }, {}},
        {"point below the frame", [](struct IVAFrame f) { DrawPoint(f, 0, 32, W, H, 1, 2, 3); }, {}},
        {"point above the frame", [](struct IVAFrame f) { DrawPoint(f, 0, -1, W, H, 1, 2, 3); }, {}},
        {"point past the last whole macroblock", [](struct IVAFrame f) { DrawPoint(f, 20, 0, 20, H, 1, 2, 3); }, {}},
        {"rectangle of one point", [](struct IVAFrame f) { DrawRect(f, 2, 2, 2, 2, W, H); }, {{2, 2}}},
        {"rectangle outline",
         [](struct IVAFrame f) { DrawRect(f, 1, 1, 3, 3, W, H); },
         {{1, 1}, {2, 1}, {3, 1}, {1, 3}, {2, 3}, {3, 3}, {1, 2}, {3, 2}}},
        {"rectangle with x1 < x0 keeps its side edges",
         [](struct IVAFrame f) { DrawRect(f, 5, 2, 3, 4, W, H); },
         {{5, 2}, {5, 3}, {5, 4}, {3, 2}, {3, 3}, {3, 4}}},
        {"rectangle far beyond the frame", [](struct IVAFrame f) { DrawRect(f, -2000000000, 4, 2000000000, 40, W, H); },
         row(4, 0, 31)},
        {"line drawn backwards", [](struct IVAFrame f) { DrawLine(f, 10, 5, 0, 5, W, H, 1, 2, 3); }, row(5, 0, 10)},
        {"upright line", [](struct IVAFrame f) { DrawLine(f, 5, 40, 5, -3, W, H, 1, 2, 3); },
         [] {
             Points p;
             for (int y = 0; y < 32; y++)
                 p.push_back({5, y});
             return p;
         }()},
        {"line of zero length", [](struct IVAFrame f) { DrawLine(f, 4, 4, 4, 4, W, H, 1, 2, 3); }, {{4, 4}}},
        {"steep line",
         [](struct IVAFrame f) { DrawLine(f, 0, 0, 2, 8, W, H, 1, 2, 3); },
         {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {1, 6}, {1, 7}, {2, 8}}},
        // Stepped from its left end, (0, 2): the slope's truncation starts there.
        {"shallow line drawn backwards",
         [](struct IVAFrame f) { DrawLine(f, 8, 0, 0, 2, W, H, 1, 2, 3); },
         {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 0}}},
        {"line across the whole plane and beyond",
         [](struct IVAFrame f) { DrawLine(f, -2000000000, 3, 2000000000, 3, W, H, 1, 2, 3); }, row(3, 0, 31)},
        {"diagonal clipped at both ends", [](struct IVAFrame f) { DrawLine(f, -5, -5, 40, 40, W, H, 1, 2, 3); },
         [] {
             Points p;
             for (int i = 0; i < 32; i++)
                 p.push_back({i, i});
             return p;
         }()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Tiled t(W, H);
        c.draw(t.frame());
        EXPECT_EQ(t.lumaChanged(), t.points(c.expected));
    }
}

// Outlines and level or upright lines are stored in runs: both planes must
// hold what the same points drawn one by one give.
TEST(Drawing, RunsMatchPointByPoint)
{
    const int W = 48, H = 48;
    const struct {
        int x0, y0, x1, y1;
    } shapes[] = {{3, 5, 40, 37}, {15, 15, 16, 16}, {-4, 30, 60, 47}, {17, 0, 17, 47}, {0, 31, 47, 31}};
    for (const auto &c : shapes) {
        SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
        Tiled fast(W, H), slow(W, H);
        DrawRect(fast.frame(), c.x0, c.y0, c.x1, c.y1, W, H);
        for (int x = c.x0; x <= c.x1; x++) {
            DrawPoint(slow.frame(), x, c.y0, W, H, 120, 0, 0);
            DrawPoint(slow.frame(), x, c.y1, W, H, 120, 0, 0);
        }
        for (int y = c.y0; y <= c.y1; y++) {
            DrawPoint(slow.frame(), c.x0, y, W, H, 120, 0, 0);
            DrawPoint(slow.frame(), c.x1, y, W, H, 120, 0, 0);
        }
        EXPECT_TRUE(fast.luma == slow.luma);
        EXPECT_TRUE(fast.chroma == slow.chroma);

        Tiled level(W, H), levelPoints(W, H), upright(W, H), uprightPoints(W, H);
        DrawLine(level.frame(), c.x1, c.y0, c.x0, c.y0, W, H, 9, 8, 7);
        DrawLine(upright.frame(), c.x0, c.y1, c.x0, c.y0, W, H, 9, 8, 7);
        for (int x = c.x0; x <= c.x1; x++)
            DrawPoint(levelPoints.frame(), x, c.y0, W, H, 9, 8, 7);
        for (int y = c.y0; y <= c.y1; y++)
            DrawPoint(uprightPoints.frame(), c.x0, y, W, H, 9, 8, 7);
        EXPECT_TRUE(level.luma == levelPoints.luma && level.chroma == levelPoints.chroma);
        EXPECT_TRUE(upright.luma == uprightPoints.luma && upright.chroma == uprightPoints.chroma);
    }
}

// Level runs of every length from every column of a macroblock, and sloped
// lines across the edges of a frame whose last macroblock column is partial:
// both planes as the same points drawn one by one (a sloped line's points
// step along its longer axis, the other coordinate truncated from the
// single-precision slope).
TEST(Drawing, EveryRunAndSlopedLinesMatchPointByPoint)
{
    const int W = 40, H = 40;  // two whole macroblock columns, then 8 pixels
    for (int x0 = 0; x0 < 16; x0++)
        for (int len = 1; len <= 18; len++) {
            SCOPED_TRACE(testing::Message() << x0 << "+" << len);
            Tiled fast(W, H), slow(W, H);
            DrawLine(fast.frame(), x0, 7, x0 + len - 1, 7, W, H, 9, 8, 7);
            for (int x = x0; x < x0 + len; x++)
                DrawPoint(slow.frame(), x, 7, W, H, 9, 8, 7);
            ASSERT_TRUE(fast.luma == slow.luma && fast.chroma == slow.chroma);
        }
    const struct {
        int x0, y0, x1, y1;
    } lines[] = {{-10, -3, 45, 30},    {39, 0, 0, 39}, {5, -20, 30, 60}, {35, 2, 20, 38},
                 {-100, 50, 100, -50}, {1, 1, 38, 3},  {33, 0, 31, 39}};
    for (const auto &l : lines) {
        SCOPED_TRACE(testing::Message() << l.x0 << "," << l.y0 << " " << l.x1 << "," << l.y1);
        Tiled fast(W, H), slow(W, H);
        DrawLine(fast.frame(), l.x0, l.y0, l.x1, l.y1, W, H, 9, 8, 7);
        int64_t a0 = l.x0, b0 = l.y0, da = int64_t{l.x1} - l.x0, db = int64_t{l.y1} - l.y0;
        const bool alongX = std::llabs(da) >= std::llabs(db);
        if (!alongX) {
            std::swap(a0, b0);
            std::swap(da, db);
        }
        if (da < 0) {
            a0 += da;
            b0 += db;
            da = -da;
            db = -db;
        }
        const float slope = static_cast<float>(db) / static_cast<float>(da);
        for (int64_t i = 0; i <= da; i++) {
            const int64_t a = a0 + i, b = b0 + static_cast<int64_t>(static_cast<float>(i) * slope);
            if (a >= -1 && a <= W && b >= -1 && b <= H)  // DrawPoint drops the rest
                DrawPoint(slow.frame(), static_cast<int>(alongX ? a : b), static_cast<int>(alongX ? b : a), W, H, 9, 8,
                          7);
        }
        EXPECT_FALSE(fast.lumaChanged().empty());
        EXPECT_TRUE(fast.luma == slow.luma);
        EXPECT_TRUE(fast.chroma == slow.chroma);
    }
}

TEST(Drawing, RectangleColourIsFixed)
{
    Tiled t(32, 32);
    DrawRect(t.frame(), 0, 0, 0, 0, 32, 32);
    EXPECT_EQ(t.Y(0), 120);
    EXPECT_EQ(t.C(0), 0);
    EXPECT_EQ(t.C(8), 0);
}

// A packed frame of 720-pixel lines, with guard words before and after.
struct Packed {
    static const int kGuard = 720;
    explicit Packed(int lineCount) : words(360 * lineCount + 2 * kGuard, 0xDEADBEEFu), lines(lineCount) {}
    uint32_t *frame() { return words.data() + kGuard; }
    uint32_t at(int word, int line) const { return words[kGuard + line * 360 + word]; }
    bool guardsIntact() const
    {
        for (int i = 0; i < kGuard; i++)
            if (words[i] != 0xDEADBEEFu || words[words.size() - 1 - i] != 0xDEADBEEFu)
                return false;
        return true;
    }
    std::vector<uint32_t> words;
    int lines;
};

TEST(TextOutPacked, FirstGlyphAfterTheFirstAdvance)
{
    Packed p(40);
    EXPECT_EQ(textout(p.frame(), 0, 0, "1", 0x11223344u, 0), 0);
    for (int line = 0; line < 40; line++)
        for (int w = 0; w < 360; w++) {
            const bool drawn = p.at(w, line) != 0xDEADBEEFu;
            if (!drawn)
                continue;
            EXPECT_TRUE(w >= 10 && w < 18 && line < 32) << "word " << w << " line " << line;
            EXPECT_EQ(p.at(w, line), 0x11223344u);
            // Whole 2x2 pixel blocks: the line pair agrees.
            EXPECT_EQ(p.at(w, line ^ 1), p.at(w, line));
        }
    EXPECT_TRUE(p.guardsIntact());
}

TEST(TextOutPacked, ShadowUnderneathAndClippingAtTheEdges)
{
    struct Case {
        const char *what;
        int x, y;
        const char *text;
        int shadow;
    } cases[] = {
        {"right edge", 690, 0, "88", 0},
        {"left of the frame", -40, 0, "88", 0},
        {"above the frame", 0, -20, "88", 0},
        {"shadow past the right edge", 700, 0, "8", 4},
        {"bytes above 127 are blank", 0, 0, "\xC8\xFF", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Packed p(40);
        textout(p.frame(), c.x, c.y, c.text, 0x80EB80EBu, c.shadow);
        EXPECT_TRUE(p.guardsIntact());
        // Nothing wraps into the start of the next line.
        for (int line = 1; line < 40 && c.x > 0; line++)
            for (int w = 0; w < 8; w++)
                EXPECT_EQ(p.at(w, line), 0xDEADBEEFu) << line << " " << w;
    }
    // The shadow lies under the text: a word right of and below the glyph's
    // last column is shadow, the glyph's own words keep the colour.
    Packed p(48);
    textout(p.frame(), 0, 0, "-", 0x80EB80EBu, 2);  // mark "-": one 5-pixel bar
    int colour = 0, shadow = 0;
    for (int line = 0; line < 48; line++)
        for (int w = 0; w < 360; w++) {
            colour += p.at(w, line) == 0x80EB80EBu;
            shadow += p.at(w, line) == 0x10801080u;
        }
    EXPECT_EQ(colour, 5 * 4);  // 5 font pixels, 2 lines each, 2 font rows
    EXPECT_GT(shadow, 0);
}

TEST(TextOutTiled, ColourWordSplitAndClipping)
{
    Tiled t(32, 32);
    // Y from bits 24-31, V from 16-23, U from 0-7; bits 8-15 are unused here.
    // The bar of "-" covers pen + 1 to pen + 5: only column 0 (text) and 1 (shadow) remain.
    TextOut(-15, 20, 32, 32, "-", 0xC840B020u, 1, t.frame());
    bool text = false, shadow = false;
    for (long i : t.lumaChanged()) {
        ASSERT_GE(i, 0);
        ASSERT_LT(i, 32 * 32);
        text |= t.Y(i) == 0xC8;
        shadow |= t.Y(i) == 16;
    }
    EXPECT_TRUE(text);
    EXPECT_TRUE(shadow);
    EXPECT_EQ(t.Y(t.at(0, 27)), 0xC8);
    EXPECT_EQ(t.Y(t.at(1, 29)), 16);
    EXPECT_EQ(t.lumaChanged(), t.points({{0, 27}, {0, 28}, {1, 28}, {1, 29}, {0, 29}}));
    for (long i : t.chromaChanged()) {
        ASSERT_GE(i, 0);
        ASSERT_LT(i, 32 * 32 / 2);
        const uint8_t expected = (i & 8) ? 0x40 : 0x20;  // V half, U half
        EXPECT_TRUE(t.C(i) == expected || t.C(i) == 128) << i << " " << int(t.C(i));
    }
    Tiled blank(32, 32);
    TextOut(0, 0, 32, 32, "\xC8 ", 0xFFFFFFFFu, 1, blank.frame());
    EXPECT_TRUE(blank.lumaChanged().empty());
}

}  // namespace
