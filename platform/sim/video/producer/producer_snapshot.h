// The stand-in's on-demand snapshot: one captured picture as a baseline
// JPEG (libvenc's JPEG encoder wrapper), written through libvenc's snapshot file.
#ifndef VENCSIM_PRODUCER_SNAPSHOT_H
#define VENCSIM_PRODUCER_SNAPSHOT_H

#include "venc.h"

// Encodes the 4:2:0 picture and writes /tmp/snapshot_cgi/snapshot.jpg;
// false when the picture could not be encoded.
bool writeSnapshot(const CaptureFrame &frame, int width, int height);

#endif
