/*
 * Each wrapper looks up the next definition of its function on its first call and keeps the
 * pointer, so simulator code can work on real files without landing in the interposed versions.
 */
#include "sim_real.h"

int sim_real_open(const char *path, int flags, mode_t mode)
{
    static auto real = sim_real_fn<int (*)(const char *, int, ...)>("open");
    return real(path, flags, mode);
}

int sim_real_close(int fd)
{
    static auto real = sim_real_fn<int (*)(int)>("close");
    return real(fd);
}

ssize_t sim_real_read(int fd, void *buf, size_t n)
{
    static auto real = sim_real_fn<ssize_t (*)(int, void *, size_t)>("read");
    return real(fd, buf, n);
}

ssize_t sim_real_write(int fd, const void *buf, size_t n)
{
    static auto real = sim_real_fn<ssize_t (*)(int, const void *, size_t)>("write");
    return real(fd, buf, n);
}

int sim_real_ioctl(int fd, unsigned long request, void *arg)
{
    // The pointer type is variadic, like the C library's ioctl, so the argument is passed the way
    // that function expects.
    static auto real = sim_real_fn<int (*)(int, unsigned long, ...)>("ioctl");
    return real(fd, request, arg);
}
