/*
 * Writes frames into a System V shared memory ring that another process reads. attach() comes
 * first: it maps the segment and points the members at the ring's fields, which are null until
 * then. The header setters and the ready and running flags follow, and publish() or publishRaw()
 * pass each frame to write(). The writer advances writeCount, the reader readCount, and their
 * difference tells whether a slot is free.
 */
#include "producer_ring.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

namespace {

// The three ring types use the same field names, so one template finds them wherever each type
// places them. The reference parameters are the writer's own pointer members.
template <typename R>
void bind(R *r, int32_t *&ready, int32_t *&running, uint32_t *&readCount, uint32_t *&writeCount, uint32_t *&writeIndex,
          FrameRingDesc *&desc, uint8_t (*&buffers)[FRAME_RING_BUFFER_SIZE])
{
    ready = &r->ready;
    running = &r->running;
    readCount = &r->readCount;
    writeCount = &r->writeCount;
    writeIndex = &r->writeIndex;
    desc = r->desc;
    buffers = r->buffers;
}

size_t ringSize(RingType type)
{
    switch (type) {
    case RingType::MPEG4: return sizeof(MPEG4FrameRing);
    case RingType::MJPEG: return sizeof(MJPEGFrameRing);
    default: return sizeof(H264FrameRing);
    }
}

}  // namespace

bool RingWriter::attach(int id, RingType type)
{
    struct shmid_ds ds;
    // Checked before mapping, so that the pointers set by bind() stay inside the segment. A larger
    // segment is accepted.
    if (shmctl(id, IPC_STAT, &ds) < 0 || ds.shm_segsz < ringSize(type))
        return false;
    void *p = shmat(id, nullptr, 0);
    // shmat reports failure as -1, not as null.
    if (p == reinterpret_cast<void *>(-1))
        return false;
    base_ = p;
    type_ = type;
    switch (type) {
    case RingType::MPEG4:
        bind(static_cast<MPEG4FrameRing *>(p), ready_, running_, readCount_, writeCount_, writeIndex_, desc_, buffers_);
        break;
    case RingType::MJPEG:
        bind(static_cast<MJPEGFrameRing *>(p), ready_, running_, readCount_, writeCount_, writeIndex_, desc_, buffers_);
        break;
    default:
        bind(static_cast<H264FrameRing *>(p), ready_, running_, readCount_, writeCount_, writeIndex_, desc_, buffers_);
        break;
    }
    return true;
}

void RingWriter::setParamSets(const uint8_t *sps, int spsLen, const uint8_t *pps, int ppsLen)
{
    if (type_ != RingType::H264)
        return;
    H264FrameRing *ring = static_cast<H264FrameRing *>(base_);
    // A set that doesn't fit is stored as empty, not cut short; the same goes for the PPS.
    if (spsLen > H264_PARAM_SET_MAX)
        spsLen = 0;
    if (ppsLen > H264_PARAM_SET_MAX)
        ppsLen = 0;
    memcpy(ring->sps, sps, spsLen);
    memcpy(ring->pps, pps, ppsLen);
    ring->spsLength = spsLen;
    ring->ppsLength = ppsLen;
}

void RingWriter::setJpegHeader(int width, int height, int type, int qFactor, const uint8_t *tables, int tablesLength)
{
    if (type_ != RingType::MJPEG)
        return;
    MJPEGFrameRing *ring = static_cast<MJPEGFrameRing *>(base_);
    // A negative length must not reach the memcpy, where the cast would make it huge.
    if (tablesLength < 0 || tablesLength > MJPEG_TABLES_MAX)
        tablesLength = 0;
    ring->width = width;
    ring->height = height;
    ring->type = type;
    ring->qFactor = qFactor;
    ring->precision = 0;
    memcpy(ring->tables, tables, static_cast<size_t>(tablesLength));
    ring->tablesLength = static_cast<uint16_t>(tablesLength);
}

// Release order: a reader that sees the flag through an acquire load also sees the header written
// before it, so the header setters belong before this call.
void RingWriter::setReady() { __atomic_store_n(ready_, 1, __ATOMIC_RELEASE); }

void RingWriter::setRunning(bool on) { __atomic_store_n(running_, on ? 1 : 0, __ATOMIC_RELEASE); }

bool RingWriter::publish(const uint8_t *nal, size_t len, int32_t frameType, const struct timeval &time)
{
    static const uint8_t startCode[4] = {0, 0, 0, 1};
    return write(startCode, sizeof startCode, nal, len, frameType, time);
}

bool RingWriter::publishRaw(const uint8_t *frame, size_t len, int32_t frameType, const struct timeval &time)
{
    return write(nullptr, 0, frame, len, frameType, time);
}

bool RingWriter::write(const uint8_t *prefix, size_t prefixLen, const uint8_t *frame, size_t len, int32_t frameType,
                       const struct timeval &time)
{
    const uint32_t written = *writeCount_;
    const uint32_t read = __atomic_load_n(readCount_, __ATOMIC_ACQUIRE);
    // Unsigned subtraction survives the counters' wrap: written = 2 and read = 0xFFFFFFFF give 3
    // unread frames.
    if (written - read >= FRAME_RING_BUFFERS || len + prefixLen > FRAME_RING_BUFFER_SIZE) {
        dropped_++;
        return false;
    }
    // The modulo keeps the index inside the arrays whatever value the shared memory holds.
    const uint32_t i = *writeIndex_ % FRAME_RING_BUFFERS;
    if (prefixLen)
        memcpy(buffers_[i], prefix, prefixLen);
    memcpy(buffers_[i] + prefixLen, frame, len);
    FrameRingDesc &d = desc_[i];
    memset(&d, 0, sizeof d);
    d.frameType = frameType;
    d.timeSec = static_cast<uint32_t>(time.tv_sec);
    d.timeUsec = static_cast<uint32_t>(time.tv_usec);
    d.length = static_cast<uint32_t>(len + prefixLen);
    *writeIndex_ = (i + 1) % FRAME_RING_BUFFERS;
    // Must come last: the new count hands the slot to the reader, so data and descriptor have to
    // be complete.
    __atomic_store_n(writeCount_, written + 1, __ATOMIC_RELEASE);
    return true;
}
