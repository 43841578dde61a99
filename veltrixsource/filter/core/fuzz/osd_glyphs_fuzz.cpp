// A font picture's decoded pixels as the OSD page cuts them into glyphs: any
// size (whole cells or not), row padding and row order, any pixel values.
// The cutter reads only the picture's rows and gives 16 bytes per cell, the
// top-left pixel of the first glyph in its first byte's top bit.
// Input: width and height in pixels (a byte each, times 2), the row padding
// in pixels, a flag byte (bit 0: rows stored bottom up), then the pixels
// (zeros after them).
#include <cstdint>
#include <cstring>
#include <vector>

#include "osd_glyphs.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    if (size < 4)
        return 0;
    const unsigned width = data[0] * 2u, height = data[1] * 2u;
    const size_t stride = (static_cast<size_t>(width) + data[2]) * 4;
    const bool bottomUp = data[3] & 1;
    data += 4;
    size -= 4;
    // Exactly the picture's rows: a read outside them is caught.
    std::vector<uint8_t> pixels(stride * height + (stride * height == 0));
    memcpy(pixels.data(), data, size < pixels.size() ? size : pixels.size());
    const uint8_t *scan0 = pixels.data();
    ptrdiff_t step = static_cast<ptrdiff_t>(stride);
    if (bottomUp && height) {
        scan0 += stride * (height - 1);
        step = -step;
    }
    std::vector<uint8_t> glyphs;
    bool ok = oska::GlyphsFromPixels(scan0, step, width, height, &glyphs);
    bool whole = width && height && width % 8 == 0 && height % 16 == 0;
    if (ok != whole)
        __builtin_trap();
    if (!ok)
        return 0;
    if (glyphs.size() != static_cast<size_t>(width / 8) * (height / 16) * 16)
        __builtin_trap();
    const uint8_t *px = scan0;
    bool light = (px[0] * 114u + px[1] * 587u + px[2] * 299u) / 1000u >= 128;
    if (((glyphs[0] & 0x80) != 0) != light)
        __builtin_trap();
    return 0;
}
