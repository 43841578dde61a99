#include "sim_frame_source.h"
#include "sim_real.h"

#include "v4l1_driver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A luma ramp that scrolls and a bright square that crosses the picture, so
// an encoder sees motion and a decoder's output can be told apart per frame.
void renderPattern(uint8_t *y, uint8_t *u, uint8_t *v, int w, int h, int chromaH, uint32_t seq)
{
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++)
            y[row * w + col] = static_cast<uint8_t>(16 + ((col + row + seq * 4) % 200));
    const int side = h / 4 > 0 ? h / 4 : 1;
    const int x0 = static_cast<int>((seq * 8) % static_cast<uint32_t>(w > side ? w - side : 1));
    const int y0 = h / 3;
    for (int row = y0; row < y0 + side && row < h; row++)
        memset(y + row * w + x0, 235, side);
    const int cw = w / 2;
    for (int row = 0; row < chromaH; row++)
        for (int col = 0; col < cw; col++) {
            u[row * cw + col] = static_cast<uint8_t>(128 + (col * 64) / (cw ? cw : 1) - 32);
            v[row * cw + col] = static_cast<uint8_t>(128 + (row * 64) / (chromaH ? chromaH : 1) - 32);
        }
}

// A still, textured background (8-pixel checker of two mid-dark levels) and,
// when a rectangle is given, a bright 32x32 dome (smooth, so that block
// matching finds its motion) that moves 4 pixels across and 3 down a frame
// inside it, bouncing at its edges.
void renderBlock(uint8_t *y, uint8_t *u, uint8_t *v, int w, int h, int chromaH, uint32_t seq, const char *rect)
{
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++)
            y[row * w + col] = static_cast<uint8_t>(60 + (((col >> 3) + (row >> 3)) & 1) * 40);
    memset(u, 128, static_cast<size_t>(w / 2) * chromaH);
    memset(v, 128, static_cast<size_t>(w / 2) * chromaH);
    int rx = 0, ry = 0, rw = 0, rh = 0;
    const int side = 32;
    if (!rect || sscanf(rect, "%d,%d,%d,%d", &rx, &ry, &rw, &rh) != 4 || rw < side || rh < side)
        return;
    auto bounce = [](uint32_t t, int span) {
        if (span <= 0)
            return 0;
        const uint32_t period = 2u * static_cast<uint32_t>(span);
        const uint32_t p = t % period;
        return static_cast<int>(p <= static_cast<uint32_t>(span) ? p : period - p);
    };
    const int bx = rx + bounce(seq * 4, rw - side), by = ry + bounce(seq * 3, rh - side);
    for (int row = 0; row < side; row++)
        for (int col = 0; col < side; col++) {
            const int py = by + row, px = bx + col;
            if (py >= 0 && py < h && px >= 0 && px < w)
                y[py * w + px] = static_cast<uint8_t>(250 - ((col - 16) * (col - 16) + (row - 16) * (row - 16)) / 10);
        }
}

// Fresh sensor noise of +-8 levels on every frame, so that the coded size
// follows the QP over its whole range (rate-control tests).
void addNoise(uint8_t *y, int w, int h, uint32_t seq)
{
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++) {
            uint32_t k = static_cast<uint32_t>(col) * 73856093u ^ static_cast<uint32_t>(row) * 19349663u ^
                         (seq + 1) * 83492791u;
            k ^= k >> 13;
            k *= 0x5bd1e995u;
            k ^= k >> 15;
            const int v = y[row * w + col] + static_cast<int>(k & 15) - 8;
            y[row * w + col] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
        }
}

// Reads frame `seq` (modulo the file's length) of a raw 4:2:0 file.
bool readRaw(const char *path, uint8_t *out, size_t frameBytes, uint32_t seq)
{
    int fd = sim_real_open(path, O_RDONLY | O_CLOEXEC, 0);
    if (fd < 0)
        return false;
    off_t size = lseek(fd, 0, SEEK_END);
    size_t frames = size > 0 ? static_cast<size_t>(size) / frameBytes : 0;
    bool ok = false;
    if (frames > 0) {
        off_t at = static_cast<off_t>((seq % frames) * frameBytes);
        ok = pread(fd, out, frameBytes, at) == static_cast<ssize_t>(frameBytes);
    }
    sim_real_close(fd);
    return ok;
}

// Packed 4:2:2 in the byte order of libvenc's colour word: U Y V Y per
// pixel pair, so that a 32-bit store of a colour word paints two pixels.
void packUyvy(const uint8_t *planar, uint8_t *out, int w, int h)
{
    const uint8_t *y = planar, *u = planar + static_cast<size_t>(w) * h, *v = u + static_cast<size_t>(w / 2) * h;
    for (int row = 0; row < h; row++)
        for (int p = 0; p < w / 2; p++) {
            uint8_t *o = out + (static_cast<size_t>(row) * (w / 2) + p) * 4;
            o[0] = u[row * (w / 2) + p];
            o[1] = y[row * w + 2 * p];
            o[2] = v[row * (w / 2) + p];
            o[3] = y[row * w + 2 * p + 1];
        }
}

void renderPlanar(uint8_t *out, int width, int height, int palette, uint32_t seq)
{
    const bool is420 = palette == VIDEO_PALETTE_YUV420P || palette == VIDEO_PALETTE_YUV420;
    const int chromaH = is420 ? height / 2 : height;
    const size_t area = static_cast<size_t>(width) * height;
    const char *source = getenv("VENCSIM_SOURCE");
    if (is420 && source && *source && readRaw(source, out, area * 3 / 2, seq))
        return;
    uint8_t *u = out + area;
    uint8_t *v = u + static_cast<size_t>(width / 2) * chromaH;
    const char *pattern = getenv("VENCSIM_PATTERN");
    if (pattern && strcmp(pattern, "block") == 0)
        renderBlock(out, u, v, width, height, chromaH, seq, getenv("VENCSIM_BLOCK_RECT"));
    else
        renderPattern(out, u, v, width, height, chromaH, seq);
    if (pattern && strcmp(pattern, "noisy") == 0)
        addNoise(out, width, height, seq);
}

}  // namespace

void sim_render_frame(uint8_t *out, int width, int height, int palette, uint32_t seq)
{
    if (palette != VIDEO_PALETTE_YUV422) {
        renderPlanar(out, width, height, palette, seq);
        return;
    }
    std::vector<uint8_t> planar(static_cast<size_t>(width) * height * 2);
    renderPlanar(planar.data(), width, height, VIDEO_PALETTE_YUV422P, seq);
    packUyvy(planar.data(), out, width, height);
}
