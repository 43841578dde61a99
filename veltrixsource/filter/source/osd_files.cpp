/*
 * Reads the logo and font files through GDI+ or as plain bytes. Picture opens an image and holds
 * it for one call: ReadLogoImage only asks whether it decoded, while ReadBitmapFont locks its
 * pixels and hands them to GlyphsFromPixels. ReadFontFile picks the reader by extension and drops
 * the bytes. The image readers need the session from StartGdiplus, and StopGdiplus must wait until
 * they have returned.
 */
#include "osd_files.h"
#include "osd_glyphs.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

// The C++ wrappers of the header need min and max in scope.
using std::max;
using std::min;
#include <objidl.h>
#include <propidl.h>
#include <gdiplus.h>

namespace oska {

namespace {

using namespace Gdiplus;
using namespace Gdiplus::DllExports;

constexpr int kGlyphWidth = 8, kGlyphHeight = 16;

// The path as wide text for GDI+, in the ANSI code page the pages use.
bool WidePath(const char *path, std::vector<wchar_t> *wide)
{
    if (!path || !*path)
        return false;
    // With a length of -1 the count includes the terminator, so the vector ends up as a terminated
    // string.
    int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (n <= 0)
        return false;
    wide->assign(static_cast<size_t>(n), 0);
    return MultiByteToWideChar(CP_ACP, 0, path, -1, wide->data(), n) == n;
}

// A decoded bitmap with its size, released on scope exit.
class Picture {
public:
    explicit Picture(const char *path)
    {
        std::vector<wchar_t> wide;
        if (!WidePath(path, &wide) || GdipCreateBitmapFromFile(wide.data(), &bitmap_) != Ok) {
            bitmap_ = nullptr;
            return;
        }
        // A bitmap whose size cannot be read is still owned and disposed, but the zero size makes
        // Decoded answer false.
        if (GdipGetImageWidth(bitmap_, &width_) != Ok || GdipGetImageHeight(bitmap_, &height_) != Ok)
            width_ = height_ = 0;
    }
    ~Picture()
    {
        if (bitmap_)
            GdipDisposeImage(bitmap_);
    }
    // A copy would dispose the same bitmap twice.
    Picture(const Picture &) = delete;
    Picture &operator=(const Picture &) = delete;

    bool Decoded() const { return bitmap_ && width_ > 0 && height_ > 0; }
    GpBitmap *Bitmap() const { return bitmap_; }
    UINT Width() const { return width_; }
    UINT Height() const { return height_; }

private:
    GpBitmap *bitmap_ = nullptr;
    UINT width_ = 0, height_ = 0;
};

// The dot must follow the last slash and have text after it: "a.b\font" and "font." both give
// null.
const char *Extension(const char *path)
{
    const char *dot = std::strrchr(path, '.');
    const char *slash = std::max(std::strrchr(path, '\\'), std::strrchr(path, '/'));
    return dot && dot > slash && dot[1] ? dot : nullptr;
}

}  // namespace

ULONG_PTR StartGdiplus()
{
    GdiplusStartupInput input;
    ULONG_PTR token = 0;
    return GdiplusStartup(&token, &input, nullptr) == Ok ? token : 0;
}

void StopGdiplus(ULONG_PTR token)
{
    if (token)
        GdiplusShutdown(token);
}

bool ReadLogoImage(const char *path)
{
    Picture picture(path);
    return picture.Decoded();
}

bool ReadBitmapFont(const char *path, std::vector<uint8_t> *glyphs)
{
    Picture picture(path);
    // A 128x96 picture holds 16 x 6 = 96 cells, thus 1536 glyph bytes; a width of 130 is refused.
    if (!picture.Decoded() || picture.Width() % kGlyphWidth || picture.Height() % kGlyphHeight)
        return false;
    GpRect all(0, 0, static_cast<INT>(picture.Width()), static_cast<INT>(picture.Height()));
    BitmapData data = {};
    // GDI+ converts to 32 bits per pixel here, whatever format the file has.
    if (GdipBitmapLockBits(picture.Bitmap(), &all, ImageLockModeRead, PixelFormat32bppARGB, &data) != Ok)
        return false;
    std::vector<uint8_t> out;
    bool ok = GlyphsFromPixels(static_cast<const uint8_t *>(data.Scan0), data.Stride, picture.Width(), picture.Height(),
                               &out);
    GdipBitmapUnlockBits(picture.Bitmap(), &data);
    // The caller's vector changes only on success.
    if (ok && glyphs)
        glyphs->swap(out);
    return ok;
}

bool ReadFileWhole(const char *path, std::vector<uint8_t> *bytes)
{
    if (!path || !*path)
        return false;
    FILE *f = std::fopen(path, "rb");
    if (!f)
        return false;
    std::vector<uint8_t> data;
    bool ok = true;
    uint8_t chunk[4096];
    // Catching the failed allocation here lets the file still be closed below.
    try {
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            data.insert(data.end(), chunk, chunk + got);
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    // fread returns 0 at the end and on an error alike; ferror tells them apart.
    ok = ok && !std::ferror(f) && !data.empty();
    std::fclose(f);
    if (ok && bytes)
        bytes->swap(data);
    return ok;
}

bool ReadFontFile(const char *path)
{
    const char *ext = path ? Extension(path) : nullptr;
    if (!ext)
        return false;
    std::vector<uint8_t> result;
    if (lstrcmpiA(ext, ".bmp") == 0)
        return ReadBitmapFont(path, &result);
    if (lstrcmpiA(ext, ".fnt") == 0)
        return ReadFileWhole(path, &result);
    return false;
}

}  // namespace oska
