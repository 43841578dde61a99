// The MPEG-4 and MJPEG producer clients: the H.264 client's ring service
// for MPEG4Producer and MJPEGProducer.  Their rings carry no parameter
// sets; the MJPEG ring carries the RTP/JPEG header values instead, and its
// reader hands out a JPEG's scan data without the fixed header.
#include "ring_client.h"
#include "venc.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

// Starts producer processes with a command line and copies encoded frames out of the rings they
// fill. Each RingKind describes one ring by its sizes and field offsets, so the same ring_client
// functions can serve both layouts. The open calls build numbered argument slots and pass them on
// with the matching kind. A get_frame call peeks at a frame, checks it, copies it through deliver
// and consumes it, so each frame is handed out once. The MJPEG getters read the ring header
// directly.
const RingKind kMpeg4 = {"MPEG4Producer",
                         "!!! Fatal: MPEG4Producer not ready !!!\n",
                         MPEG4_RING_SIZE,
                         MPEG4_RING_HEADER_SIZE,
                         offsetof(MPEG4FrameRing, running),
                         offsetof(MPEG4FrameRing, readCount),
                         offsetof(MPEG4FrameRing, writeCount),
                         offsetof(MPEG4FrameRing, readIndex),
                         offsetof(MPEG4FrameRing, bufferCount),
                         offsetof(MPEG4FrameRing, bufferSize),
                         offsetof(MPEG4FrameRing, desc),
                         offsetof(MPEG4FrameRing, buffers),
                         nullptr};

// The initialisers are positional: an entry out of order would compile, since the offsets share a
// type, and make the client read the wrong field.
const RingKind kMjpeg = {"MJPEGProducer",
                         "!!! Fatal: MJPEGProducer not ready!!!!\n",
                         MJPEG_RING_SIZE,
                         MJPEG_RING_HEADER_SIZE,
                         offsetof(MJPEGFrameRing, running),
                         offsetof(MJPEGFrameRing, readCount),
                         offsetof(MJPEGFrameRing, writeCount),
                         offsetof(MJPEGFrameRing, readIndex),
                         offsetof(MJPEGFrameRing, bufferCount),
                         offsetof(MJPEGFrameRing, bufferSize),
                         offsetof(MJPEGFrameRing, desc),
                         offsetof(MJPEGFrameRing, buffers),
                         nullptr};

// The cast is unchecked, so the handle must come from mjpegVideo_open; its header is read with no
// null test.
MJPEGFrameRing *mjpegRing(ProducerHandle *h) { return static_cast<MJPEGFrameRing *>(h->header); }

// The producer's quantiser: 16 under rate control, else from the quality.
int mpeg4Quantiser(int rateControl, int quality)
{
    // Quality has no influence in this case.
    if (rateControl)
        return 16;
    if (quality <= 0)
        return 31;
    if (quality >= 90)
        return 2;
    // Quality 50 gives 31 - 16 = 15. The ends meet the cases above: 1 and 2 still give 31, and 89
    // gives 31 - 29 = 2, so the result stays in 2..31.
    return 31 - quality / 3;
}

// snprintf cuts text that is too long for the slot and still terminates it.
void flag(ProducerArg &a, const char *text) { snprintf(a.text, sizeof a.text, "%s", text); }

void number(ProducerArg &a, int value) { snprintf(a.text, sizeof a.text, "%d", value); }

// Delivers `n` bytes from `from` of the taken frame and consumes it.
int deliver(const RingKind &kind, ProducerHandle *h, const RingFrame &f, uint32_t from, void *dst, int *length,
            int *frameType, struct timeval *time)
{
    // The subtraction is unsigned, so from must not exceed the frame's length. The MPEG-4 reader
    // passes 0 and the MJPEG reader has already refused anything not longer than the header.
    const uint32_t n = f.desc.length - from;
    memcpy(dst, f.data + from, n);
    *length = static_cast<int>(n);
    *frameType = f.desc.frameType;
    ring_client_time(f, time);
    // Consuming comes last: once the frame is given up the producer may reuse its buffer, so the
    // bytes and the time must be taken before.
    ring_client_consume(kind, h, f);
    return 0;
}

}  // namespace

extern "C" ProducerHandle *mpeg4Video_open(int channel, int width, int height, int fps, int rateControl,
                                           unsigned bitrate, int quality, int gop, int t)
{
    // From slot 2 on, each option is followed by its value. Slot 1 is not filled here, and the
    // indexes and the count of 18 must move together when an option is added.
    ProducerArg args[18];
    number(args[0], channel);
    flag(args[2], "-w");
    number(args[3], width);
    flag(args[4], "-h");
    number(args[5], height);
    flag(args[6], "-f");
    number(args[7], fps);
    flag(args[8], "-b");
    // number() prints a signed int, so a rate above 2147483647 would come out negative; %u keeps
    // it whole.
    snprintf(args[9].text, sizeof args[9].text, "%u", bitrate);
    flag(args[10], "-g");
    number(args[11], gop);
    flag(args[12], "-q");
    // The producer gets a quantiser under -q, where a lower number means finer quality, not the
    // caller's quality value.
    number(args[13], mpeg4Quantiser(rateControl, quality));
    flag(args[14], "-t");
    number(args[15], t);
    flag(args[16], "-r");
    number(args[17], rateControl);
    return ring_client_open(kMpeg4, args, 18);
}

extern "C" int mpeg4Video_start_capture(ProducerHandle *h) { return producer_command(h, PRODUCER_CMD_START); }

extern "C" int mpeg4Video_stop_capture(ProducerHandle *h) { return producer_command(h, PRODUCER_CMD_STOP); }

extern "C" int mpeg4Video_update(ProducerHandle *h) { return producer_command(h, PRODUCER_CMD_UPDATE); }

extern "C" int mpeg4Video_get_frame(ProducerHandle *h, void *dst, int capacity, int *length, int *frameType,
                                    struct timeval *time)
{
    RingFrame f;
    // The order matters: peek fills f, and only then can its size be tested against the capacity.
    // On failure the output arguments are left unwritten.
    if (!ring_client_peek(kMpeg4, h, f) || !ring_client_fits(kMpeg4, h, f, capacity))
        return -1;
    if (f.desc.length > FRAME_RING_BUFFER_SIZE) {
        fprintf(stderr, "MPEG4: frame %u larger than the ring buffer!\n", f.desc.length);
        // The oversized frame is dropped, so the next call moves on instead of meeting it again.
        ring_client_consume(kMpeg4, h, f);
        return -1;
    }
    return deliver(kMpeg4, h, f, 0, dst, length, frameType, time);
}

extern "C" int mpeg4Video_close(ProducerHandle *h)
{
    producer_destroy(h);
    return 0;
}

extern "C" ProducerHandle *mjpegVideo_open(int channel, int width, int height, int fps, int quality)
{
    ProducerArg args[10];
    number(args[0], channel);
    flag(args[2], "-w");
    number(args[3], width);
    flag(args[4], "-h");
    number(args[5], height);
    flag(args[6], "-f");
    number(args[7], fps);
    flag(args[8], "-q");
    // Unlike the MPEG-4 client, this one passes the quality on unconverted.
    number(args[9], quality);
    return ring_client_open(kMjpeg, args, 10);
}

extern "C" int mjpegVideo_start_capture(ProducerHandle *h) { return producer_command(h, PRODUCER_CMD_START); }

extern "C" int mjpegVideo_stop_capture(ProducerHandle *h) { return producer_command(h, PRODUCER_CMD_STOP); }

extern "C" int mjpegVideo_update(ProducerHandle *)
{
    printf("mjpegVideo_update\n");
    return 0;
}

// This getter and the three after it return what the ring header holds at the moment of the call,
// so two calls may disagree if the producer changes it in between.
extern "C" int mjpegVideo_get_width(ProducerHandle *h) { return mjpegRing(h)->width; }

extern "C" int mjpegVideo_get_height(ProducerHandle *h) { return mjpegRing(h)->height; }

extern "C" int mjpegVideo_get_type(ProducerHandle *h) { return mjpegRing(h)->type; }

extern "C" int mjpegVideo_get_qFactor(ProducerHandle *h) { return mjpegRing(h)->qFactor; }

extern "C" int mjpegVideo_get_quantization_tables(ProducerHandle *h, uint8_t *precision, uint16_t *length, uint8_t *dst)
{
    const MJPEGFrameRing *ring = mjpegRing(h);
    // The length comes from the producer's memory: never beyond the field.
    const uint16_t stored = ring->tablesLength;
    // An oversized length fails before any output is written. Otherwise dst must have room for up
    // to MJPEG_TABLES_MAX bytes, as the call takes no capacity.
    if (stored > MJPEG_TABLES_MAX)
        return -1;
    *precision = ring->precision;
    *length = stored;
    memcpy(dst, ring->tables, stored);
    return 0;
}

extern "C" int mjpegVideo_get_frame(ProducerHandle *h, void *dst, int capacity, int *length, int *frameType,
                                    struct timeval *time)
{
    RingFrame f;
    if (!ring_client_peek(kMjpeg, h, f) || !ring_client_fits(kMjpeg, h, f, capacity))
        return -1;
    const uint32_t len = f.desc.length;
    // The length tests stand first, so the marker is looked at only in frames longer than the
    // header. FF DA is the JPEG start-of-scan marker; finding it at its fixed offset confirms that
    // the header has the expected layout and can be skipped by size alone.
    if (len > FRAME_RING_BUFFER_SIZE || len <= MJPEG_HEADER_SIZE || f.data[MJPEG_SOS_OFFSET] != 0xFF ||
        f.data[MJPEG_SOS_OFFSET + 1] != 0xDA) {
        fprintf(stderr, "JPEG: invalid header!\n");
        ring_client_consume(kMjpeg, h, f);
        return -1;
    }
    // The reported length leaves the header out: a frame of MJPEG_HEADER_SIZE + 100 bytes yields
    // 100.
    return deliver(kMjpeg, h, f, MJPEG_HEADER_SIZE, dst, length, frameType, time);
}

extern "C" int mjpegVideo_close(ProducerHandle *h)
{
    producer_destroy(h);
    return 0;
}
