// The H.264 producer client: starts an H264Producer on a private ring,
// commands it, and reads its NAL units and parameter sets from the ring.
#include "producer_process.h"
#include "venc_ring.h"

#include <cstdio>
#include <cstring>

namespace {

const char kProgram[] = "H264Producer";
const int kArgCount = 14;

H264FrameRing *ringOf(ProducerHandle *h)
{
    return static_cast<H264FrameRing *>(h->header);
}

// The quantiser on the producer's command line: fixed 26 under rate
// control, else derived from the quality (0..100).
int quantiserFor(int rateControl, int quality)
{
    if (rateControl)
        return 26;
    if (quality <= 0)
        return 51;
    if (quality >= 100)
        return 1;
    return 51 - quality / 2;
}

void initRing(H264FrameRing *ring)
{
    memset(ring, 0, H264_RING_HEADER_SIZE);
    ring->sendParamSets = 1;
    ring->bufferCount = FRAME_RING_BUFFERS;
    ring->bufferSize = FRAME_RING_BUFFER_SIZE;
}

// Copies a stored parameter set.  Lengths beyond the field or the caller's
// capacity are refused: the field lives in memory the producer writes.
int copyParamSet(const uint8_t *field, int32_t stored, void *dst, int capacity, int *length)
{
    if (stored < 0 || stored > H264_PARAM_SET_MAX || stored > capacity)
        return -1;
    memcpy(dst, field, stored);
    *length = stored;
    return 0;
}

void setTime(struct timeval *out, const FrameRingDesc &d)
{
    out->tv_sec = d.timeSec;
    out->tv_usec = d.timeUsec;
}

void consume(H264FrameRing *ring, uint32_t index)
{
    ring->readIndex = (index + 1) % FRAME_RING_BUFFERS;
    __atomic_store_n(&ring->readCount, ring->readCount + 1, __ATOMIC_RELEASE);
}

// Hands out the next parameter set (SPS when the toggle is set, else the
// PPS, which ends the re-send).  The frame is not consumed.
int handOutParamSet(H264FrameRing *ring, const FrameRingDesc &d, void *dst, int capacity, int *length,
                    struct timeval *time)
{
    if (ring->paramSetToggle) {
        if (copyParamSet(ring->sps, ring->spsLength, dst, capacity, length) < 0)
            return -1;
        ring->paramSetToggle = 0;
    } else {
        if (copyParamSet(ring->pps, ring->ppsLength, dst, capacity, length) < 0)
            return -1;
        ring->sendParamSets = 0;
    }
    setTime(time, d);
    return 0;
}

bool hasStartCode(const uint8_t *p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1;
}

} // namespace

extern "C" ProducerHandle *h264Video_open(int channel, int width, int height, int fps, int rateControl,
                                          unsigned bitrate, int quality, int gop)
{
    ProducerHandle *h = producer_create(H264_RING_SIZE);
    if (!h)
        return nullptr;
    initRing(ringOf(h));

    const int quantiser = quantiserFor(rateControl, quality);
    if (!rateControl)
        bitrate = 0;

    ProducerArg args[kArgCount];
    snprintf(args[0].text, sizeof args[0].text, "%d", channel);
    snprintf(args[1].text, sizeof args[1].text, "%d", h->segment->id);
    snprintf(args[2].text, sizeof args[2].text, "%s", "-w");
    snprintf(args[3].text, sizeof args[3].text, "%d", width);
    snprintf(args[4].text, sizeof args[4].text, "%s", "-h");
    snprintf(args[5].text, sizeof args[5].text, "%d", height);
    snprintf(args[6].text, sizeof args[6].text, "%s", "-f");
    snprintf(args[7].text, sizeof args[7].text, "%d", fps);
    snprintf(args[8].text, sizeof args[8].text, "%s", "-b");
    snprintf(args[9].text, sizeof args[9].text, "%u", bitrate);
    snprintf(args[10].text, sizeof args[10].text, "%s", "-g");
    snprintf(args[11].text, sizeof args[11].text, "%d", gop);
    snprintf(args[12].text, sizeof args[12].text, "%s", "-q");
    snprintf(args[13].text, sizeof args[13].text, "%d", quantiser);

    h->pid = producer_spawn(kProgram, args, kArgCount);
    if (h->pid < 0) {
        producer_destroy(h);
        return nullptr;
    }
    if (!producer_wait_ready(h)) {
        fprintf(stderr, "!!! Fatal: H264Producer not ready !!!\n");
        producer_destroy(h);
        return nullptr;
    }
    return h;
}

extern "C" int h264Video_start_capture(ProducerHandle *h)
{
    return producer_command(h, PRODUCER_CMD_START);
}

extern "C" int h264Video_stop_capture(ProducerHandle *h)
{
    return producer_command(h, PRODUCER_CMD_STOP);
}

extern "C" int h264Video_update(ProducerHandle *h)
{
    return producer_command(h, PRODUCER_CMD_UPDATE);
}

extern "C" int h264Video_get_sps(ProducerHandle *h, void *dst, int capacity, int *length)
{
    H264FrameRing *ring = ringOf(h);
    if (__atomic_load_n(&ring->ready, __ATOMIC_ACQUIRE) == 0)
        return -1;
    return copyParamSet(ring->sps, ring->spsLength, dst, capacity, length);
}

extern "C" int h264Video_get_pps(ProducerHandle *h, void *dst, int capacity, int *length)
{
    H264FrameRing *ring = ringOf(h);
    if (__atomic_load_n(&ring->ready, __ATOMIC_ACQUIRE) == 0)
        return -1;
    return copyParamSet(ring->pps, ring->ppsLength, dst, capacity, length);
}

extern "C" int h264Video_get_frame(ProducerHandle *h, void *dst, int capacity, int *length, int *frameType,
                                   struct timeval *time)
{
    H264FrameRing *ring = ringOf(h);
    if (__atomic_load_n(&ring->running, __ATOMIC_ACQUIRE) == 0 ||
        __atomic_load_n(&ring->writeCount, __ATOMIC_ACQUIRE) == ring->readCount)
        return -1;

    // The index and the descriptor come from memory the producer writes:
    // take them once and bound them by the ring itself.
    const uint32_t i = ring->readIndex % FRAME_RING_BUFFERS;
    FrameRingDesc d;
    memcpy(&d, &ring->desc[i], sizeof d);
    const uint32_t len = d.length;

    if (ring->sendParamSets)
        return handOutParamSet(ring, d, dst, capacity, length, time);

    if (capacity < 0 || len > static_cast<uint32_t>(capacity)) {
        fprintf(stderr, "Warning: Truncated frame %d larger than buffer %d!\n", static_cast<int>(len), capacity);
        consume(ring, i);
        return -1;
    }
    const uint8_t *frame = ring->buffers[i];
    if (len > FRAME_RING_BUFFER_SIZE || len < 5 || !hasStartCode(frame)) {
        fprintf(stderr, "H264: invalid header!\n");
        consume(ring, i);
        return -1;
    }

    if ((frame[4] & 0x1f) == 5) {
        ring->idrCount++;
        if (ring->idrCount > 4) {
            ring->paramSetToggle = 1;
            ring->sendParamSets = 1;
            ring->idrCount = 0;
            return handOutParamSet(ring, d, dst, capacity, length, time);
        }
    }

    memcpy(dst, frame + 4, len - 4);
    *length = static_cast<int>(len - 4);
    *frameType = d.frameType;
    setTime(time, d);
    consume(ring, i);
    return 0;
}

extern "C" int h264Video_close(ProducerHandle *h)
{
    producer_destroy(h);
    return 0;
}
