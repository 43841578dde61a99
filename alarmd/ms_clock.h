// The daemon's millisecond clock: the monotonic time and a sleep that a
// signal does not cut short.
#ifndef ALARMD_MS_CLOCK_H
#define ALARMD_MS_CLOCK_H

#include <errno.h>
#include <stdint.h>
#include <time.h>

// CLOCK_MONOTONIC in milliseconds.
inline int64_t monotonic_ms()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Sleeps `ms` milliseconds, resuming after a signal with the time left.
inline void sleep_ms(long ms)
{
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

#endif
