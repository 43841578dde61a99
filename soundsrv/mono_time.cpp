/*
 * Reads the monotonic clock as a timeval or a microsecond count, fit for measuring intervals but
 * not for telling the date.
 */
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

extern "C" uint64_t mono_usec(void)
{
    struct timeval tv;
    if (mono_gettimeofday(&tv, nullptr) != 0)
        return 0;
    // Widened before multiplying: in 32 bits the product would wrap after about 4294 seconds.
    return (uint64_t)tv.tv_sec * 1000000u + (uint64_t)tv.tv_usec;
}
