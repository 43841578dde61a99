/*
 * Puts a simulator's devices in front of the C library's open calls. Each exported function looks
 * up its real counterpart on first use and passes it to a helper, which asks sim_open_device first
 * and calls the real one only for other paths.
 */
#include "sim_open.h"
#include "sim_real.h"

#include <fcntl.h>
#include <stdarg.h>

namespace {

using OpenFn = int (*)(const char *, int, ...);
using Open2Fn = int (*)(const char *, int);
using OpenatFn = int (*)(int, const char *, int, ...);

int modeArg(int flags, va_list ap) { return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, int) : 0; }

int openVia(OpenFn real, const char *path, int flags, int mode)
{
    // A null path goes straight to the real function, so the simulator is never handed one.
    int fd = path ? sim_open_device(path, flags) : SIM_NOT_A_DEVICE;
    // Only SIM_NOT_A_DEVICE (-2) falls through; a device open that failed with -1 is returned as
    // it is, with its errno, and not retried on the real file system.
    return fd != SIM_NOT_A_DEVICE ? fd : real(path, flags, mode);
}

int open2Via(Open2Fn real, const char *path, int flags)
{
    int fd = path ? sim_open_device(path, flags) : SIM_NOT_A_DEVICE;
    return fd != SIM_NOT_A_DEVICE ? fd : real(path, flags);
}

// Device paths are absolute, so dirfd never matters for them.
int openatVia(OpenatFn real, int dirfd, const char *path, int flags, int mode)
{
    int fd = path && path[0] == '/' ? sim_open_device(path, flags) : SIM_NOT_A_DEVICE;
    return fd != SIM_NOT_A_DEVICE ? fd : real(dirfd, path, flags, mode);
}

}  // namespace

extern "C" {

int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int mode = modeArg(flags, ap);
    va_end(ap);
    // A function-local static is set on the first call, so an open made before this module's
    // global constructors run still finds its target.
    static OpenFn real = sim_real_fn<OpenFn>("open");
    return openVia(real, path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int mode = modeArg(flags, ap);
    va_end(ap);
    static OpenFn real = sim_real_fn<OpenFn>("open64");
    return openVia(real, path, flags, mode);
}

int __open_2(const char *path, int flags)
{
    // Forwarding to the real __open_2 rather than open keeps glibc's own check on flags that would
    // need a mode.
    static Open2Fn real = sim_real_fn<Open2Fn>("__open_2");
    return open2Via(real, path, flags);
}

int __open64_2(const char *path, int flags)
{
    static Open2Fn real = sim_real_fn<Open2Fn>("__open64_2");
    return open2Via(real, path, flags);
}

int openat(int dirfd, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int mode = modeArg(flags, ap);
    va_end(ap);
    static OpenatFn real = sim_real_fn<OpenatFn>("openat");
    return openatVia(real, dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int mode = modeArg(flags, ap);
    va_end(ap);
    static OpenatFn real = sim_real_fn<OpenatFn>("openat64");
    return openatVia(real, dirfd, path, flags, mode);
}

}  // extern "C"
