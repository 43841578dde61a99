/* The camera's time base for every media time stamp: the monotonic clock in
 * struct timeval form. */
#ifndef MONO_TIME_H
#define MONO_TIME_H

#include <stdint.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Fills *tv from CLOCK_MONOTONIC (microseconds = nanoseconds / 1000) and
 * returns 0; prints "mono_gettimeofday : failed" and returns -1 when tv is
 * NULL or the clock cannot be read.  tz is not used. */
int mono_gettimeofday(struct timeval *tv, void *tz);

/* The same clock in microseconds; 0 when it cannot be read. */
uint64_t mono_usec(void);

#ifdef __cplusplus
}
#endif

#endif
