// V4L1 capture from the camera's capture driver, with its private requests.
// The driver's buffers are mapped once at open; every grab reuses buffer 0
// and the capture request built at open, and hands out plane pointers into
// the mapping (no copies).
#include "cam_path.h"
#include "v4l1_driver.h"
#include "venc.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// An open capture device. An fd of -1 and a base of MAP_FAILED mean that the resource is not held;
// releaseDevice relies on both marks to undo an open that stopped halfway.
struct V4L1Device {
    int32_t fd;
    char path[32];
    const char *name;
    int32_t palette, width, height;
    int32_t frameBytes;
    struct video_mbuf mbuf;
    void *base;
    struct video_mmap capture;
    int32_t needSequence, grabType;
    struct timeval openTime;
    uint32_t framesGrabbed;
    int32_t bytesGrabbed;
    struct timeval windowStart;
};

namespace {

const char kDeviceName[] = "Faraday 8161 V4L1 capture device";
const int kRateWindow = 600;

// Bytes of one frame for a palette, or -1 for a palette the driver lacks.
int frameBytesFor(int palette, int w, int h)
{
    // For 640x480 this gives 921600 bytes for RGB24, 614400 for the 4:2:2 palettes and 460800 for
    // the 4:2:0 ones.
    switch (palette) {
    case VIDEO_PALETTE_RGB24: return w * h * 3;
    case VIDEO_PALETTE_YUV422:
    case VIDEO_PALETTE_YUV422P: return w * h * 2;
    case VIDEO_PALETTE_YUV420:
    case VIDEO_PALETTE_YUV420P: return (w * h * 3) / 2;
    default: return -1;
    }
}

// Releases everything an open has acquired; the device object is freed.
void releaseDevice(V4L1Device *dev)
{
    dev->path[0] = '\0';
    if (dev->fd >= 0) {
        close(dev->fd);
        dev->fd = -1;
    }
    // mbuf.size is valid here, because base is mapped only after the driver has filled in mbuf.
    if (dev->base != MAP_FAILED) {
        munmap(dev->base, dev->mbuf.size);
        dev->base = MAP_FAILED;
    }
    free(dev);
}

// The message comes before the release, whose close and munmap could change errno. A null text
// means the caller has already printed its own message.
V4L1Device *failOpen(V4L1Device *dev, const char *what)
{
    if (what)
        perror(what);
    releaseDevice(dev);
    return nullptr;
}

// The pending-buffer count the driver is given: 2 for any request from 1 to
// 9 within 1280x1024, else 0.
int pendingValue(int request, int width, int height)
{
    // A request of 4 at 640x480 gives 2; a request of 10, or any at 1600x1200, gives 0. v4l1_open
    // calls this only for positive requests.
    return (request <= 9 && width <= 1280 && height <= 1024) ? 2 : 0;
}

}  // namespace

extern "C" V4L1Device *v4l1_open(const char *device, const V4L1Params *params)
{
    V4L1Device *dev = static_cast<V4L1Device *>(calloc(1, sizeof(V4L1Device)));
    if (!dev) {
        perror("malloc");
        return nullptr;
    }
    // Both marks must be set before the first failOpen: calloc's zeros would make the release
    // close descriptor 0 and unmap a null address.
    dev->fd = -1;
    dev->base = MAP_FAILED;
    dev->name = kDeviceName;
    dev->width = params->width;
    dev->height = params->height;
    dev->palette = params->palette;
    dev->grabType = params->grabType;
    dev->needSequence = params->needSequence;
    const int pending = params->pending;
    // The array holds 31 characters and the terminator; this check bounds the strcpy below.
    if (strlen(device) >= sizeof dev->path) {
        fprintf(stderr, "Fatal: device path %s too long\n", device);
        return failOpen(dev, nullptr);
    }
    strcpy(dev->path, device);

    // Not inherited by the producer the library spawns (fork and exec).
    dev->fd = open(camPath(device).c_str(), O_RDWR | O_CLOEXEC);
    if (dev->fd < 0)
        return failOpen(dev, device);

    struct video_capability cap;
    memset(&cap, 0, sizeof cap);
    if (ioctl(dev->fd, VIDIOCGCAP, &cap) < 0)
        return failOpen(dev, "VIDIOCGCAP");
    if (!(cap.type & VID_TYPE_CAPTURE)) {
        fprintf(stderr, "Fatal: not a capture device\n");
        return failOpen(dev, nullptr);
    }
    if (ioctl(dev->fd, VIDIOCGMBUF, &dev->mbuf) < 0)
        return failOpen(dev, "VIDIOCGMBUF");

    dev->base = mmap(nullptr, dev->mbuf.size, PROT_READ | PROT_WRITE, MAP_SHARED, dev->fd, 0);
    if (dev->base == MAP_FAILED)
        return failOpen(dev, "mmap");

    dev->capture.frame = 0;
    dev->capture.height = dev->height;
    dev->capture.width = dev->width;
    dev->capture.format = dev->palette;

    // A grab type of 0 leaves the driver's setting alone, whereas needSequence is sent even when
    // it is 0.
    if (dev->grabType != 0 && ioctl(dev->fd, FTMCP_VIDIOSGRABTYPE, &dev->grabType) < 0)
        return failOpen(dev, "FTMCP_VIDIOSGRABTYPE");
    if (ioctl(dev->fd, FCAP_IOC_SNEEDSEQ, &dev->needSequence) < 0)
        return failOpen(dev, "FCAP_IOC_SNEEDSEQ");
    if (pending > 0) {
        int value = pendingValue(pending, dev->width, dev->height);
        if (ioctl(dev->fd, FCAP_IOSPENDNUM, &value) < 0)
            return failOpen(dev, "FCAP_IOSPENDNUM");
    }

    struct video_window win;
    memset(&win, 0, sizeof win);
    win.width = dev->width;
    win.height = dev->height;
    win.chromakey = 0xFFFFFFFFu;
    win.flags = 0;
    win.clips = nullptr;
    win.clipcount = 0;
    if (ioctl(dev->fd, VIDIOCSWIN, &win) < 0)
        return failOpen(dev, "ioctl - VIDIOCSWIN");

    dev->frameBytes = frameBytesFor(dev->palette, dev->width, dev->height);
    if (dev->frameBytes < 0) {
        fprintf(stderr, "Fatal: palette %d not supported!\n", dev->palette);
        return failOpen(dev, nullptr);
    }

    mono_gettimeofday(&dev->openTime, nullptr);
    // The first rate window starts at the open, so its rate also counts the time before the first
    // grab.
    dev->windowStart = dev->openTime;
    return dev;
}

// Channel 1 opens /dev/video1; any other number, 0 and 2 included, opens /dev/video0.
extern "C" V4L1Device *v4l1_open_channel(int channel, const V4L1Params *params)
{
    char path[32];
    snprintf(path, sizeof path, "%s%d", "/dev/video", channel == 1 ? 1 : 0);
    return v4l1_open(path, params);
}

// Queues buffer 0, waits until the driver has filled it, then sets the time and the plane
// pointers. The planes stay in the mapping: the next grab overwrites them and v4l1_close unmaps
// them. Returns 0, or -1 after a message.
extern "C" int v4l1_grab_frame(V4L1Device *dev, CaptureFrame *frame)
{
    if (ioctl(dev->fd, VIDIOCMCAPTURE, &dev->capture) < 0) {
        perror(errno == EAGAIN ? "VIDIOCMCAPTURE-EAGAIN" : "VIDIOCMCAPTURE");
        return -1;
    }
    int index = 0;
    while (ioctl(dev->fd, VIDIOCSYNC, &index) < 0) {
        if (errno == EAGAIN || errno == EINTR)
            continue;
        perror("VIDIOCSYNC");
        fprintf(stderr, "Error: frame index: %d\n", index);
        return -1;
    }

    mono_gettimeofday(&frame->time, nullptr);
    uint8_t *y = static_cast<uint8_t *>(dev->base) + dev->mbuf.offsets[0];
    frame->y = y;
    const int area = dev->width * dev->height;
    // Both layouts put U right after Y. At 640x480, Y takes 307200 bytes; V starts at 460800 for
    // 4:2:2 and at 384000 for 4:2:0.
    switch (dev->palette) {
    case VIDEO_PALETTE_YUV422:
    case VIDEO_PALETTE_YUV422P:
        frame->u = y + area;
        frame->v = y + (area * 6) / 4;
        break;
    case VIDEO_PALETTE_YUV420P:
        frame->u = y + area;
        frame->v = y + (area * 5) / 4;
        break;
    default: fprintf(stderr, "Unknown palette: %d!\n", dev->palette); return -1;
    }

    dev->framesGrabbed++;
    dev->bytesGrabbed += dev->frameBytes;
    if (dev->framesGrabbed % kRateWindow == 0) {
        struct timeval now;
        mono_gettimeofday(&now, nullptr);
        // The microsecond difference may be negative and the sum still holds: from 10.9 s to 35.1
        // s it is 25 - 0.8 = 24.2 s, printed as about 24.8 fps.
        float seconds = (float)(now.tv_sec - dev->windowStart.tv_sec) +
                        (float)(now.tv_usec - dev->windowStart.tv_usec) / 1000000.0f;
        printf("%s fps: %f\n", dev->path, kRateWindow / seconds);
        dev->windowStart = now;
    }
    return 0;
}

// Frees the device, so dev and the plane pointers from its grabs are dead afterwards. Null gives
// -1.
extern "C" int v4l1_close(V4L1Device *dev)
{
    if (!dev)
        return -1;
    if (dev->fd < 0)
        printf("Invalid device\n");
    releaseDevice(dev);
    return 0;
}

extern "C" int v4l1_scale_resolution(int, int, int, int d) { return d; }
