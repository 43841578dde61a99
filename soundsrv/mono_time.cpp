#include "mono_time.h"

#include <stdio.h>
#include <time.h>

extern "C" int mono_gettimeofday(struct timeval *tv, void *tz)
{
    struct timespec ts;
    if (!tv || clock_gettime(CLOCK_MONOTONIC, &ts) != 0) {
        printf("mono_gettimeofday : failed\n");
        return -1;
    }
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}
