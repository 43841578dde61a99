// The H.264 and MPEG-4 encoder wrappers' open: the steps each runs in order
// (the device, the macroblock buffer, the motion maps, the driver's set-up
// requests), the first that fails releasing the half-opened encoder.
#ifndef VENC_ENCODER_OPEN_H
#define VENC_ENCODER_OPEN_H

#include <fcntl.h>
#include <sys/ioctl.h>

#include <cstdio>
#include <cstdlib>

namespace venc_encoder {

// A zeroed encoder record, or null after the message.
template <typename Encoder>
Encoder *allocate()
{
    Encoder *enc = static_cast<Encoder *>(calloc(1, sizeof(Encoder)));
    if (!enc)
        perror("malloc");
    return enc;
}

// Opens the encoder's device into `fd`; false after the message.
inline bool openDevice(int &fd, const char *device)
{
    fd = open(device, O_RDWR);
    if (fd < 0) {
        perror(device);
        return false;
    }
    return true;
}

// The driver's macroblock records for a picture of `columns` x `rows`
// macroblocks of `recordSize` bytes; false after the message naming `what`.
inline bool allocateMacroblocks(uint8_t *&buffer, int columns, int rows, size_t recordSize, const char *what)
{
    buffer = static_cast<uint8_t *>(malloc(static_cast<size_t>(columns) * rows * recordSize));
    if (!buffer) {
        printf("Can't allocate memory for %s!\n", what);
        return false;
    }
    return true;
}

// One set-up request to the driver; false after the message naming it.
inline bool driverRequest(int fd, unsigned long request, void *arg, const char *name)
{
    if (ioctl(fd, request, arg) < 0) {
        perror(name);
        return false;
    }
    return true;
}

// Runs `steps` in order on `enc` (null: the allocation failed); the first
// that returns false stops the open, `release` frees what was set up and
// the result is null.  Otherwise the opened encoder.
template <typename Encoder, typename Release, typename... Steps>
Encoder *runOpenSteps(Encoder *enc, Release release, Steps... steps)
{
    if (!enc)
        return nullptr;
    if (!(... && steps())) {
        release(enc);
        return nullptr;
    }
    return enc;
}

}  // namespace venc_encoder

#endif
