// The stand-in's snapshots: one captured picture as a baseline JPEG
// (libvenc's JPEG encoder wrapper), written through libvenc's snapshot files.
#ifndef VENCSIM_PRODUCER_SNAPSHOT_H
#define VENCSIM_PRODUCER_SNAPSHOT_H

#include "venc.h"

// On demand: encodes the 4:2:0 picture and writes
// /tmp/snapshot_cgi/snapshot.jpg; false when the picture could not be encoded.
bool writeSnapshot(const CaptureFrame &frame, int width, int height);

// Of a detection: writes the picture into /tmp/snapshot/ (libvenc writes it
// only while the folder is empty); false when it could not be encoded.
bool writeDetectionSnapshot(const CaptureFrame &frame, int width, int height);

#endif
