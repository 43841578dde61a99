#include "producer_ring.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>

bool RingWriter::attach(int id)
{
    struct shmid_ds ds;
    if (shmctl(id, IPC_STAT, &ds) < 0 || ds.shm_segsz < sizeof(H264FrameRing))
        return false;
    void *p = shmat(id, nullptr, 0);
    if (p == reinterpret_cast<void *>(-1))
        return false;
    ring_ = static_cast<H264FrameRing *>(p);
    return true;
}

void RingWriter::setParamSets(const uint8_t *sps, int spsLen, const uint8_t *pps, int ppsLen)
{
    if (spsLen > H264_PARAM_SET_MAX)
        spsLen = 0;
    if (ppsLen > H264_PARAM_SET_MAX)
        ppsLen = 0;
    memcpy(ring_->sps, sps, spsLen);
    memcpy(ring_->pps, pps, ppsLen);
    ring_->spsLength = spsLen;
    ring_->ppsLength = ppsLen;
}

void RingWriter::setReady()
{
    __atomic_store_n(&ring_->ready, 1, __ATOMIC_RELEASE);
}

void RingWriter::setRunning(bool on)
{
    __atomic_store_n(&ring_->running, on ? 1 : 0, __ATOMIC_RELEASE);
}

bool RingWriter::publish(const uint8_t *nal, size_t len, int32_t frameType, const struct timeval &time)
{
    const uint32_t written = ring_->writeCount;
    const uint32_t read = __atomic_load_n(&ring_->readCount, __ATOMIC_ACQUIRE);
    if (written - read >= FRAME_RING_BUFFERS || len + 4 > FRAME_RING_BUFFER_SIZE) {
        dropped_++;
        return false;
    }
    const uint32_t i = ring_->writeIndex % FRAME_RING_BUFFERS;
    static const uint8_t startCode[4] = {0, 0, 0, 1};
    memcpy(ring_->buffers[i], startCode, 4);
    memcpy(ring_->buffers[i] + 4, nal, len);
    FrameRingDesc &d = ring_->desc[i];
    memset(&d, 0, sizeof d);
    d.frameType = frameType;
    d.timeSec = static_cast<uint32_t>(time.tv_sec);
    d.timeUsec = static_cast<uint32_t>(time.tv_usec);
    d.length = static_cast<uint32_t>(len + 4);
    ring_->writeIndex = (i + 1) % FRAME_RING_BUFFERS;
    __atomic_store_n(&ring_->writeCount, written + 1, __ATOMIC_RELEASE);
    return true;
}
