/*
 * Scores square luma blocks of the current frame against the previous one; the search keeps the
 * cheapest displacement the scorer accepts.
 */
#include "sim_motion.h"

#include <cstddef>
#include <cstdlib>

long sim_block_sad(const SimPlanes &p, int x, int y, int dx, int dy, int n)
{
    const int w = p.width, h = p.height;
    // Only the displaced block is checked, so the caller must keep the block at (x, y) inside the
    // picture.
    if (x + dx < 0 || y + dy < 0 || x + dx + n > w || y + dy + n > h)
        return -1;
    long s = 0;
    for (int r = 0; r < n; r++) {
        const uint8_t *a = &p.luma[static_cast<size_t>(y + r) * w + x];
        const uint8_t *b = &p.previousLuma[static_cast<size_t>(y + dy + r) * w + x + dx];
        for (int c = 0; c < n; c++)
            s += std::abs(a[c] - b[c]);
    }
    return s;
}

void sim_block_match(const SimPlanes &p, int x, int y, int n, int &bx, int &by, long &best)
{
    bx = by = 0;
    best = sim_block_sad(p, x, y, 0, 0, n);
    // Each component can reach at most 8 + 4 + 2 + 1 = 15 pixels.
    for (int step = 8; step >= 1; step /= 2) {
        // Fixes the centre for this round, since bx and by change while its candidates are tried.
        const int cx = bx, cy = by;
        for (int dy = -step; dy <= step; dy += step)
            for (int dx = -step; dx <= step; dx += step) {
                const long s = sim_block_sad(p, x, y, cx + dx, cy + dy, n);
                // A tie keeps the earlier vector, so a flat, unchanged block stays at (0, 0).
                if (s >= 0 && (best < 0 || s < best)) {
                    best = s;
                    bx = cx + dx;
                    by = cy + dy;
                }
            }
    }
}
