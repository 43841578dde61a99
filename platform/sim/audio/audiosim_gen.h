/* The microphone generator of the audio simulator.  Shared with the tests so
 * they can compute what the daemon read: sample n of the left channel is a
 * deterministic pseudo-noise (never periodic over a test's length, so a frame
 * can only match at its own position), the right channel a 1 kHz tone, so a
 * daemon that keeps the wrong channel is caught at once. */
#ifndef AUDIOSIM_GEN_H
#define AUDIOSIM_GEN_H

#include <stdint.h>

static inline int16_t audiosim_gen_left(uint32_t n)
{
    uint32_t h = n * 2654435761u;
    h ^= h >> 15;
    h *= 2246822519u;
    h ^= h >> 13;
    return (int16_t)((int32_t)(h & 0x3FFF) - 8192);
}

static inline int16_t audiosim_gen_right(uint32_t n)
{
    /* 1 kHz at 8 kHz: one period is 8 samples. */
    static const int16_t tone[8] = {0, 2121, 3000, 2121, 0, -2121, -3000, -2121};
    return tone[n & 7];
}

#endif
