/* Opens the simulated capture device and leaves it to exit_closer's
 * destructor to query and close it at exit.  Exits 0 when both calls were
 * served; under AddressSanitizer a use of freed simulator state ends the
 * program with an error report instead. */
#include <fcntl.h>
#include <stdio.h>

extern int exit_closer_fd;

int main(void)
{
    exit_closer_fd = open("/dev/video0", O_RDWR);
    if (exit_closer_fd < 0) {
        perror("/dev/video0");
        return 1;
    }
    return 0;
}
