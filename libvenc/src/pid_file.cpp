// The pid file that names a channel's producer, so that a snapshot can be
// requested from it by signal.
#include "cam_path.h"
#include "venc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

extern "C" void create_pid_file(int channel)
{
    const char *path = channel == 1 ? "/var/run/mdengine_ch1.pid" : "/var/run/mdengine_ch2.pid";
    int fd = open(camPath(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        printf("Failed to create PID file\n");
        return;
    }
    char text[16];
    int n = snprintf(text, sizeof text, "%d", static_cast<int>(getpid()));
    if (write(fd, text, n) != n)
        printf("Failed to create PID file\n");
    close(fd);
}
