// What the H.264 and MPEG-4 encoder wrappers do alike after a frame: the
// window alarms and percentages of a motion run, and the length clipped to
// the caller's capacity with the statistics.
#ifndef VENC_ENCODER_COMMON_H
#define VENC_ENCODER_COMMON_H

#include "venc_h264enc.h"

#include <cstdio>

namespace venc_encoder {

// Alarm bit w when window w's count exceeds its threshold; percentage
// count x 100 / area, 0 for an area of 0.
template <typename Threshold, typename Area>
void reportWindows(EncodedFrame *out, const uint32_t *counts, int windows, Threshold threshold, Area area)
{
    for (int w = 0; w < windows; w++) {
        if (counts[w] > static_cast<uint32_t>(threshold(w)))
            out->alarmBits |= 1u << w;
        const long long a = static_cast<long long>(area(w));
        out->percent[w] = static_cast<uint8_t>(a > 0 ? counts[w] * 100ull / static_cast<unsigned long long>(a) : 0);
    }
}

struct Statistics {
    uint32_t &framesEncoded, &bytesDelivered, &bytesTruncated;
};

// The delivered length: the driver's, or the capacity with `tag`'s
// truncation message and -1 when the frame is longer.
inline int deliver(EncodedFrame *out, uint32_t length, const char *tag, Statistics s)
{
    int result = 0;
    const uint32_t capacity = static_cast<uint32_t>(out->capacity);
    if (length > capacity) {
        const uint32_t excess = length - capacity;
        out->length = out->capacity;
        s.bytesTruncated += excess;
        fprintf(stderr, "%s: frame %u bytes truncated !\n", tag, excess);
        result = -1;
    } else {
        out->length = static_cast<int32_t>(length);
    }
    s.framesEncoded++;
    s.bytesDelivered += static_cast<uint32_t>(out->length);
    return result;
}

// The rest of a frame after the driver encoded it: unless it was a forced
// I-frame, the rate control's update and the motion cadence (a run of
// `detect` every `interval`-th P-frame while motion is enabled); then the
// frame's type and its delivery.
template <typename Encoder, typename UpdateRate, typename Detect>
int finishFrame(Encoder *enc, EncodedFrame *out, bool forceI, int32_t frameType, uint32_t length, bool motionEnabled,
                int32_t interval, const char *tag, UpdateRate updateRate, Detect detect)
{
    if (!forceI) {
        updateRate();
        enc->framesSinceMotion++;
        out->motionValid = 0;
        // An interval of 0 or less never runs (it would divide by zero).
        if (motionEnabled && frameType == 0 && interval > 0 &&
            enc->framesSinceMotion % static_cast<uint32_t>(interval) == 0) {
            detect();
            enc->framesSinceMotion = 0;
            out->motionValid = 1;
        }
    }
    out->frameType = frameType;
    return deliver(out, length, tag, {enc->framesEncoded, enc->bytesDelivered, enc->bytesTruncated});
}

// An encoder's close: -1 for none; a device that never opened is reported.
template <typename Encoder, typename Release>
int closeEncoder(Encoder *enc, Release release)
{
    if (!enc)
        return -1;
    if (enc->fd < 0)
        printf("Invalid device\n");
    release(enc);
    return 0;
}

}  // namespace venc_encoder

#endif
