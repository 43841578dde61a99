#include "sim_frame_source.h"
#include "sim_real.h"

#include "v4l1_driver.h"

#include <fcntl.h>
#include <unistd.h>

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

} // namespace

void sim_render_frame(uint8_t *out, int width, int height, int palette, uint32_t seq)
{
    const bool is420 = palette == VIDEO_PALETTE_YUV420P || palette == VIDEO_PALETTE_YUV420;
    const int chromaH = is420 ? height / 2 : height;
    const size_t area = static_cast<size_t>(width) * height;
    const char *source = getenv("VENCSIM_SOURCE");
    if (is420 && source && *source && readRaw(source, out, area * 3 / 2, seq))
        return;
    uint8_t *u = out + area;
    uint8_t *v = u + static_cast<size_t>(width / 2) * chromaH;
    renderPattern(out, u, v, width, height, chromaH, seq);
}
