/*
 * Reduces each pixel to one bit by brightness, cell by cell, in a local vector, so a failure
 * leaves the caller's glyphs untouched.
 */
#include "osd_glyphs.h"

#include <new>

namespace oska {

namespace {
constexpr unsigned kGlyphWidth = 8, kGlyphHeight = 16;
}

bool GlyphsFromPixels(const uint8_t *scan0, ptrdiff_t stride, unsigned width, unsigned height,
                      std::vector<uint8_t> *glyphs)
{
    if (!scan0 || width == 0 || height == 0 || width % kGlyphWidth || height % kGlyphHeight)
        return false;
    const unsigned columns = width / kGlyphWidth, rows = height / kGlyphHeight;
    std::vector<uint8_t> out;
    try {
        // Reserves the exact final size, so no push_back below allocates outside this try.
        out.reserve(static_cast<size_t>(columns) * rows * kGlyphHeight);
    } catch (const std::bad_alloc &) {
        return false;
    }
    for (unsigned gy = 0; gy < rows; ++gy)
        for (unsigned gx = 0; gx < columns; ++gx)
            for (unsigned y = 0; y < kGlyphHeight; ++y) {
                // With a negative stride the signed product steps to lower addresses, from the top
                // row at scan0.
                const uint8_t *line = scan0 + static_cast<ptrdiff_t>(gy * kGlyphHeight + y) * stride;
                uint8_t bits = 0;
                for (unsigned x = 0; x < kGlyphWidth; ++x) {
                    const uint8_t *px = line + static_cast<size_t>(gx * kGlyphWidth + x) * 4;  // B, G, R, A
                    // The weights sum to 1000, keeping light within 0 to 255: pure green gives 149
                    // (set), pure red 76 (clear).
                    unsigned light = (px[0] * 114u + px[1] * 587u + px[2] * 299u) / 1000u;
                    if (light >= 128)
                        bits = static_cast<uint8_t>(bits | (0x80u >> x));
                }
                out.push_back(bits);
            }
    if (glyphs)
        glyphs->swap(out);
    return true;
}

}  // namespace oska
