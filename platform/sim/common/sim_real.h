// The C library's own versions of the calls the simulators interpose, looked
// up once past the interposer (RTLD_NEXT).
#ifndef SIM_COMMON_REAL_H
#define SIM_COMMON_REAL_H

#include <dlfcn.h>
#include <stddef.h>
#include <sys/types.h>

template <typename F>
F sim_real_fn(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int sim_real_open(const char *path, int flags, mode_t mode = 0);
int sim_real_close(int fd);
ssize_t sim_real_read(int fd, void *buf, size_t n);
ssize_t sim_real_write(int fd, const void *buf, size_t n);
int sim_real_ioctl(int fd, unsigned long request, void *arg);

#endif
