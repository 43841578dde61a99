// The driver simulator's device table.  Each simulated driver is one row:
// the camera path it answers to and its open, ioctl, mmap and close
// handlers.  The capture driver is one family of rows; the encoders add
// their own rows (their own files) beside it.
#ifndef VENCSIM_DEVICE_H
#define VENCSIM_DEVICE_H

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

struct SimDevice;

// One open descriptor of a simulated device.
struct SimOpen {
    int fd;
    const SimDevice *dev;
    void *state;
};

struct SimDevice {
    const char *path;  // camera path, resolved under CAM_ROOT when matched
    // Returns the descriptor to hand out (a real one: memfd or /dev/null), or
    // -1 with errno set.  `state` receives the device's per-open state.
    int (*open)(const SimDevice *dev, int flags, void **state);
    // Handles one request; returns the driver's result, or -1 with errno set.
    int (*ioctl)(SimOpen *o, unsigned long request, void *arg);
    void (*close)(SimOpen *o);
    // Optional: the program mapped the descriptor at `addr`.
    void (*mapped)(SimOpen *o, void *addr, size_t length);
    // Optional: the program wrote to the descriptor; the driver's result.
    ssize_t (*write)(SimOpen *o, const void *buf, size_t n);
};

// Where a capture buffer's frame lies: planes inside the program's mapping
// of a capture device, at a buffer's start, chroma right after the luma.
// Returns 0 and the layout (1: macroblock-tiled 4:2:0, 0: planar), or -1
// when the planes lie anywhere else.
int sim_capture_layout_at(const void *y, const void *u, int width, int height, int *tiled);

// Macroblock-tiled 4:2:0 (a luma plane of 16x16 tiles, one chroma plane of
// 128-byte tiles holding 8 rows of 8 U then 8 V bytes) from planar 4:2:0
// and back; width and height are multiples of 16.
void sim_tile420(const uint8_t *planar, uint8_t *tiled, int width, int height);
void sim_untile420(const uint8_t *tiled, uint8_t *planar, int width, int height);

// Encoders' shared pieces.  A descriptor of /dev/null for an encoder's open.
int sim_encoder_descriptor(int flags);
// Copies an encoded frame to the output address of a request: at most the
// capacity field of the EncodedFrame head 56 bytes before it (the driver is
// told no capacity).  Returns the bytes written; `capacity` gets the field.
size_t sim_write_output(uint8_t *data, const uint8_t *bits, size_t size, int32_t *capacity);

// The capture driver's two devices.
extern const SimDevice sim_video0, sim_video1;
// The H.264 encoder.
extern const SimDevice sim_f264enc;
// The JPEG and MPEG-4 encoders.
extern const SimDevice sim_mjenc, sim_fenc;

// The capture driver's tuner files (one row per file, sim_tuner.cpp);
// terminated by a null row.
const SimDevice *const *sim_tuner_files();
// Applies the tuning in force (brightness, contrast, saturation, mirror and
// flip, and the IR-cut filter of the board) to a rendered planar picture.
void sim_apply_tuning(uint8_t *picture, int width, int height, int palette);

// All simulated devices; terminated by a row with a null path.
extern const SimDevice *const sim_devices[];

#endif
