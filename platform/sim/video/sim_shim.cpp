// LD_PRELOAD interposer: open (the common open family, sim_open.h), ioctl,
// mmap, write and close on the simulated devices' paths (resolved under CAM_ROOT) go
// to the device table; every other call passes through to the C library
// untouched.  The descriptor handed out is a real one (a memfd for capture
// buffers), so the program under test makes exactly the system calls it
// makes on the camera.
#include "cam_path.h"
#include "sim_device.h"
#include "sim_faults.h"
#include "sim_log.h"
#include "sim_open.h"
#include "sim_open_list.h"
#include "sim_real.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using IoctlFn = int (*)(int, unsigned long, ...);
// Built without 64-bit file offsets (see CMakeLists.txt): on a 32-bit camera
// mmap takes a 32-bit offset and mmap64 a 64-bit one, and each interposer
// must take its own call's arguments.
using MmapFn = void *(*)(void *, size_t, int, int, int, off_t);
using Mmap64Fn = void *(*)(void *, size_t, int, int, int, off64_t);

using Opens = SimOpenList<SimOpen>;

Opens &registry() { return Opens::instance(); }

const SimDevice *deviceFor(const char *path)
{
    if (!path)
        return nullptr;
    for (const SimDevice *const *table : {sim_devices, sim_tuner_files()})
        for (const SimDevice *const *d = table; *d; d++)
            if (camPath((*d)->path) == path || strcmp((*d)->path, path) == 0)
                return *d;
    return nullptr;
}

// Open descriptors of devices that take writes: while there are none, a
// write never waits for the table's lock.
std::atomic<int> writableOpens{0};

SimOpen *findOpen(int fd) { return registry().find(fd); }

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
    if (fd >= 0) {
        registry().add(SimOpen{fd, dev, state});
        if (dev->write)
            writableOpens++;
    }
    line.done(fd, err);
    errno = err;
    return fd;
}

}  // namespace

// The open family (sim_open.cpp) asks here first.
int sim_open_device(const char *path, int flags)
{
    const SimDevice *dev = deviceFor(path);
    return dev ? openDevice(dev, flags) : SIM_NOT_A_DEVICE;
}

extern "C" {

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
    static IoctlFn real = sim_real_fn<IoctlFn>("ioctl");
    return real(fd, request, arg);
}

}  // extern "C"

// Programs built with 64-bit file offsets call mmap64.
template <typename Fn>
static void *simMmap(Fn real, void *addr, size_t length, int prot, int flags, int fd, off64_t offset)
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

extern "C" {

void *mmap(void *addr, size_t length, int prot, int flags, int fd, off_t offset)
{
    static MmapFn real = sim_real_fn<MmapFn>("mmap");
    return simMmap(real, addr, length, prot, flags, fd, offset);
}

void *mmap64(void *addr, size_t length, int prot, int flags, int fd, off64_t offset)
{
    static Mmap64Fn real = sim_real_fn<Mmap64Fn>("mmap64");
    return simMmap(real, addr, length, prot, flags, fd, offset);
}

ssize_t write(int fd, const void *buf, size_t n)
{
    if (writableOpens.load() > 0) {
        std::lock_guard<std::recursive_mutex> guard(registry().lock);
        if (SimOpen *o = findOpen(fd))
            if (o->dev->write)
                return o->dev->write(o, buf, n);
    }
    return sim_real_write(fd, buf, n);
}

int close(int fd)
{
    {
        std::lock_guard<std::recursive_mutex> guard(registry().lock);
        SimOpen o;
        if (registry().take(fd, &o)) {
            if (o.dev->close)
                o.dev->close(&o);
            if (o.dev->write)
                writableOpens--;
            SimLogLine(o.dev->path, "close").done(0, 0);
        }
    }
    return sim_real_close(fd);
}

}  // extern "C"
