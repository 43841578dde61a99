/* Frame-level rate control of the hardware encoders: after each encoded
 * frame the encoder wrapper reports the QP used, the frame's size and
 * whether it was intra; the state then holds the QP for the next frame.
 *
 * Two instances of one algorithm: H264RateControl* (QP 1-51) on
 * RateControlState and MP4RateControl* (QP 1-31) on MP4RateControlState.
 * The states are embedded in the encoder objects; the camera's layout packs
 * doubles and 64-bit counters on 4 bytes (580 and 420 bytes there).
 */
#ifndef VENC_RATE_CONTROL_H
#define VENC_RATE_CONTROL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 4)

/* One leaky bucket: the target rate's or the maximum rate's. */
typedef struct RateBucket {
    uint64_t frames; /* frames accounted since the last (re)initialisation */
    double bytes;    /* their bytes (after a re-initialisation: the carried deviation) */
    uint32_t rate;   /* bit/s */
    double average;  /* running average of P-frame sizes, bytes */
    double expected; /* rate / 8 / frame rate, bytes per frame */
} RateBucket;

#define VENC_RATE_CONTROL_STATE(carries)                                                    \
    struct {                                                                                \
        int32_t currentQP; /* QP for the next frame */                                      \
        int16_t initialQP; /* of the last initialisation */                                 \
        double frameRate;                                                                   \
        int16_t maxQP, minQP;                                                               \
        double carry[carries]; /* fractional carry per QP value */                          \
        double average2QP;     /* running average of 2 / QP */                              \
        int32_t qpWindow;      /* length of the 2/QP average */                             \
        int32_t sizeWindow;    /* length of the P-frame size average */                     \
        int32_t fullnessDivisor;                                                            \
        int32_t holdLength; /* two-rate mode: switches that start a hold, its frames */     \
        int32_t switchCounter;                                                              \
        int32_t holdFlag; /* two-rate mode: 1 while only the target bucket is used */       \
        RateBucket target, maximum;                                                         \
        int32_t qpSum, qpCount; /* two-rate mode: 128-unit average of the QPs used */       \
        double gap;             /* two-rate mode: bytes per frame between the rates */      \
        double threshold;       /* two-rate mode: switching threshold, bytes */             \
        uint64_t framesSeen;                                                                \
        int32_t mode;           /* 0 target, 1 target and maximum, 2 maximum; -1 refused */ \
        RateBucket *lastBucket; /* bucket of the previous update, or none */                \
    }

typedef VENC_RATE_CONTROL_STATE(52) RateControlState;
typedef VENC_RATE_CONTROL_STATE(32) MP4RateControlState;

#pragma pack(pop)

int H264RateControlInit(RateControlState *rc, uint32_t targetRate, int sizeWindow, int qpWindow, int fullnessDivisor,
                        float frameRate, int maxQP, int minQP, int initialQP, uint32_t maxRate, int holdLength);
int H264RateControlReInit(RateControlState *rc, uint32_t targetRate, float frameRate, int maxQP, int minQP,
                          uint32_t maxRate, int holdLength);
void H264RateControlUpdate(RateControlState *rc, int16_t qp, int frameBytes, int intra);

int MP4RateControlInit(MP4RateControlState *rc, uint32_t targetRate, int sizeWindow, int qpWindow, int fullnessDivisor,
                       float frameRate, int maxQP, int minQP, int initialQP, uint32_t maxRate, int holdLength);
int MP4RateControlReInit(MP4RateControlState *rc, uint32_t targetRate, float frameRate, int maxQP, int minQP,
                         uint32_t maxRate, int holdLength);
void MP4RateControlUpdate(MP4RateControlState *rc, int16_t qp, int frameBytes, int intra);

#ifdef __cplusplus
}
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu
#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(RateBucket) == 36, "RateBucket is 36 bytes");
static_assert(sizeof(RateControlState) == 580, "RateControlState is 580 bytes");
static_assert(sizeof(MP4RateControlState) == 420, "MP4RateControlState is 420 bytes");
static_assert(offsetof(RateControlState, frameRate) == 8 && offsetof(RateControlState, carry) == 20 &&
                  offsetof(RateControlState, target) == 468 && offsetof(RateControlState, mode) == 572,
              "RateControlState offsets");
#endif
#endif

#endif
