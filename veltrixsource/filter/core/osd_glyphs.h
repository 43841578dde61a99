// The on-screen display's font picture cut into glyphs, from its decoded
// pixels (portable: the decoding itself is the system's).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace oska {

// Glyph bitmaps from a font picture of `width` x `height` pixels, 32 bits
// each (B, G, R, A), rows `stride` bytes apart from `scan0` (negative for a
// picture stored bottom up): cells of 8x16 pixels, left to right and top to
// bottom, 16 bytes per glyph (one per row, top row first, the leftmost pixel
// in the most significant bit, set for a light pixel).  False when the
// picture is not a whole number of cells or the glyphs do not fit in memory.
bool GlyphsFromPixels(const uint8_t *scan0, ptrdiff_t stride, unsigned width, unsigned height,
                      std::vector<uint8_t> *glyphs);

}  // namespace oska
