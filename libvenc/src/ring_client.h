// What the producer clients of every codec share: opening a ring and its
// producer, and taking, checking and consuming the frame at the read index.
// A RingKind holds what differs: the program, its not-ready text and the
// ring's layout.
#ifndef VENC_RING_CLIENT_H
#define VENC_RING_CLIENT_H

#include "producer_process.h"
#include "venc_ring.h"

#include <stddef.h>
#include <stdint.h>
#include <sys/time.h>

struct RingKind {
    const char *program;
    const char *notReady;  // printed when the producer never becomes ready
    int size;
    int headerSize;
    // Offsets in the ring header.
    size_t running, readCount, writeCount, readIndex, bufferCount, bufferSize, desc, buffers;
    // Header values other than zero and the buffer count and size; may be null.
    void (*init)(void *header);
};

// The frame at the read index, as taken once from the producer's memory.
struct RingFrame {
    uint32_t index;  // already bounded by the buffer count
    FrameRingDesc desc;
    const uint8_t *data;
};

// Creates the ring (header zeroed, buffer count and size set), formats the
// segment id into args[1], starts the program with the arguments and waits
// for it to become ready.  NULL after the kind's not-ready text or a failure.
VENC_HIDDEN ProducerHandle *ring_client_open(const RingKind &kind, ProducerArg *args, int count);

// False when the producer is not running or no new frame was written.
VENC_HIDDEN bool ring_client_peek(const RingKind &kind, ProducerHandle *h, RingFrame &frame);

// Read index + 1 modulo the buffer count, read count + 1.
VENC_HIDDEN void ring_client_consume(const RingKind &kind, ProducerHandle *h, const RingFrame &frame);

// True when the frame fits the caller's capacity; otherwise the truncation
// warning, the frame consumed, false.
VENC_HIDDEN bool ring_client_fits(const RingKind &kind, ProducerHandle *h, const RingFrame &frame, int capacity);

VENC_HIDDEN void ring_client_time(const RingFrame &frame, struct timeval *time);

#endif
