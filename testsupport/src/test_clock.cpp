// The test programs are libvenc's host: they provide the monotonic clock.
#include "venc.h"

#include <time.h>

extern "C" int mono_gettimeofday(struct timeval *tv, void *)
{
    struct timespec ts;
    if (!tv || clock_gettime(CLOCK_MONOTONIC, &ts) < 0)
        return -1;
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}
