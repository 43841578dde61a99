// The C library's own versions of the calls the simulator interposes.
#ifndef VENCSIM_REAL_H
#define VENCSIM_REAL_H

#include <sys/types.h>

int sim_real_open(const char *path, int flags, mode_t mode);
int sim_real_close(int fd);

#endif
