// LD_PRELOAD interposer: open, ioctl, mmap and close on the simulated
// devices' paths (resolved under CAM_ROOT) go to the device table; every
// other call passes through to the C library untouched.  The descriptor
// handed out is a real one (a memfd for capture buffers), so the program
// under test makes exactly the system calls it makes on the camera.
#include "cam_path.h"
#include "sim_device.h"
#include "sim_faults.h"
#include "sim_log.h"
#include "sim_real.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

template <typename F>
F realFn(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char *, int, ...);
using OpenatFn = int (*)(int, const char *, int, ...);
using CloseFn = int (*)(int);
using IoctlFn = int (*)(int, unsigned long, ...);
using MmapFn = void *(*)(void *, size_t, int, int, int, off_t);

// The open descriptors and their lock.  Never destroyed: libraries loaded
// with the program run their destructors after ours at exit, and a close or
// ioctl from one of them must still find a live table.
struct Registry {
    std::recursive_mutex lock;
    std::vector<SimOpen> opens;
};

Registry &registry()
{
    static Registry *r = new Registry;
    return *r;
}

const SimDevice *deviceFor(const char *path)
{
    if (!path)
        return nullptr;
    for (const SimDevice *const *d = sim_devices; *d; d++)
        if (camPath((*d)->path) == path || strcmp((*d)->path, path) == 0)
            return *d;
    return nullptr;
}

SimOpen *findOpen(int fd)
{
    for (SimOpen &o : registry().opens)
        if (o.fd == fd)
            return &o;
    return nullptr;
}

int openDevice(const SimDevice *dev, int flags)
{
    std::lock_guard<std::recursive_mutex> guard(registry().lock);
    SimLogLine line(dev->path, "open");
    line.hex("flags", static_cast<unsigned>(flags));
    if (int err = sim_fault("open")) {
        line.done(-1, err);
        errno = err;
        return -1;
    }
    void *state = nullptr;
    int fd = dev->open(dev, flags, &state);
    int err = fd < 0 ? errno : 0;
    if (fd >= 0)
        registry().opens.push_back(SimOpen{fd, dev, state});
    line.done(fd, err);
    errno = err;
    return fd;
}

int mode_arg(int flags, va_list ap)
{
    return (flags & (O_CREAT | O_TMPFILE)) ? va_arg(ap, int) : 0;
}

} // namespace

int sim_real_open(const char *path, int flags, mode_t mode)
{
    static OpenFn real = realFn<OpenFn>("open");
    return real(path, flags, mode);
}

int sim_real_close(int fd)
{
    static CloseFn real = realFn<CloseFn>("close");
    return real(fd);
}

extern "C" {

int open(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int mode = mode_arg(flags, ap);
    va_end(ap);
    if (const SimDevice *dev = deviceFor(path))
        return openDevice(dev, flags);
    return sim_real_open(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int mode = mode_arg(flags, ap);
    va_end(ap);
    if (const SimDevice *dev = deviceFor(path))
        return openDevice(dev, flags);
    static OpenFn real = realFn<OpenFn>("open64");
    return real(path, flags, mode);
}

int __open_2(const char *path, int flags)
{
    if (const SimDevice *dev = deviceFor(path))
        return openDevice(dev, flags);
    static auto real = realFn<int (*)(const char *, int)>("__open_2");
    return real(path, flags);
}

int __open64_2(const char *path, int flags)
{
    if (const SimDevice *dev = deviceFor(path))
        return openDevice(dev, flags);
    static auto real = realFn<int (*)(const char *, int)>("__open64_2");
    return real(path, flags);
}

// openat and openat64: device paths are absolute, so dirfd never matters.
static int simOpenat(OpenatFn real, int dirfd, const char *path, int flags, int mode)
{
    if (const SimDevice *dev = path[0] == '/' ? deviceFor(path) : nullptr)
        return openDevice(dev, flags);
    return real(dirfd, path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int mode = mode_arg(flags, ap);
    va_end(ap);
    static OpenatFn real = realFn<OpenatFn>("openat");
    return simOpenat(real, dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    va_list ap;
    va_start(ap, flags);
    int mode = mode_arg(flags, ap);
    va_end(ap);
    static OpenatFn real = realFn<OpenatFn>("openat64");
    return simOpenat(real, dirfd, path, flags, mode);
}

int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    {
        std::lock_guard<std::recursive_mutex> guard(registry().lock);
        if (SimOpen *o = findOpen(fd))
            return o->dev->ioctl(o, request, arg);
    }
    static IoctlFn real = realFn<IoctlFn>("ioctl");
    return real(fd, request, arg);
}

// Programs built with 64-bit file offsets call mmap64.
static void *simMmap(MmapFn real, void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    if (fd < 0)
        return real(addr, length, prot, flags, fd, offset);
    std::lock_guard<std::recursive_mutex> guard(registry().lock);
    SimOpen *o = findOpen(fd);
    if (!o)
        return real(addr, length, prot, flags, fd, offset);
    SimLogLine line(o->dev->path, "mmap");
    line.field("length", static_cast<long long>(length)).hex("prot", prot).hex("flags", flags).field("offset", offset);
    if (int err = sim_fault("mmap")) {
        line.done(-1, err);
        errno = err;
        return MAP_FAILED;
    }
    void *p = real(addr, length, prot, flags, fd, offset);
    int err = p == MAP_FAILED ? errno : 0;
    if (p != MAP_FAILED && offset == 0 && o->dev->mapped)
        o->dev->mapped(o, p, length);
    line.done(p == MAP_FAILED ? -1 : 0, err);
    errno = err;
    return p;
}

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    static MmapFn real = realFn<MmapFn>("mmap");
    return simMmap(real, addr, length, prot, flags, fd, offset);
}

void *mmap64(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    static MmapFn real = realFn<MmapFn>("mmap64");
    return simMmap(real, addr, length, prot, flags, fd, offset);
}

int close(int fd)
{
    {
        std::lock_guard<std::recursive_mutex> guard(registry().lock);
        std::vector<SimOpen> &opens = registry().opens;
        for (size_t i = 0; i < opens.size(); i++) {
            if (opens[i].fd != fd)
                continue;
            SimOpen o = opens[i];
            opens.erase(opens.begin() + i);
            if (o.dev->close)
                o.dev->close(&o);
            SimLogLine(o.dev->path, "close").done(0, 0);
            break;
        }
    }
    return sim_real_close(fd);
}

} // extern "C"
