/* The producer frame rings: the shared-memory records between libvenc (the
 * reader, inside the stream server) and a producer process (the writer), and
 * the real-time signal that commands the producer.
 *
 * All fields are 32-bit in the machine's byte order.  The reader writes only
 * the reader's fields (send parameter sets, toggle, IDR count, read count,
 * read index); the producer only the others.  No locks: one reader, one
 * writer, counters compared for equality.
 */
#ifndef VENC_RING_H
#define VENC_RING_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Literal signal number 40, not SIGRTMIN+n: C libraries disagree on SIGRTMIN. */
#define PRODUCER_SIGNAL        40
#define PRODUCER_CMD_START     2
#define PRODUCER_CMD_STOP      3
#define PRODUCER_CMD_SNAPSHOT  7
#define PRODUCER_CMD_UPDATE    8

#define FRAME_RING_BUFFERS     2
#define FRAME_RING_BUFFER_SIZE 512000
#define H264_PARAM_SET_MAX     128

/* Description of one ring buffer's frame. */
typedef struct FrameRingDesc {
    int32_t frameType;      /* the producer's value, passed on as is */
    uint32_t reserved0[2];
    uint32_t timeSec;       /* capture time, monotonic clock */
    uint32_t timeUsec;
    uint32_t length;        /* bytes of the frame in its buffer */
    uint32_t reserved1[10];
} FrameRingDesc;

typedef struct H264FrameRing {
    int32_t ready;          /* producer: attached and ready */
    int32_t running;        /* producer: capturing */
    int32_t sendParamSets;  /* reader */
    int32_t paramSetToggle; /* reader: next parameter set is the SPS */
    int32_t idrCount;       /* reader */
    uint32_t readCount;     /* reader */
    uint32_t writeCount;    /* producer */
    uint32_t readIndex;     /* reader */
    uint32_t writeIndex;    /* producer */
    int32_t bufferCount;
    int32_t bufferSize;
    int32_t spsLength;      /* producer */
    int32_t ppsLength;      /* producer */
    uint8_t sps[H264_PARAM_SET_MAX];
    uint8_t pps[H264_PARAM_SET_MAX];
    FrameRingDesc desc[FRAME_RING_BUFFERS];
    uint8_t buffers[FRAME_RING_BUFFERS][FRAME_RING_BUFFER_SIZE];
} H264FrameRing;

#define H264_RING_HEADER_SIZE 436
#define H264_RING_SIZE        1024436

#ifdef __cplusplus
}
static_assert(sizeof(FrameRingDesc) == 64, "FrameRingDesc is 64 bytes");
static_assert(offsetof(FrameRingDesc, timeSec) == 12 && offsetof(FrameRingDesc, timeUsec) == 16 &&
              offsetof(FrameRingDesc, length) == 20, "FrameRingDesc offsets");
static_assert(offsetof(H264FrameRing, writeCount) == 24 && offsetof(H264FrameRing, readIndex) == 28 &&
              offsetof(H264FrameRing, bufferCount) == 36 && offsetof(H264FrameRing, spsLength) == 44 &&
              offsetof(H264FrameRing, sps) == 52 && offsetof(H264FrameRing, pps) == 180 &&
              offsetof(H264FrameRing, desc) == 308, "H264FrameRing header offsets");
static_assert(offsetof(H264FrameRing, buffers) == H264_RING_HEADER_SIZE, "H264FrameRing header is 436 bytes");
static_assert(sizeof(H264FrameRing) == H264_RING_SIZE, "H264FrameRing is 1024436 bytes");
#endif

#endif
