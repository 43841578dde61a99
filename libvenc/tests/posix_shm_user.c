/* A library that knows only POSIX shared memory: it is linked against the
 * C library alone, as a host's other libraries are. */
#include "posix_shm_user.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

int posix_shm_roundtrip(const char *name)
{
    int fd = shm_open(name, O_CREAT | O_EXCL | O_RDWR, 0600);
    if (fd < 0)
        return -1;
    int ok = ftruncate(fd, 4096) == 0;
    close(fd);
    return shm_unlink(name) == 0 && ok ? 0 : -1;
}
