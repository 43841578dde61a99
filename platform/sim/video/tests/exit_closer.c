/* A library that uses a simulated capture device from its destructor.  The
 * program links it, so the C library finalises it after the preloaded
 * simulator: its calls reach the simulator's interposers after the
 * simulator's own destructors have run. */
#include "v4l1_driver.h"

#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

int exit_closer_fd = -1;

__attribute__((destructor)) static void useDeviceAtExit(void)
{
    struct video_capability cap;
    if (exit_closer_fd < 0)
        return;
    /* Only the simulator answers this request on the descriptor (a memfd). */
    if (ioctl(exit_closer_fd, VIDIOCGCAP, &cap) != 0 || close(exit_closer_fd) != 0)
        _exit(2);
}
