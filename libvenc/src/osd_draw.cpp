// On-screen text and drawing.  Two independent paths: textout for packed
// 4:2:2 frames of 720-pixel lines (a word per pixel pair), and DrawPoint with
// the functions built on it for the encoders' macroblock-tiled 4:2:0 frames.
// Everything is a direct store into the caller's frame; nothing allocates.
#include "venc.h"

#include <cstddef>
#include <cstdint>

namespace {

const int kPackedLine = 720;               // pixels per packed line
const int kPackedWords = kPackedLine / 2;  // words per packed line
const uint32_t kShadowWord = 0x10801080u;  // luma 16, chroma 128: black
const int kGlyphRows = 16;

// The 16 rows of a character's glyph.
const uint8_t *glyph(int character)
{
    int table = 0, index = 0;
    checkchar(character, &table, &index);
    switch (table) {
    case VENC_FONT_UPPER: return f8x16a_u + index * kGlyphRows;
    case VENC_FONT_LOWER: return f8x16a_l + index * kGlyphRows;
    case VENC_FONT_DIGIT: return f8x16d + index * kGlyphRows;
    default: return f8x16mark + index * kGlyphRows;
    }
}

int floorHalf(int v)
{
    return v >= 0 ? v / 2 : -((1 - v) / 2);
}

// One pass of textout: every set font bit writes its word on two lines.
void packedPass(uint32_t *frame, int x, int y, const char *text, uint32_t word)
{
    int penX = x;
    for (const char *p = text; *p; p++) {
        penX += 20;
        const uint8_t *rows = glyph(static_cast<unsigned char>(*p));
        const int firstWord = floorHalf(penX);
        for (int r = 0; r < kGlyphRows; r++) {
            if (!rows[r])
                continue;
            // Each font row covers two frame lines.
            for (int line = y + 2 * r; line <= y + 2 * r + 1; line++) {
                if (line < 0)
                    continue;
                uint32_t *at = frame + static_cast<long>(line) * kPackedWords;
                for (int b = 0; b < 8; b++) {
                    const int wx = firstWord + b;
                    if ((rows[r] & (0x80 >> b)) && wx >= 0 && wx < kPackedWords)
                        at[wx] = word;
                }
            }
        }
    }
}

void tiledTextPass(int x, int y, int width, int height, const char *text, IVAFrame frame, uint8_t Y,
                   uint8_t U, uint8_t V)
{
    int penX = x;
    for (const char *p = text; *p; p++) {
        penX += 10;
        const uint8_t *rows = glyph(static_cast<unsigned char>(*p));
        for (int r = 0; r < kGlyphRows; r++)
            for (int b = 0; b < 8; b++)
                if (rows[r] & (0x80 >> b))
                    DrawPoint(frame, penX + b, y + r, width, height, Y, U, V);
    }
}

int64_t clampTo(int64_t v, int64_t lo, int64_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

} // namespace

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
    const int mbw = width / 16;
    // Columns beyond the last whole macroblock would land in the next row's.
    if (x < 0 || y < 0 || x >= width || y >= height || x >= mbw * 16)
        return;
    const size_t luma = ((static_cast<size_t>(y / 16) * mbw + x / 16) * 16 + y % 16) * 16 + x % 16;
    frame.y[luma] = Y;
    const size_t c = luma / 2;
    if (!(c & 8)) {
        frame.uv[c] = U;
        frame.uv[c + 8] = V;
    } else {
        frame.uv[c] = V;
        frame.uv[c - 8] = U;
    }
}

extern "C" void TextOut(int x, int y, int width, int height, const char *text, uint32_t colour, int shadowOffset,
                        IVAFrame frame)
{
    if (shadowOffset > 0)
        tiledTextPass(x + shadowOffset, y + shadowOffset, width, height, text, frame, 16, 128, 128);
    tiledTextPass(x, y, width, height, text, frame, static_cast<uint8_t>(colour >> 24),
                  static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 16));
}

// The loops only visit coordinates inside the frame: the others would be
// dropped by DrawPoint anyway, and a far-off corner must not cost its length.
extern "C" void DrawRect(IVAFrame frame, int x0, int y0, int x1, int y1, int width, int height)
{
    const uint8_t Y = 120, U = 0, V = 0;
    if (x1 >= x0) {
        const int from = static_cast<int>(clampTo(x0, 0, width)), to = static_cast<int>(clampTo(x1, -1, width - 1));
        for (int x = from; x <= to; x++) {
            DrawPoint(frame, x, y0, width, height, Y, U, V);
            DrawPoint(frame, x, y1, width, height, Y, U, V);
        }
    }
    if (y1 >= y0) {
        const int from = static_cast<int>(clampTo(y0, 0, height)), to = static_cast<int>(clampTo(y1, -1, height - 1));
        for (int y = from; y <= to; y++) {
            DrawPoint(frame, x0, y, width, height, Y, U, V);
            DrawPoint(frame, x1, y, width, height, Y, U, V);
        }
    }
}

extern "C" void DrawLine(IVAFrame frame, int x0, int y0, int x1, int y1, int width, int height, uint8_t Y,
                         uint8_t U, uint8_t V)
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
    const int64_t limit = alongX ? width : height;
    const int64_t first = clampTo(-a0, 0, da + 1), last = clampTo(limit - 1 - a0, -1, da);
    for (int64_t i = first; i <= last; i++) {
        const int64_t b = b0 + static_cast<int64_t>(static_cast<float>(i) * slope);
        const int64_t a = a0 + i;
        if (b < INT32_MIN || b > INT32_MAX)
            continue;
        if (alongX)
            DrawPoint(frame, static_cast<int>(a), static_cast<int>(b), width, height, Y, U, V);
        else
            DrawPoint(frame, static_cast<int>(b), static_cast<int>(a), width, height, Y, U, V);
    }
}
