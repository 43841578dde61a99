// The monotonic clock that libvenc's host provides, for the stand-in
// producer and the stream demo.
#include "venc.h"

#include <time.h>

#include <cstdio>

extern "C" int mono_gettimeofday(struct timeval *tv, void *)
{
    struct timespec ts;
    if (!tv || clock_gettime(CLOCK_MONOTONIC, &ts) < 0) {
        printf("mono_gettimeofday : failed\n");
        return -1;
    }
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = ts.tv_nsec / 1000;
    return 0;
}
