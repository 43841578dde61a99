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
#define PRODUCER_SIGNAL 40
#define PRODUCER_CMD_START 2
#define PRODUCER_CMD_STOP 3
#define PRODUCER_CMD_SNAPSHOT 7
#define PRODUCER_CMD_UPDATE 8

#define FRAME_RING_BUFFERS 2
#define FRAME_RING_BUFFER_SIZE 512000
#define H264_PARAM_SET_MAX 128

/* Description of one ring buffer's frame. */
typedef struct FrameRingDesc {
    int32_t frameType; /* the producer's value, passed on as is */
    uint32_t reserved0[2];
    uint32_t timeSec; /* capture time, monotonic clock */
    uint32_t timeUsec;
    uint32_t length; /* bytes of the frame in its buffer */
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
    int32_t spsLength; /* producer */
    int32_t ppsLength; /* producer */
    uint8_t sps[H264_PARAM_SET_MAX];
    uint8_t pps[H264_PARAM_SET_MAX];
    FrameRingDesc desc[FRAME_RING_BUFFERS];
    uint8_t buffers[FRAME_RING_BUFFERS][FRAME_RING_BUFFER_SIZE];
} H264FrameRing;

#define H264_RING_HEADER_SIZE 436
#define H264_RING_SIZE 1024436

/* The MPEG-4 ring: the counters without the H.264 reader's fields. */
typedef struct MPEG4FrameRing {
    int32_t ready;
    int32_t running;
    uint32_t readCount;  /* reader */
    uint32_t writeCount; /* producer */
    uint32_t readIndex;  /* reader */
    uint32_t writeIndex; /* producer */
    int32_t bufferCount;
    int32_t bufferSize;
    FrameRingDesc desc[FRAME_RING_BUFFERS];
    uint8_t buffers[FRAME_RING_BUFFERS][FRAME_RING_BUFFER_SIZE];
} MPEG4FrameRing;

#define MPEG4_RING_HEADER_SIZE 160
#define MPEG4_RING_SIZE 1024160

#define MJPEG_TABLES_MAX 128
#define MJPEG_HEADER_SIZE 197 /* a frame's fixed JPEG header; scan data follows */
#define MJPEG_SOS_OFFSET 183  /* FF DA */

/* The MJPEG ring: the MPEG-4 counters, then the RTP/JPEG header values. */
typedef struct MJPEGFrameRing {
    int32_t ready;
    int32_t running;
    uint32_t readCount;  /* reader */
    uint32_t writeCount; /* producer */
    uint32_t readIndex;  /* reader */
    uint32_t writeIndex; /* producer */
    int32_t bufferCount;
    int32_t bufferSize;
    int32_t width, height; /* producer: picture size in pixels */
    int32_t type;          /* producer: RTP/JPEG type */
    int32_t qFactor;       /* producer: RTP/JPEG Q */
    uint8_t precision;     /* producer: table precision */
    uint8_t pad;
    uint16_t tablesLength;            /* producer: table bytes, at most 128 */
    uint8_t tables[MJPEG_TABLES_MAX]; /* luminance then chrominance */
    FrameRingDesc desc[FRAME_RING_BUFFERS];
    uint8_t buffers[FRAME_RING_BUFFERS][FRAME_RING_BUFFER_SIZE];
} MJPEGFrameRing;

#define MJPEG_RING_HEADER_SIZE 308
#define MJPEG_RING_SIZE 1024308

#ifdef __cplusplus
}
static_assert(sizeof(FrameRingDesc) == 64, "FrameRingDesc is 64 bytes");
static_assert(offsetof(FrameRingDesc, timeSec) == 12 && offsetof(FrameRingDesc, timeUsec) == 16 &&
                  offsetof(FrameRingDesc, length) == 20,
              "FrameRingDesc offsets");
static_assert(offsetof(H264FrameRing, writeCount) == 24 && offsetof(H264FrameRing, readIndex) == 28 &&
                  offsetof(H264FrameRing, bufferCount) == 36 && offsetof(H264FrameRing, spsLength) == 44 &&
                  offsetof(H264FrameRing, sps) == 52 && offsetof(H264FrameRing, pps) == 180 &&
                  offsetof(H264FrameRing, desc) == 308,
              "H264FrameRing header offsets");
static_assert(offsetof(H264FrameRing, buffers) == H264_RING_HEADER_SIZE, "H264FrameRing header is 436 bytes");
static_assert(sizeof(H264FrameRing) == H264_RING_SIZE, "H264FrameRing is 1024436 bytes");
static_assert(offsetof(MPEG4FrameRing, readCount) == 8 && offsetof(MPEG4FrameRing, writeIndex) == 20 &&
                  offsetof(MPEG4FrameRing, bufferSize) == 28 && offsetof(MPEG4FrameRing, desc) == 32 &&
                  offsetof(MPEG4FrameRing, buffers) == MPEG4_RING_HEADER_SIZE &&
                  sizeof(MPEG4FrameRing) == MPEG4_RING_SIZE,
              "MPEG4FrameRing layout");
static_assert(offsetof(MJPEGFrameRing, width) == 32 && offsetof(MJPEGFrameRing, qFactor) == 44 &&
                  offsetof(MJPEGFrameRing, precision) == 48 && offsetof(MJPEGFrameRing, tablesLength) == 50 &&
                  offsetof(MJPEGFrameRing, tables) == 52 && offsetof(MJPEGFrameRing, desc) == 180 &&
                  offsetof(MJPEGFrameRing, buffers) == MJPEG_RING_HEADER_SIZE &&
                  sizeof(MJPEGFrameRing) == MJPEG_RING_SIZE,
              "MJPEGFrameRing layout");
#endif

#endif
