/*
 * Runs the reading side of a frame ring in shared memory: it sets up the ring, starts the producer
 * program and hands out frames in order. The RingKind's byte offsets locate every header field, so
 * the same code serves different layouts. ring_client_peek changes nothing in the ring;
 * ring_client_consume gives the frame back, and ring_client_fits does so itself for a frame it
 * rejects. Frame data stays in the ring, so it must be used before it is consumed.
 */
#include "ring_client.h"

#include <cstdio>
#include <cstring>

namespace {

uint8_t *at(ProducerHandle *h, size_t offset) { return static_cast<uint8_t *>(h->header) + offset; }

template <typename T>
T *field(ProducerHandle *h, size_t offset)
{
    return reinterpret_cast<T *>(at(h, offset));
}

}  // namespace

ProducerHandle *ring_client_open(const RingKind &kind, ProducerArg *args, int count)
{
    ProducerHandle *h = producer_create(kind.size);
    if (!h)
        return nullptr;
    memset(h->header, 0, static_cast<size_t>(kind.headerSize));
    *field<int32_t>(h, kind.bufferCount) = FRAME_RING_BUFFERS;
    *field<int32_t>(h, kind.bufferSize) = FRAME_RING_BUFFER_SIZE;
    if (kind.init)
        kind.init(h->header);
    // Must precede the spawn, since the program gets the id through its arguments; args needs at
    // least two entries.
    snprintf(args[1].text, sizeof args[1].text, "%d", h->segment->id);

    h->pid = producer_spawn(kind.program, args, count);
    if (h->pid < 0) {
        producer_destroy(h);
        return nullptr;
    }
    if (!producer_wait_ready(h)) {
        fputs(kind.notReady, stderr);
        producer_destroy(h);
        return nullptr;
    }
    return h;
}

bool ring_client_peek(const RingKind &kind, ProducerHandle *h, RingFrame &frame)
{
    // The counts are tested for equality, not order, so they may wrap from 4294967295 to 0.
    if (__atomic_load_n(field<int32_t>(h, kind.running), __ATOMIC_ACQUIRE) == 0 ||
        __atomic_load_n(field<uint32_t>(h, kind.writeCount), __ATOMIC_ACQUIRE) == *field<uint32_t>(h, kind.readCount))
        return false;
    // The index and the descriptor come from memory the producer writes:
    // take them once and bound the index by the ring itself.
    frame.index = *field<uint32_t>(h, kind.readIndex) % FRAME_RING_BUFFERS;
    memcpy(&frame.desc, at(h, kind.desc + frame.index * sizeof(FrameRingDesc)), sizeof frame.desc);
    frame.data = at(h, kind.buffers + static_cast<size_t>(frame.index) * FRAME_RING_BUFFER_SIZE);
    return true;
}

void ring_client_consume(const RingKind &kind, ProducerHandle *h, const RingFrame &frame)
{
    *field<uint32_t>(h, kind.readIndex) = (frame.index + 1) % FRAME_RING_BUFFERS;
    uint32_t *readCount = field<uint32_t>(h, kind.readCount);
    // Stored last with release order: a producer that acquires the new count also sees the new
    // read index.
    __atomic_store_n(readCount, *readCount + 1, __ATOMIC_RELEASE);
}

bool ring_client_fits(const RingKind &kind, ProducerHandle *h, const RingFrame &frame, int capacity)
{
    const uint32_t len = frame.desc.length;
    // A negative capacity is turned away first; cast to unsigned, -1 would admit any length.
    if (capacity >= 0 && len <= static_cast<uint32_t>(capacity))
        return true;
    fprintf(stderr, "Warning: Truncated frame %d larger than buffer %d!\n", static_cast<int>(len), capacity);
    ring_client_consume(kind, h, frame);
    return false;
}

void ring_client_time(const RingFrame &frame, struct timeval *time)
{
    time->tv_sec = frame.desc.timeSec;
    time->tv_usec = frame.desc.timeUsec;
}
