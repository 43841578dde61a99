// On-screen text and drawing.  Two independent paths: textout for packed
// 4:2:2 frames of 720-pixel lines (a word per pixel pair), and DrawPoint with
// the functions built on it for the encoders' macroblock-tiled 4:2:0 frames.
// Everything is a direct store into the caller's frame; nothing allocates.
#include "venc.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

const int kPackedLine = 720;               // pixels per packed line
const int kPackedWords = kPackedLine / 2;  // words per packed line
const uint32_t kShadowWord = 0x10801080u;  // luma 16, chroma 128: black
const int kGlyphRows = 16;

// The glyph of every byte value, looked up once through checkchar.
struct GlyphTable {
    const uint8_t *rows[256];
    GlyphTable()
    {
        for (int c = 0; c < 256; c++) {
            int table = 0, index = 0;
            checkchar(static_cast<signed char>(c), &table, &index);
            const uint8_t *base = table == VENC_FONT_UPPER   ? f8x16a_u
                                  : table == VENC_FONT_LOWER ? f8x16a_l
                                  : table == VENC_FONT_DIGIT ? f8x16d
                                                             : f8x16mark;
            rows[c] = base + index * kGlyphRows;
        }
    }
};

// The 16 rows of a character's glyph.
const uint8_t *glyph(char character)
{
    static const GlyphTable table;
    return table.rows[static_cast<unsigned char>(character)];
}

int floorHalf(int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

// One pass of textout: every set font bit writes its word on two lines.
void packedPass(uint32_t *frame, int x, int y, const char *text, uint32_t word)
{
    int penX = x;
    for (const char *p = text; *p; p++) {
        penX += 20;
        const uint8_t *rows = glyph(*p);
        const int firstWord = floorHalf(penX);
        // Bits of the glyph's columns that land inside the line.
        unsigned keep = 0xFF;
        if (firstWord < 0)
            keep = firstWord <= -8 ? 0 : 0xFFu >> -firstWord;
        if (firstWord > kPackedWords - 8)
            keep &= firstWord >= kPackedWords ? 0 : (0xFFu << (firstWord - (kPackedWords - 8))) & 0xFF;
        for (int r = 0; r < kGlyphRows; r++) {
            const unsigned bits = rows[r] & keep;
            const int line = y + 2 * r;  // each font row covers this line and the next
            if (!bits || line < -1)
                continue;
            uint32_t *at = frame + static_cast<long>(line) * kPackedWords + kPackedWords;
            if (line >= 0) {
                at -= kPackedWords;
                for (unsigned b = bits; b; b &= b - 1) {
                    const int wx = firstWord + 7 - __builtin_ctz(b);
                    at[wx] = word;
                    at[wx + kPackedWords] = word;
                }
            } else {
                for (unsigned b = bits; b; b &= b - 1)
                    at[firstWord + 7 - __builtin_ctz(b)] = word;
            }
        }
    }
}

// The tiled layout: 16x16 luma macroblocks one after the other, mbw to a
// macroblock row.  A point's luma offset is its line's share plus its
// column's.
inline size_t lumaLine(unsigned y, unsigned mbw) { return static_cast<size_t>(y >> 4) * mbw * 256 + (y & 15) * 16; }
inline size_t lumaColumn(unsigned x) { return static_cast<size_t>(x >> 4) * 256 + (x & 15); }
// Each chroma row of a macroblock holds 8 U bytes, then the same pixels' 8 V
// bytes: the offset of the U byte of a luma offset's pixel.
inline size_t chromaOf(size_t luma) { return (luma / 2) & ~static_cast<size_t>(8); }

// DrawPoint's store, for coordinates already known to lie inside the frame's
// whole macroblocks.
inline void putPoint(const IVAFrame &frame, unsigned x, unsigned y, unsigned mbw, uint8_t Y, uint8_t U, uint8_t V)
{
    const size_t luma = lumaLine(y, mbw) + lumaColumn(x);
    frame.y[luma] = Y;
    const size_t u = chromaOf(luma);
    frame.uv[u] = U;
    frame.uv[u + 8] = V;
}

// Whether (x, y) lies inside the frame and its whole macroblocks.
inline bool inside(int64_t x, int64_t y, int width, int height)
{
    return x >= 0 && y >= 0 && x < width && y < height && x < (width / 16) * 16;
}

// DrawPoint without the call through the library's exported name.
inline void point(const IVAFrame &frame, int x, int y, int width, int height, uint8_t Y, uint8_t U, uint8_t V)
{
    if (inside(x, y, width, height))
        putPoint(frame, static_cast<unsigned>(x), static_cast<unsigned>(y), static_cast<unsigned>(width / 16), Y, U, V);
}

// n bytes (1 to 16) of one value: a few stores, overlapping for the
// lengths between, instead of a call to memset for each short run.
inline void fillRun(uint8_t *p, uint8_t value, size_t n)
{
    const uint64_t word = 0x0101010101010101ull * value;
    if (n >= 8) {
        memcpy(p, &word, 8);
        memcpy(p + n - 8, &word, 8);
    } else if (n >= 4) {
        const uint32_t half = static_cast<uint32_t>(word);
        memcpy(p, &half, 4);
        memcpy(p + n - 4, &half, 4);
    } else {
        p[0] = p[n / 2] = p[n - 1] = value;
    }
}

// The points (x, y) for x from x0 to x1 on one line: runs of up to 16 luma
// bytes and 8 U and V bytes per macroblock.
void hspan(const IVAFrame &frame, int x0, int x1, int y, int width, int height, uint8_t Y, uint8_t U, uint8_t V)
{
    const int mbw = width / 16;
    if (y < 0 || y >= height)
        return;
    x0 = x0 < 0 ? 0 : x0;
    x1 = x1 >= mbw * 16 ? mbw * 16 - 1 : x1;
    for (int x = x0; x <= x1;) {
        const int end = (x | 15) < x1 ? (x | 15) : x1;
        const size_t luma = lumaLine(static_cast<unsigned>(y), static_cast<unsigned>(mbw)) +
                            lumaColumn(static_cast<unsigned>(x));
        const size_t u = chromaOf(luma);
        fillRun(frame.y + luma, Y, static_cast<size_t>(end - x + 1));
        const size_t pairs = static_cast<size_t>((end >> 1) - (x >> 1) + 1);
        fillRun(frame.uv + u, U, pairs);
        fillRun(frame.uv + u + 8, V, pairs);
        x = end + 1;
    }
}

// The points (x, y) for y from y0 to y1 in one column: luma rows 16 bytes
// apart inside a macroblock, a chroma row for every two lines.
void vspan(const IVAFrame &frame, int x, int y0, int y1, int width, int height, uint8_t Y, uint8_t U, uint8_t V)
{
    const int mbw = width / 16;
    if (x < 0 || x >= mbw * 16)
        return;
    y0 = y0 < 0 ? 0 : y0;
    y1 = y1 >= height ? height - 1 : y1;
    for (int y = y0; y <= y1;) {
        const int end = (y | 15) < y1 ? (y | 15) : y1;
        const size_t block = static_cast<size_t>(y >> 4) * mbw + (x >> 4);
        uint8_t *luma = frame.y + (block * 16 + (y & 15)) * 16 + (x & 15);
        // Two lines share a chroma row: each is stored once.
        uint8_t *chroma = frame.uv + block * 128 + ((x & 15) >> 1);
        if (end - y == 15) {  // the macroblock's whole column: fixed counts, unrolled
#pragma GCC unroll 16
            for (int row = 0; row < 16; row++)
                luma[row * 16] = Y;
#pragma GCC unroll 8
            for (int c = 0; c < 8; c++) {
                chroma[c * 16] = U;
                chroma[c * 16 + 8] = V;
            }
        } else {
            for (int row = y; row <= end; row++, luma += 16)
                *luma = Y;
            for (int c = (y & 15) >> 1; c <= (end & 15) >> 1; c++) {
                chroma[c * 16] = U;
                chroma[c * 16 + 8] = V;
            }
        }
        y = end + 1;
    }
}

// The pen's position in 64 bits: a text placed near the ends of int's range
// (a row an engine's record gives) moves off the frame, never around.
void tiledTextPass(int64_t x, int64_t y, int width, int height, const char *text, IVAFrame frame, uint8_t Y, uint8_t U,
                   uint8_t V)
{
    const unsigned mbw = static_cast<unsigned>(width / 16);
    int64_t penX = x;
    for (const char *p = text; *p; p++) {
        penX += 10;
        const uint8_t *rows = glyph(*p);
        const bool whole = inside(penX, y, width, height) && inside(penX + 7, y + kGlyphRows - 1, width, height);
        for (int r = 0; r < kGlyphRows; r++)
            for (unsigned bits = rows[r]; bits; bits &= bits - 1) {
                const int b = 7 - __builtin_ctz(bits);  // the column of the lowest set bit
                if (whole || inside(penX + b, y + r, width, height))
                    putPoint(frame, static_cast<unsigned>(penX + b), static_cast<unsigned>(y + r), mbw, Y, U, V);
            }
    }
}

int64_t clampTo(int64_t v, int64_t lo, int64_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The points of a sloped line, step i from first to last: the longer axis at
// a0 + i, the other at b0 + i * slope, stored where that lies inside
// [0, across).  The longer axis' share of the luma offset moves on by
// addition; the planes come as plain pointers, so that the byte stores do
// not make the compiler read them again for every point.
template <bool AlongX>
void steppedLine(uint8_t *luma, uint8_t *chroma, int64_t a0, int64_t b0, float slope, int64_t first, int64_t last,
                 int64_t across, unsigned mbw, uint8_t Y, uint8_t U, uint8_t V)
{
    const size_t blockRow = static_cast<size_t>(mbw) * 256;  // luma bytes of a row of macroblocks
    unsigned a = static_cast<unsigned>(a0 + first);
    size_t along = AlongX ? lumaColumn(a) : lumaLine(a, mbw);
    size_t lastChroma = ~static_cast<size_t>(0);
    for (int64_t i = first; i <= last; i++) {
        const int64_t b = b0 + static_cast<int64_t>(static_cast<float>(i) * slope);
        if (static_cast<uint64_t>(b) < static_cast<uint64_t>(across)) {
            const unsigned o = static_cast<unsigned>(b);
            const size_t at = along + (AlongX ? lumaLine(o, mbw) : lumaColumn(o));
            luma[at] = Y;
            // Neighbouring points often share a chroma pair: it is stored once.
            const size_t c = chromaOf(at);
            if (c != lastChroma) {
                chroma[c] = U;
                chroma[c + 8] = V;
                lastChroma = c;
            }
        }
        a++;  // into the next macroblock when its low four bits wrap
        if (AlongX)
            along += (a & 15) ? 1 : 241;
        else
            along += (a & 15) ? 16 : blockRow - 240;
    }
}

}  // namespace

extern "C" void checkchar(int character, int *table, int *index)
{
    static const char kMarks[] = "\0+-*/=_,.:;()#$%!?";
    if (character >= 'A' && character <= 'Z') {
        *table = VENC_FONT_UPPER;
        *index = character - 'A';
    } else if (character >= 'a' && character <= 'z') {
        *table = VENC_FONT_LOWER;
        *index = character - 'a';
    } else if (character >= '0' && character <= '9') {
        *table = VENC_FONT_DIGIT;
        *index = character - '0';
    } else {
        *table = VENC_FONT_MARK;
        *index = 0;
        for (int i = 1; i < static_cast<int>(sizeof kMarks) - 1; i++)
            if (character == kMarks[i])
                *index = i;
    }
}

extern "C" int textout(uint32_t *frame, int x, int y, const char *text, uint32_t colour, int shadowOffset)
{
    if (shadowOffset > 0)
        packedPass(frame, x + shadowOffset, y + shadowOffset, text, kShadowWord);
    packedPass(frame, x, y, text, colour);
    return 0;
}

extern "C" void DrawPoint(IVAFrame frame, int x, int y, int width, int height, uint8_t Y, uint8_t U, uint8_t V)
{
    // Columns beyond the last whole macroblock would land in the next row's.
    point(frame, x, y, width, height, Y, U, V);
}

extern "C" void TextOut(int x, int y, int width, int height, const char *text, uint32_t colour, int shadowOffset,
                        IVAFrame frame)
{
    if (shadowOffset > 0)
        tiledTextPass(int64_t{x} + shadowOffset, int64_t{y} + shadowOffset, width, height, text, frame, 16, 128, 128);
    tiledTextPass(x, y, width, height, text, frame, static_cast<uint8_t>(colour >> 24), static_cast<uint8_t>(colour),
                  static_cast<uint8_t>(colour >> 16));
}

// The loops only visit coordinates inside the frame: the others would be
// dropped by DrawPoint anyway, and a far-off corner must not cost its length.
extern "C" void DrawRect(IVAFrame frame, int x0, int y0, int x1, int y1, int width, int height)
{
    const uint8_t Y = 120, U = 0, V = 0;
    if (x1 >= x0) {
        hspan(frame, x0, x1, y0, width, height, Y, U, V);
        hspan(frame, x0, x1, y1, width, height, Y, U, V);
    }
    if (y1 >= y0) {
        vspan(frame, x0, y0, y1, width, height, Y, U, V);
        vspan(frame, x1, y0, y1, width, height, Y, U, V);
    }
}

extern "C" void DrawLine(IVAFrame frame, int x0, int y0, int x1, int y1, int width, int height, uint8_t Y, uint8_t U,
                         uint8_t V)
{
    int64_t dx = static_cast<int64_t>(x1) - x0, dy = static_cast<int64_t>(y1) - y0;
    const bool alongX = (dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy);
    // Step along the longer axis from its lower end; the other coordinate
    // follows the single-precision slope (0 for a single point).
    int64_t a0 = alongX ? x0 : y0, b0 = alongX ? y0 : x0;
    int64_t da = alongX ? dx : dy, db = alongX ? dy : dx;
    if (da < 0) {
        a0 += da;
        b0 += db;
        da = -da;
        db = -db;
    }
    const float slope = da ? static_cast<float>(db) / static_cast<float>(da) : 0.0f;
    if (db == 0) {  // a level or an upright line
        const int from = static_cast<int>(clampTo(a0, -1, alongX ? width : height));
        const int to = static_cast<int>(clampTo(a0 + da, -1, alongX ? width : height));
        const int at = static_cast<int>(clampTo(b0, -1, alongX ? height : width));
        if (alongX)
            hspan(frame, from, to, at, width, height, Y, U, V);
        else
            vspan(frame, at, from, to, width, height, Y, U, V);
        return;
    }
    // Only points inside the frame's whole macroblocks are stored: the
    // longer axis is clipped to them before the loop, the other per point.
    const int64_t columns = static_cast<int64_t>(width / 16) * 16;
    if (columns <= 0 || height <= 0)
        return;
    const int64_t limit = alongX ? columns : height, across = alongX ? height : columns;
    const int64_t first = clampTo(-a0, 0, da + 1), last = clampTo(limit - 1 - a0, -1, da);
    const unsigned mbw = static_cast<unsigned>(width / 16);
    if (alongX)
        steppedLine<true>(frame.y, frame.uv, a0, b0, slope, first, last, across, mbw, Y, U, V);
    else
        steppedLine<false>(frame.y, frame.uv, a0, b0, slope, first, last, across, mbw, Y, U, V);
}
