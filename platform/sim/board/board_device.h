// The board's driver nodes: each is one row of the device table, the camera
// path it answers to and its open, ioctl and close handlers, in a file of
// its own.  The handlers read and change the board's shared state
// (board_state.h).
#ifndef SIM_BOARD_DEVICE_H
#define SIM_BOARD_DEVICE_H

#include <sys/types.h>

struct BoardDevice;

// One open descriptor of a driver node.
struct BoardOpen {
    int fd;
    const BoardDevice *dev;
    void *state;
};

struct BoardDevice {
    const char *path;  // camera path, resolved under CAM_ROOT when matched
    // Returns the descriptor to hand out (a real one, e.g. from
    // sim_board_descriptor), or -1 with errno set; `state` receives the
    // node's per-open state.
    int (*open)(const BoardDevice *dev, int flags, void **state);
    // Handles one request with the driver's literal number; returns the
    // driver's result, or -1 with errno set.
    int (*ioctl)(BoardOpen *o, unsigned long request, void *arg);
    void (*close)(BoardOpen *o);  // optional
};

// A descriptor of /dev/null for a node's open.
int sim_board_descriptor(int flags);

// Every driver node of the board (board_devices.cpp); terminated by a null
// row.  A test build may link a table of its own instead.
extern const BoardDevice *const sim_board_devices[];

#endif
