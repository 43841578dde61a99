// Whole-buffer writes for the platform stand-ins (retrying short writes and EINTR).
#ifndef FD_IO_H
#define FD_IO_H

#include <cerrno>
#include <cstddef>
#include <unistd.h>

inline bool fd_write_all(int fd, const char *data, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

#endif
