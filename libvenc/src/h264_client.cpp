// The H.264 producer client: starts an H264Producer on a private ring,
// commands it, and reads its NAL units and parameter sets from the ring.
#include "ring_client.h"
#include "venc.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// The parameter sets go out before the first frame.
void initRing(void *header) { static_cast<H264FrameRing *>(header)->sendParamSets = 1; }

// Tells the shared ring_client functions where H264FrameRing keeps its fields. The initialiser is
// positional, so the entries must stay in the order of RingKind's members.
const RingKind kRing = {"H264Producer",
                        "!!! Fatal: H264Producer not ready !!!\n",
                        H264_RING_SIZE,
                        H264_RING_HEADER_SIZE,
                        offsetof(H264FrameRing, running),
                        offsetof(H264FrameRing, readCount),
                        offsetof(H264FrameRing, writeCount),
                        offsetof(H264FrameRing, readIndex),
                        offsetof(H264FrameRing, bufferCount),
                        offsetof(H264FrameRing, bufferSize),
                        offsetof(H264FrameRing, desc),
                        offsetof(H264FrameRing, buffers),
                        initRing};
// One more than the last slot h264Video_open fills, args[13]; an option added there needs this
// raised too.
const int kArgCount = 14;

H264FrameRing *ringOf(ProducerHandle *h) { return static_cast<H264FrameRing *>(h->header); }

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
    // Integer division keeps the result in 1..51: quality 50 gives 51 - 25 = 26, quality 99 gives
    // 2, and quality 1 still gives 51.
    return 51 - quality / 2;
}

// Copies a stored parameter set.  Lengths beyond the field or the caller's
// capacity are refused: the field lives in memory the producer writes.
int copyParamSet(const uint8_t *field, int32_t stored, void *dst, int capacity, int *length)
{
    // The length arrives by value, so the number checked is the number copied even if the producer
    // rewrites the field meanwhile. A refusal leaves dst and *length untouched.
    if (stored < 0 || stored > H264_PARAM_SET_MAX || stored > capacity)
        return -1;
    memcpy(dst, field, stored);
    *length = stored;
    return 0;
}

// Hands out the next parameter set (SPS when the toggle is set, else the
// PPS, which ends the re-send).  The frame is not consumed.
int handOutParamSet(H264FrameRing *ring, const RingFrame &f, void *dst, int capacity, int *length, struct timeval *time)
{
    // Each flag is cleared only after its copy succeeded, so a set refused for lack of room is
    // offered again on the next call.
    if (ring->paramSetToggle) {
        if (copyParamSet(ring->sps, ring->spsLength, dst, capacity, length) < 0)
            return -1;
        ring->paramSetToggle = 0;
    } else {
        if (copyParamSet(ring->pps, ring->ppsLength, dst, capacity, length) < 0)
            return -1;
        ring->sendParamSets = 0;
    }
    ring_client_time(f, time);
    return 0;
}

bool hasStartCode(const uint8_t *p) { return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1; }

}  // namespace

extern "C" ProducerHandle *h264Video_open(int channel, int width, int height, int fps, int rateControl,
                                          unsigned bitrate, int quality, int gop)
{
    const int quantiser = quantiserFor(rateControl, quality);
    if (!rateControl)
        bitrate = 0;

    ProducerArg args[kArgCount];
    snprintf(args[0].text, sizeof args[0].text, "%d", channel);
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

    return ring_client_open(kRing, args, kArgCount);
}

extern "C" int h264Video_start_capture(ProducerHandle *h) { return producer_command(h, PRODUCER_CMD_START); }

extern "C" int h264Video_stop_capture(ProducerHandle *h) { return producer_command(h, PRODUCER_CMD_STOP); }

extern "C" int h264Video_update(ProducerHandle *h) { return producer_command(h, PRODUCER_CMD_UPDATE); }

extern "C" int h264Video_get_sps(ProducerHandle *h, void *dst, int capacity, int *length)
{
    H264FrameRing *ring = ringOf(h);
    // The acquire load keeps the reads of the set and its length from moving ahead of the ready
    // test. The re-send flags are left alone, so h264Video_get_frame still hands the set out.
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
    RingFrame f;
    if (!ring_client_peek(kRing, h, f))
        return -1;
    // Comes after the peek because a parameter set is returned with the waiting frame's time.
    // *frameType is not written on this path.
    if (ring->sendParamSets)
        return handOutParamSet(ring, f, dst, capacity, length, time);
    if (!ring_client_fits(kRing, h, f, capacity))
        return -1;
    const uint32_t len = f.desc.length;
    // The length tests come first: the start code and the NAL header read below need five bytes. A
    // bad frame is consumed, or the next call would meet it again.
    if (len > FRAME_RING_BUFFER_SIZE || len < 5 || !hasStartCode(f.data)) {
        fprintf(stderr, "H264: invalid header!\n");
        ring_client_consume(kRing, h, f);
        return -1;
    }

    if ((f.data[4] & 0x1f) == 5) {
        ring->idrCount++;
        // NAL type 5 is an IDR slice. From a count of 0, the fifth such frame is held back: this
        // call returns the SPS, the next the PPS, and the one after that the frame itself, which
        // then counts as 1. The following re-send therefore comes at the ninth.
        if (ring->idrCount > 4) {
            ring->paramSetToggle = 1;
            ring->sendParamSets = 1;
            ring->idrCount = 0;
            return handOutParamSet(ring, f, dst, capacity, length, time);
        }
    }

    // The 4-byte start code is dropped, so the caller's data begins with the NAL header. Data and
    // time are taken before the consume gives the frame up.
    memcpy(dst, f.data + 4, len - 4);
    *length = static_cast<int>(len - 4);
    *frameType = f.desc.frameType;
    ring_client_time(f, time);
    ring_client_consume(kRing, h, f);
    return 0;
}

extern "C" int h264Video_close(ProducerHandle *h)
{
    producer_destroy(h);
    return 0;
}
