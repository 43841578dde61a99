// The producer's side of a frame ring (H.264, MPEG-4 or MJPEG): the fields
// the header table gives to the producer, and nothing else.
#ifndef VENCSIM_PRODUCER_RING_H
#define VENCSIM_PRODUCER_RING_H

#include "venc_ring.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

enum class RingType { H264, MPEG4, MJPEG };

class RingWriter {
public:
    // Attaches the segment by id; false when it cannot be attached or is
    // smaller than a ring of the type.
    bool attach(int id, RingType type = RingType::H264);
    // H.264 ring only.
    void setParamSets(const uint8_t *sps, int spsLen, const uint8_t *pps, int ppsLen);
    // MJPEG ring only: the RTP/JPEG header values.
    void setJpegHeader(int width, int height, int type, int qFactor, const uint8_t *tables, int tablesLength);
    void setReady();
    void setRunning(bool on);
    // Publishes one NAL unit (without start code) with the start code in
    // front.  A full ring (the reader behind) or an oversized unit drops it.
    bool publish(const uint8_t *nal, size_t len, int32_t frameType, const struct timeval &time);
    // Publishes a frame as it is, with the same drop rules.
    bool publishRaw(const uint8_t *frame, size_t len, int32_t frameType, const struct timeval &time);
    uint32_t dropped() const { return dropped_; }

private:
    bool write(const uint8_t *prefix, size_t prefixLen, const uint8_t *frame, size_t len, int32_t frameType,
               const struct timeval &time);

    void *base_ = nullptr;
    RingType type_ = RingType::H264;
    int32_t *ready_ = nullptr, *running_ = nullptr;
    uint32_t *readCount_ = nullptr, *writeCount_ = nullptr, *writeIndex_ = nullptr;
    FrameRingDesc *desc_ = nullptr;
    uint8_t (*buffers_)[FRAME_RING_BUFFER_SIZE] = nullptr;
    uint32_t dropped_ = 0;
};

#endif
