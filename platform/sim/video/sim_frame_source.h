// Pictures for the simulated sensor: a moving test pattern, or the frames
// of a raw 4:2:0 planar file (VENCSIM_SOURCE=path; it must hold frames of
// the capture window's size, and is read in a loop).
#ifndef VENCSIM_FRAME_SOURCE_H
#define VENCSIM_FRAME_SOURCE_H

#include <stdint.h>

// Writes picture number `seq` of width x height into `out` in the V4L1
// palette's layout: 4:2:0 or 4:2:2 planes; palette 7 (packed 4:2:2) as U Y V Y
// bytes per pixel pair, the order of libvenc's colour word; RGB gets the
// planar bytes (the simulator's choice).
void sim_render_frame(uint8_t *out, int width, int height, int palette, uint32_t seq);

#endif
