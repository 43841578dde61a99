// Baseline JPEG of planar YUV with libjpeg, for the simulated JPEG encoder
// and the MJPEG streamer's stand-in.
#ifndef PLANAR_JPEG_H
#define PLANAR_JPEG_H

#include <cstdint>
#include <vector>

// Encodes a w x h picture from planes in the capture layout: Y of w x h,
// U and V of w/2 x h/2 each.  sampling420 makes 4:2:0; otherwise 4:2:2,
// each chroma row used for two luma rows.  Rows past the bottom repeat the
// last one.  The JPEG is libjpeg's own: JFIF header, the standard Huffman
// tables, the IJG tables scaled to `quality`.
std::vector<uint8_t> planar_jpeg(const uint8_t *y, const uint8_t *u, const uint8_t *v, int w, int h, int quality,
                                 bool sampling420);

#endif
