// The capture driver: /dev/video0 and /dev/video1.  The capture buffers are
// a memfd, so the program's own mmap of the descriptor maps real shared
// memory, and the simulator fills it through a mapping of its own.
//
// Our choices where the real driver's meaning is unknown: the grab type,
// need-sequence value and pending count are only recorded; a capture
// request renders the next picture when its sync comes; the picture is
// rendered in the layout of the requested palette (planes; palette 7 packed).
#include "sim_device.h"
#include "sim_faults.h"
#include "sim_frame_source.h"
#include "sim_log.h"

#include "v4l1_driver.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// 1088 is 68 rows of macroblocks, enough for 1080 lines.
const int kMaxWidth = 1920, kMaxHeight = 1088;
const int kMinWidth = 160, kMinHeight = 120;
const int kFrames = 2;

// State of one open descriptor, from captureOpen to captureClose. It is allocated zeroed: no
// window, no request waiting, planar layout and no program mapping.
struct Capture {
    int memfd;
    uint8_t *map;
    // Size of all buffers together; each gets an equal share.
    int32_t mbufSize;
    int32_t width, height;  // window, 0 until VIDIOCSWIN
    uint32_t pending;       // bit per buffer with a capture request waiting for its sync;
                            // a new request for the buffer replaces the waiting one
    struct video_mmap request[kFrames];
    // Number of the next picture; it advances only when a sync succeeds.
    uint32_t seq;
    int32_t grabType;     // our choice: 1 renders the macroblock-tiled 4:2:0 layout
    uint8_t *programMap;  // the program's own mapping of the buffers
    size_t programLength;
};

const int kGrabTiled = 1;

// Open captures, for the encoder simulator's layout question.  Never
// destroyed (see sim_shim.cpp).
std::vector<Capture *> &captures()
{
    static auto *list = new std::vector<Capture *>;
    return *list;
}

// An unset or empty variable gives the fallback. Base 0 accepts hexadecimal as well, so 0x200000
// and 2097152 are the same size.
int32_t envInt(const char *name, int32_t fallback)
{
    const char *v = getenv(name);
    return v && *v ? static_cast<int32_t>(strtol(v, nullptr, 0)) : fallback;
}

// Bytes one picture needs, or -1 for a palette not handled here. 640 x 480 in 4:2:0 takes 307200 *
// 3 / 2 = 460800.
int32_t bufferBytes(int palette, int w, int h)
{
    switch (palette) {
    case VIDEO_PALETTE_RGB24: return w * h * 3;
    case VIDEO_PALETTE_YUV422:
    case VIDEO_PALETTE_YUV422P: return w * h * 2;
    case VIDEO_PALETTE_YUV420:
    case VIDEO_PALETTE_YUV420P: return w * h * 3 / 2;
    default: return -1;
    }
}

int captureOpen(const SimDevice *, int flags, void **state)
{
    Capture *c = static_cast<Capture *>(calloc(1, sizeof(Capture)));
    if (!c) {
        errno = ENOMEM;
        return -1;
    }
    // The default gives each buffer 1920 * 1088 * 2 = 4177920 bytes. That holds the largest 4:2:2
    // picture but not the largest RGB24 one, which needs 6266880 and is refused at VIDIOCMCAPTURE.
    c->mbufSize = envInt("VENCSIM_MBUF_SIZE", kFrames * kMaxWidth * kMaxHeight * 2);
    c->memfd = memfd_create("vencsim-capture", (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0);
    if (c->memfd < 0 || ftruncate(c->memfd, c->mbufSize) < 0) {
        // Saved because close() and free() may change errno before the caller reads it.
        int err = errno;
        if (c->memfd >= 0)
            ::close(c->memfd);  // the shim's close passes unknown descriptors through
        free(c);
        errno = err;
        return -1;
    }
    c->map = static_cast<uint8_t *>(mmap(nullptr, c->mbufSize, PROT_READ | PROT_WRITE, MAP_SHARED, c->memfd, 0));
    *state = c;
    // From here on sim_capture_layout_at() can find the buffers of this capture.
    captures().push_back(c);
    return c->memfd;
}

// The offsets told to the program, the rendering and the layout lookup all use this function, so
// they agree on where a buffer starts.
int32_t bufferOffset(const Capture *c, uint32_t frame) { return static_cast<int32_t>(frame) * (c->mbufSize / kFrames); }

// Ends a refused request. errno is set after the log line is finished, since logging may itself
// change it.
int fail(SimLogLine &line, int err)
{
    line.done(-1, err);
    errno = err;
    return -1;
}

// Works in two passes: the first switch only finds the name, which the log line and the fault
// lookup need, and the second carries the request out. Capturing takes the order VIDIOCSWIN,
// VIDIOCMCAPTURE, VIDIOCSYNC, each step checked against the state left by the one before.
int captureIoctl(SimOpen *o, unsigned long request, void *arg)
{
    Capture *c = static_cast<Capture *>(o->state);
    const char *name;
    switch (request) {
    case VIDIOCGCAP: name = "VIDIOCGCAP"; break;
    case VIDIOCGMBUF: name = "VIDIOCGMBUF"; break;
    case VIDIOCSWIN: name = "VIDIOCSWIN"; break;
    case VIDIOCMCAPTURE: name = "VIDIOCMCAPTURE"; break;
    case VIDIOCSYNC: name = "VIDIOCSYNC"; break;
    case FTMCP_VIDIOSGRABTYPE: name = "FTMCP_VIDIOSGRABTYPE"; break;
    case FCAP_IOC_SNEEDSEQ: name = "FCAP_IOC_SNEEDSEQ"; break;
    case FCAP_IOSPENDNUM: name = "FCAP_IOSPENDNUM"; break;
    default: name = "unknown"; break;
    }
    SimLogLine line(o->dev->path, "ioctl");
    line.text("req", name).hex("nr", request);
    if (request != VIDIOCGCAP && request != VIDIOCGMBUF && !arg)
        return fail(line, EFAULT);
    // A nonzero fault is the errno to return. It is asked for before the second switch, so a
    // request failed this way changes no state.
    if (int err = sim_fault(name))
        return fail(line, err);

    switch (request) {
    case VIDIOCGCAP: {
        auto *cap = static_cast<video_capability *>(arg);
        memset(cap, 0, sizeof *cap);
        strcpy(cap->name, "Simulated capture");
        cap->type = envInt("VENCSIM_CAP_TYPE", VID_TYPE_CAPTURE);
        cap->channels = 1;
        cap->maxwidth = kMaxWidth;
        cap->maxheight = kMaxHeight;
        cap->minwidth = kMinWidth;
        cap->minheight = kMinHeight;
        line.field("type", cap->type);
        break;
    }
    case VIDIOCGMBUF: {
        auto *mb = static_cast<video_mbuf *>(arg);
        memset(mb, 0, sizeof *mb);
        mb->size = c->mbufSize;
        mb->frames = kFrames;
        for (int i = 0; i < kFrames; i++)
            mb->offsets[i] = bufferOffset(c, i);
        line.field("size", mb->size).field("frames", mb->frames).field("offset0", mb->offsets[0]);
        break;
    }
    case FTMCP_VIDIOSGRABTYPE:
        c->grabType = *static_cast<int *>(arg);
        line.field("value", c->grabType);
        break;
    case FCAP_IOC_SNEEDSEQ:
    case FCAP_IOSPENDNUM: line.field("value", *static_cast<int *>(arg)); break;
    case VIDIOCSWIN: {
        auto *w = static_cast<video_window *>(arg);
        line.field("x", w->x)
            .field("y", w->y)
            .field("width", w->width)
            .field("height", w->height)
            .hex("chromakey", w->chromakey)
            .field("flags", w->flags)
            .field("clips", w->clips != nullptr)
            .field("clipcount", w->clipcount);
        // The limits themselves are allowed. A refused window leaves the previous one in force.
        if (w->width < kMinWidth || w->width > kMaxWidth || w->height < kMinHeight || w->height > kMaxHeight)
            return fail(line, EINVAL);
        c->width = w->width;
        c->height = w->height;
        break;
    }
    case VIDIOCMCAPTURE: {
        auto *m = static_cast<video_mmap *>(arg);
        line.field("frame", m->frame).field("height", m->height).field("width", m->width).field("format", m->format);
        int32_t bytes = bufferBytes(m->format, m->width, m->height);
        // The size must equal the window's, so 640 x 480 is refused while the window is still 0 x
        // 0. The byte check keeps the later rendering from running into the next buffer.
        if (m->frame >= kFrames || m->width != c->width || m->height != c->height || bytes < 0 ||
            bytes > c->mbufSize / kFrames)
            return fail(line, EINVAL);
        // Copied, because the picture is rendered only at the sync, when the caller's struct may
        // be gone.
        c->request[m->frame] = *m;
        c->pending |= 1u << m->frame;
        break;
    }
    case VIDIOCSYNC: {
        // As an unsigned number, -1 becomes huge and fails the range test, which also protects the
        // shift after it.
        uint32_t frame = static_cast<uint32_t>(*static_cast<int *>(arg));
        line.field("frame", frame);
        // A buffer can be synced once per capture request: success clears its bit, and a second
        // sync gets EINVAL.
        if (frame >= kFrames || !(c->pending & (1u << frame)))
            return fail(line, EINVAL);
        const video_mmap &m = c->request[frame];
        uint8_t *buffer = c->map + bufferOffset(c, frame);
        // When the picture enters the driver, on the clock every process of
        // the machine shares with wine's QueryPerformanceCounter (latency
        // measurements through to the PC's filter).
        struct timespec entered;
        clock_gettime(CLOCK_MONOTONIC_RAW, &entered);
        // Widened before multiplying: in 32 bits, the microseconds would overflow after about 2147
        // seconds.
        line.field("entered-us", static_cast<long long>(entered.tv_sec) * 1000000 + entered.tv_nsec / 1000);
        sim_render_frame(buffer, m.width, m.height, m.format, c->seq);
        // Tuning works on planar pictures, so it has to come before the tiling.
        sim_apply_tuning(buffer, m.width, m.height, m.format);
        // Only planar 4:2:0 made of whole macroblocks can be tiled; other pictures keep the layout
        // they were rendered in.
        if (c->grabType == kGrabTiled && m.format == VIDEO_PALETTE_YUV420P && m.width % 16 == 0 && m.height % 16 == 0) {
            // Tiling can't work in place, as it would overwrite pixels it has yet to read; hence
            // the planar copy.
            std::vector<uint8_t> planar(buffer, buffer + static_cast<size_t>(m.width) * m.height * 3 / 2);
            sim_tile420(planar.data(), buffer, m.width, m.height);
        }
        line.field("tiled", c->grabType == kGrabTiled);
        line.field("seq", c->seq);
        c->seq++;
        c->pending &= ~(1u << frame);
        break;
    }
    default: return fail(line, ENOTTY);
    }
    line.done(0, 0);
    return 0;
}

// Remembers the program's address for sim_capture_layout_at(). A later mapping of the same
// descriptor replaces it.
void captureMapped(SimOpen *o, void *addr, size_t length)
{
    Capture *c = static_cast<Capture *>(o->state);
    c->programMap = static_cast<uint8_t *>(addr);
    c->programLength = length;
}

void captureClose(SimOpen *o)
{
    Capture *c = static_cast<Capture *>(o->state);
    std::vector<Capture *> &list = captures();
    // Off the list before the state is freed, or a layout lookup would follow a dangling pointer.
    list.erase(std::remove(list.begin(), list.end(), c), list.end());
    if (c->map && c->map != MAP_FAILED)
        munmap(c->map, c->mbufSize);
    free(c);
}

}  // namespace

// Both devices share the handlers; what keeps them apart is the state made at each open. The last
// entry is null because neither takes writes.
const SimDevice sim_video0 = {"/dev/video0", captureOpen, captureIoctl, captureClose, captureMapped, nullptr};
const SimDevice sim_video1 = {"/dev/video1", captureOpen, captureIoctl, captureClose, captureMapped, nullptr};

// Compares the plane addresses with every buffer start of every mapped capture. For 640 x 480, u
// must lie exactly 307200 bytes after y, and the whole picture must end inside the mapping.
// `tiled` is written only on success.
int sim_capture_layout_at(const void *y, const void *u, int width, int height, int *tiled)
{
    const uint8_t *py = static_cast<const uint8_t *>(y), *pu = static_cast<const uint8_t *>(u);
    const size_t frameBytes = static_cast<size_t>(width) * height * 3 / 2;
    for (const Capture *c : captures()) {
        if (!c->programMap)
            continue;
        for (uint32_t f = 0; f < kFrames; f++) {
            const uint8_t *start = c->programMap + bufferOffset(c, f);
            if (py == start && pu == start + static_cast<size_t>(width) * height &&
                static_cast<size_t>(bufferOffset(c, f)) + frameBytes <= c->programLength) {
                *tiled = c->grabType == kGrabTiled;
                return 0;
            }
        }
    }
    return -1;
}

// The two pictures must not overlap. Luma tiles are 256 bytes each, in raster order of the
// macroblocks. At width 640 (40 per row), pixel x = 20, y = 18 lies in macroblock 41, row 2,
// column 4: 41 * 256 + 2 * 16 + 4 = 10532.
void sim_tile420(const uint8_t *planar, uint8_t *tiled, int w, int h)
{
    const int mbw = w / 16;
    const uint8_t *pu = planar + static_cast<size_t>(w) * h, *pv = pu + static_cast<size_t>(w / 2) * (h / 2);
    uint8_t *chroma = tiled + static_cast<size_t>(w) * h;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            tiled[(((y / 16) * mbw + x / 16) * 16 + y % 16) * 16 + x % 16] = planar[y * w + x];
    for (int cy = 0; cy < h / 2; cy++)
        for (int cx = 0; cx < w / 2; cx++) {
            // A chroma row takes 16 bytes, 8 of U and then 8 of V. At width 640, cx = 10 and cy =
            // 9 give 41 * 128 + 16 + 2 = 5266 for U and 5274 for V.
            const size_t tile = (static_cast<size_t>(cy / 8) * mbw + cx / 8) * 128 + (cy % 8) * 16 + cx % 8;
            chroma[tile] = pu[cy * (w / 2) + cx];
            chroma[tile + 8] = pv[cy * (w / 2) + cx];
        }
}

// Uses the index formulas of sim_tile420() with source and target exchanged, so a round trip
// restores the picture. A change to one function needs the same change in the other.
void sim_untile420(const uint8_t *tiled, uint8_t *planar, int w, int h)
{
    const int mbw = w / 16;
    uint8_t *pu = planar + static_cast<size_t>(w) * h, *pv = pu + static_cast<size_t>(w / 2) * (h / 2);
    const uint8_t *chroma = tiled + static_cast<size_t>(w) * h;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            planar[y * w + x] = tiled[(((y / 16) * mbw + x / 16) * 16 + y % 16) * 16 + x % 16];
    for (int cy = 0; cy < h / 2; cy++)
        for (int cx = 0; cx < w / 2; cx++) {
            const size_t tile = (static_cast<size_t>(cy / 8) * mbw + cx / 8) * 128 + (cy % 8) * 16 + cx % 8;
            pu[cy * (w / 2) + cx] = chroma[tile];
            pv[cy * (w / 2) + cx] = chroma[tile + 8];
        }
}
