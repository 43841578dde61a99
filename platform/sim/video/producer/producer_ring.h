// The producer's side of the H.264 frame ring: the fields the header table
// gives to the producer, and nothing else.
#ifndef VENCSIM_PRODUCER_RING_H
#define VENCSIM_PRODUCER_RING_H

#include "venc_ring.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

class RingWriter {
public:
    // Attaches the segment by id; false when it cannot be attached or is
    // smaller than a ring.
    bool attach(int id);
    void setParamSets(const uint8_t *sps, int spsLen, const uint8_t *pps, int ppsLen);
    void setReady();
    void setRunning(bool on);
    // Publishes one NAL unit (without start code) with the start code in
    // front.  A full ring (the reader behind) or an oversized unit drops it.
    bool publish(const uint8_t *nal, size_t len, int32_t frameType, const struct timeval &time);
    uint32_t dropped() const { return dropped_; }

private:
    H264FrameRing *ring_ = nullptr;
    uint32_t dropped_ = 0;
};

#endif
