// GDI+ for the filter's lifetime, and the on-screen display's logo and font files
// as the OSD page reads them: the results are checked and then dropped, since
// nothing in this build draws the display.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

namespace oska {

// GdiplusStartup (version 1); 0 when it failed. Each start is ended by its own stop.
ULONG_PTR StartGdiplus();
void StopGdiplus(ULONG_PTR token);

// The image decodes through GDI+ into a bitmap with a size.
bool ReadLogoImage(const char *path);

// Glyph bitmaps from a font picture: cells of 8x16 pixels, left to right and top to
// bottom, 16 bytes per glyph (one per row, top row first, the leftmost pixel in the
// most significant bit, set for a light pixel). False when the image does not
// decode or is not a whole number of cells.
bool ReadBitmapFont(const char *path, std::vector<uint8_t> *glyphs);
// The whole file; false when it cannot be opened or read, or is empty.
bool ReadFileWhole(const char *path, std::vector<uint8_t> *bytes);

// A font file by its extension (".bmp" or ".fnt", any case); a name without an
// extension, or with another one, reads nothing and answers false.
bool ReadFontFile(const char *path);

}  // namespace oska
