// The driver simulator's device table.  Each simulated driver is one row:
// the camera path it answers to and its open, ioctl, mmap and close
// handlers.  The capture driver is one family of rows; the encoders add
// their own rows (their own files) beside it.
#ifndef VENCSIM_DEVICE_H
#define VENCSIM_DEVICE_H

#include <stddef.h>
#include <sys/types.h>

struct SimDevice;

// One open descriptor of a simulated device.
struct SimOpen {
    int fd;
    const SimDevice *dev;
    void *state;
};

struct SimDevice {
    const char *path;   // camera path, resolved under CAM_ROOT when matched
    // Returns the descriptor to hand out (a real one: memfd or /dev/null), or
    // -1 with errno set.  `state` receives the device's per-open state.
    int (*open)(const SimDevice *dev, int flags, void **state);
    // Handles one request; returns the driver's result, or -1 with errno set.
    int (*ioctl)(SimOpen *o, unsigned long request, void *arg);
    void (*close)(SimOpen *o);
};

// The capture driver's two devices.
extern const SimDevice sim_video0, sim_video1;
// The H.264 encoder.
extern const SimDevice sim_f264enc;

// All simulated devices; terminated by a row with a null path.
extern const SimDevice *const sim_devices[];

#endif
