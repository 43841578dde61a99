// The open family (open, open64, __open_2, __open64_2, openat, openat64),
// interposed once for every simulator: each call asks the simulator's
// sim_open_device first and passes through to the C library's own version
// when the path is not a simulated device.
#ifndef SIM_COMMON_OPEN_H
#define SIM_COMMON_OPEN_H

// sim_open_device's answer for a path that is not one of its devices.
constexpr int SIM_NOT_A_DEVICE = -2;

// Defined by each simulator: opens the device at `path` (as the program gave
// it) and returns its descriptor, or -1 with errno set, or SIM_NOT_A_DEVICE.
// openat passes only absolute paths: device paths are absolute.
int sim_open_device(const char *path, int flags);

// The fortified opens: the C library's headers declare them only under
// _FORTIFY_SOURCE, but programs built with it call them.
extern "C" int __open_2(const char *path, int flags);
extern "C" int __open64_2(const char *path, int flags);

#endif
