// LD_PRELOAD interposer for the board's driver nodes: open (the common open
// family, sim_open.h), ioctl and close on a node's path (resolved under
// CAM_ROOT) go to the device table; every other call passes through to the
// C library untouched.  Each call is logged to SIM_BOARD_LOG with the node's
// path, the request number and the result.
#include "board_device.h"

#include "cam_path.h"
#include "sim_log_line.h"
#include "sim_open.h"
#include "sim_open_list.h"
#include "sim_real.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

using IoctlFn = int (*)(int, unsigned long, ...);

const char kLogVar[] = "SIM_BOARD_LOG";

using Opens = SimOpenList<BoardOpen>;

Opens &opens() { return Opens::instance(); }

const BoardDevice *nodeFor(const char *path)
{
    for (const BoardDevice *const *d = sim_board_devices; *d; d++)
        if (strcmp((*d)->path, path) == 0 || camPath((*d)->path) == path)
            return *d;
    return nullptr;
}

BoardOpen *findOpen(int fd) { return opens().find(fd); }

}  // namespace

int sim_board_descriptor(int flags) { return sim_real_open("/dev/null", O_RDWR | (flags & O_CLOEXEC), 0); }

int sim_open_device(const char *path, int flags)
{
    const BoardDevice *dev = nodeFor(path);
    if (!dev)
        return SIM_NOT_A_DEVICE;
    std::lock_guard<std::recursive_mutex> guard(opens().lock);
    SimCallLine line(kLogVar, dev->path, "open");
    line.hex("flags", static_cast<unsigned>(flags));
    void *state = nullptr;
    int fd = dev->open(dev, flags, &state);
    int err = fd < 0 ? errno : 0;
    if (fd >= 0)
        opens().add(BoardOpen{fd, dev, state});
    line.done(fd, err);
    errno = err;
    return fd;
}

extern "C" {

int ioctl(int fd, unsigned long request, ...)
{
    va_list ap;
    va_start(ap, request);
    void *arg = va_arg(ap, void *);
    va_end(ap);
    {
        std::lock_guard<std::recursive_mutex> guard(opens().lock);
        if (BoardOpen *o = findOpen(fd)) {
            SimCallLine line(kLogVar, o->dev->path, "ioctl");
            line.hex("request", request);
            int rc = o->dev->ioctl(o, request, arg);
            int err = rc < 0 ? errno : 0;
            line.done(rc, err);
            errno = err;
            return rc;
        }
    }
    static IoctlFn real = sim_real_fn<IoctlFn>("ioctl");
    return real(fd, request, arg);
}

int close(int fd)
{
    {
        std::lock_guard<std::recursive_mutex> guard(opens().lock);
        BoardOpen o;
        if (opens().take(fd, &o)) {
            if (o.dev->close)
                o.dev->close(&o);
            SimCallLine(kLogVar, o.dev->path, "close").done(0, 0);
        }
    }
    return sim_real_close(fd);
}

}  // extern "C"
