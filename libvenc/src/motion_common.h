// The parts of motion detection both encoders' detectors share: the two map
// filters (on maps of any cell width), the background-change guard and the
// window counting.
#ifndef VENC_MOTION_COMMON_H
#define VENC_MOTION_COMMON_H

#include <stdint.h>

namespace venc_motion {

template <typename T>
bool setAt(const T *map, int columns, int rows, int r, int c)
{
    return r >= 0 && r < rows && c >= 0 && c < columns && map[r * columns + c];
}

// Clears every set cell without a set cell among its 8 neighbours.
template <typename T>
void noiseFilter(T *map, int columns, int rows)
{
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            if (!map[r * columns + c])
                continue;
            bool neighbour = false;
            for (int dr = -1; dr <= 1 && !neighbour; dr++)
                for (int dc = -1; dc <= 1 && !neighbour; dc++)
                    neighbour = (dr || dc) && setAt(map, columns, rows, r + dr, c + dc);
            if (!neighbour)
                map[r * columns + c] = 0;
        }
}

// Clears the border cells and every set cell that is not part of a set 2x2 square.
template <typename T>
void squareFilter(T *map, int columns, int rows)
{
    auto at = [&](int r, int c) { return setAt(map, columns, rows, r, c); };
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            T &cell = map[r * columns + c];
            if (r == 0 || c == 0 || r == rows - 1 || c == columns - 1) {
                cell = 0;
                continue;
            }
            if (!cell)
                continue;
            const bool square = (at(r, c - 1) && at(r - 1, c - 1) && at(r - 1, c)) ||
                                (at(r - 1, c) && at(r - 1, c + 1) && at(r, c + 1)) ||
                                (at(r, c + 1) && at(r + 1, c + 1) && at(r + 1, c)) ||
                                (at(r + 1, c) && at(r + 1, c - 1) && at(r, c - 1));
            if (!square)
                cell = 0;
        }
}

// The background-change guard: a change beyond `limit` blanks this run and
// the next.  True when the run is blanked.
template <typename Flag>
bool blankedByChange(uint32_t background, int32_t &previous, Flag &blankNext, long long limit)
{
    const long long change = static_cast<long long>(background) - previous;
    if ((change < 0 ? -change : change) > limit) {
        previous = static_cast<int32_t>(background);
        blankNext = 1;
        return true;
    }
    previous = static_cast<int32_t>((previous + static_cast<long long>(background)) / 2);
    if (blankNext) {
        blankNext = 0;
        return true;
    }
    return false;
}

// Adds each macroblock active in either map to every window containing it;
// `inWindow(w, r, c)` tells whether window w contains (r, c).
template <typename A, typename B, typename InWindow>
void countWindows(const A *active, const B *intraActive, int columns, int rows, int windows, uint32_t *count,
                  InWindow inWindow)
{
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < columns; c++) {
            const int at = r * columns + c;
            if (!active[at] && !intraActive[at])
                continue;
            for (int w = 0; w < windows; w++)
                if (inWindow(w, r, c))
                    count[w]++;
        }
}

}  // namespace venc_motion

#endif
