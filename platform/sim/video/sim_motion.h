// Block matching of the simulated encoders' macroblock records: the luma of
// the frame just encoded against the one before.
#ifndef VENCSIM_MOTION_H
#define VENCSIM_MOTION_H

#include <stdint.h>

struct SimPlanes {
    const uint8_t *luma, *previousLuma;
    int width, height;
};

// Sum of absolute differences of an n x n block at (x, y) of the current
// frame against (x + dx, y + dy) of the previous one; -1 outside the picture.
long sim_block_sad(const SimPlanes &p, int x, int y, int dx, int dy, int n);

// Three-step search from (0, 0) with steps 8, 4, 2, 1: the best vector and
// its cost.
void sim_block_match(const SimPlanes &p, int x, int y, int n, int &bx, int &by, long &best);

#endif
