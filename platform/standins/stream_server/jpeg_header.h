// The JPEG header an RTP/JPEG receiver builds around a scan from the payload
// header's values and the in-band quantisation tables: DQT, SOF0 for the
// type's sampling (0: 4:2:2, 1: 4:2:0), the standard Huffman tables, SOS.
#ifndef JPEG_HEADER_H
#define JPEG_HEADER_H

#include <cstdint>
#include <string>

// tables: 64 luminance then 64 chrominance steps.
std::string jpegHeaderFor(int width, int height, int type, const uint8_t *tables);

#endif
