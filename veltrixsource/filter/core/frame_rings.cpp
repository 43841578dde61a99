#include "frame_rings.h"

#include <cstring>
#include <new>

namespace oska {

namespace {

// A jump of one stream's presentation times beyond these (microseconds) is a change
// of time base, not a pause or a late frame.
constexpr int64_t kForwardJumpUs = 3000000;
constexpr int64_t kBackwardJumpUs = -500000;
constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};

constexpr int64_t ToMicros(PresentationTime t) { return static_cast<int64_t>(t.sec) * 1000000 + t.usec; }

PresentationTime FromMicros(int64_t us)
{
    PresentationTime t;
    int64_t sec = us / 1000000, rem = us % 1000000;
    if (rem < 0) {
        rem += 1000000;
        --sec;
    }
    t.sec = static_cast<int32_t>(sec);
    t.usec = static_cast<int32_t>(rem);
    return t;
}

uint16_t Be16(const uint8_t *p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t *p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           p[3];
}

// Whether an MPEG-4 video frame can be decoded on its own: its picture is an I-VOP,
// or it holds only stream headers (visual object sequence, video object, layer).
bool IsMpeg4KeyFrame(const uint8_t *data, size_t size)
{
    bool headers = false;
    for (size_t i = 0; i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        uint8_t code = data[i + 3];
        if (code == 0xB6)  // VOP: the coding type is the first two bits after the code
            return i + 4 < size && (data[i + 4] & 0xC0) == 0;
        if (code == 0xB0 || code == 0xB5 || code <= 0x2F)
            headers = true;
        i += 3;
    }
    return headers;
}

// Events are raised after the ring lock is released, so that an owner that takes
// its own locks in NotifyEvent never nests them inside ours.
struct PendingEvent {
    bool raise = false;
    long code = 0, p1 = 0, p2 = 0;
};

}  // namespace

bool StreamFrameRings::Ring::CanDeliver() const
{
    return count > 0 && (read + 1) % count != write && (read + 2) % count != write;
}

bool StreamFrameRings::Ring::Put(int type, const uint8_t *pre, size_t preSize, const uint8_t *data, size_t size,
                                 PresentationTime pts, bool syncPoint)
{
    if (Full())
        return false;
    StreamFrameSlot &s = slots[write];
    if (preSize + size > static_cast<size_t>(s.capacity))
        return false;
    if (preSize)
        std::memcpy(s.buffer, pre, preSize);
    std::memcpy(s.buffer + preSize, data, size);
    s.type = type;
    s.size = static_cast<int32_t>(preSize + size);
    s.ptsSec = pts.sec;
    s.ptsUsec = pts.usec;
    s.syncPoint = syncPoint;
    write = (write + 1) % count;
    return true;
}

PresentationTime StreamFrameRings::TimeLine::Map(PresentationTime pts)
{
    int64_t raw = ToMicros(pts);
    if (seen) {
        int64_t step = raw - lastRaw;
        if (step > kForwardJumpUs || step < kBackwardJumpUs)
            shift += lastRaw - raw + lastStep;  // continue where the old base ended
        else if (step > 0)
            lastStep = step;
    }
    seen = true;
    lastRaw = raw;
    return FromMicros(raw + shift);
}

StreamFrameRings::StreamFrameRings(IStreamRingEvents *events) : events_(events) {}

StreamFrameRings::~StreamFrameRings()
{
    StopStreamQueues(0);
    delete[] kept_;
}

bool StreamFrameRings::AllocRing(Ring &ring, int slots, int bytes)
{
    ring.slots = new (std::nothrow) StreamFrameSlot[slots];
    if (!ring.slots)
        return false;
    ring.count = slots;
    ring.write = 1;
    ring.read = 0;
    for (int i = 0; i < slots; ++i) {
        ring.slots[i].buffer = new (std::nothrow) uint8_t[bytes];
        ring.slots[i].capacity = ring.slots[i].buffer ? bytes : 0;
    }
    return true;
}

void StreamFrameRings::FreeRing(Ring &ring)
{
    if (ring.slots) {
        for (int i = 0; i < ring.count; ++i)
            delete[] ring.slots[i].buffer;
        delete[] ring.slots;
    }
    ring = Ring();
}

void StreamFrameRings::InitialSettings(PresentationTime now)
{
    std::lock_guard<std::mutex> g(lock_);
    FreeRing(video_);
    FreeRing(audio_);
    delete[] kept_;
    kept_ = nullptr;
    popped_ = nullptr;
    lastVideo_ = lastAudio_ = now;
    AllocRing(video_, kVideoSlots, kVideoSlotBytes);
    AllocRing(audio_, kAudioSlots, kAudioSlotBytes);
    keyFrame_ = false;
    prefixPending_ = false;
    prefixLen_ = 0;
    configLen_ = 0;
    rate_.Reset();
    meterBytes_ = 0;
    timeBase_ = 0;
    baseSet_ = false;
    videoSink_ = false;
    expectedAudio_ = false;
    audioSeen_ = false;
    startRefresh_ = false;
    refreshArmed_ = false;
    videoTime_ = TimeLine();
    audioTime_ = TimeLine();
    exitCode_ = 0;
    active_ = true;
}

void StreamFrameRings::StopStreamQueues(int exitCode)
{
    // The lock waits out a PopStreamFrame; the consumer finds the rings inactive
    // afterwards and never touches freed slots. The slot of the frame it popped last,
    // which it may still be reading, is kept until the next session.
    std::lock_guard<std::mutex> g(lock_);
    active_ = false;
    for (Ring *ring : {&video_, &audio_}) {
        for (int i = 0; popped_ && i < ring->count; ++i) {
            if (ring->slots[i].buffer == popped_) {
                ring->slots[i].buffer = nullptr;
                kept_ = popped_;
                popped_ = nullptr;
            }
        }
    }
    FreeRing(video_);
    FreeRing(audio_);
    keyFrame_ = false;
    prefixPending_ = false;
    prefixLen_ = 0;
    configLen_ = 0;
    exitCode_ = exitCode;
}

bool StreamFrameRings::StreamingActive() const { return active_; }

int StreamFrameRings::ExitCode() const
{
    std::lock_guard<std::mutex> g(lock_);
    return exitCode_;
}

bool StreamFrameRings::SetParams(uint8_t *buffer, size_t *length, const uint8_t *bytes, size_t size)
{
    std::lock_guard<std::mutex> g(lock_);
    if (!bytes || size > kParamBufferSize) {
        *length = 0;  // a cut-off parameter set would only break the decoder
        return false;
    }
    std::memcpy(buffer, bytes, size);
    *length = size;
    return true;
}

bool StreamFrameRings::SetH264Prefix(const uint8_t *annexB, size_t size)
{
    return SetParams(prefix_, &prefixLen_, annexB, size);
}

bool StreamFrameRings::SetMpeg4Config(const uint8_t *config, size_t size)
{
    return SetParams(config_, &configLen_, config, size);
}

void StreamFrameRings::SetVideoSink(bool on)
{
    std::lock_guard<std::mutex> g(lock_);
    videoSink_ = on;
}

void StreamFrameRings::SetExpectedAudio(bool on)
{
    std::lock_guard<std::mutex> g(lock_);
    expectedAudio_ = on;
}

void StreamFrameRings::RefreshStartStreamingEvent(PresentationTime pts)
{
    if (pts.sec % 3 != 0) {
        refreshArmed_ = true;
    } else if (refreshArmed_) {
        refreshArmed_ = false;
        startRefresh_ = true;
    }
}

bool StreamFrameRings::TakeStartEventRefresh()
{
    std::lock_guard<std::mutex> g(lock_);
    bool r = startRefresh_;
    startRefresh_ = false;
    return r;
}

// Common head of the video fills: the clock check, the start-event refresh and the
// rate meter see every non-empty frame, including those dropped later. Returns false
// when the frame is not taken at all; `pts` becomes the stream's continuous time.
bool StreamFrameRings::VideoPreamble(size_t size, PresentationTime &pts)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!active_ || size == 0)
            return false;
        pts = videoTime_.Map(pts);
        RefreshStartStreamingEvent(pts);
        // The meter counts pictures: the units of one picture (an H.264 access unit
        // delimiter, parameter sets, its slices) share a time and count once, with
        // all their bytes, when the next picture's first unit arrives.
        if (meterBytes_ > 0 && (pts.sec != meterPts_.sec || pts.usec != meterPts_.usec)) {
            rate_.Update(meterBytes_, meterPts_.sec, meterPts_.usec);
            meterBytes_ = 0;
        }
        meterPts_ = pts;
        meterBytes_ += static_cast<int>(size);
    }
    if (events_)
        events_->AdjustClock(pts);
    return true;
}

// Stores pre + data as one video slot, or drops it (full ring: the queue-full event).
void StreamFrameRings::StoreVideo(int type, const uint8_t *pre, size_t preSize, const uint8_t *data, size_t size,
                                  PresentationTime pts, bool carriesParams, bool keyFrame)
{
    PendingEvent ev;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!active_ || !video_.slots)
            return;
        if (video_.Full()) {
            if (!audioSeen_ && expectedAudio_)
                ev = {true, kEventStreamErrorStopped, kExitVideoRingFull, 0};
        } else if (video_.Put(type, pre, preSize, data, size, pts, keyFrame)) {
            lastVideo_ = pts;
            if (carriesParams) {
                // Only the first key frame of a session carries the parameters.
                prefixPending_ = false;
                prefixLen_ = 0;
                configLen_ = 0;
            }
        }
    }
    if (ev.raise && events_)
        events_->RingEvent(ev.code, ev.p1, ev.p2);
}

void StreamFrameRings::fillVideoData(const uint8_t *nal, size_t size, PresentationTime pts)
{
    if (!nal || !VideoPreamble(size, pts))
        return;
    uint8_t pre[kParamBufferSize + sizeof kStartCode];
    size_t preSize;
    bool params;
    {
        std::lock_guard<std::mutex> g(lock_);
        int nalType = nal[0] & 0x1F;
        if (nalType != 1 && nalType != 5)
            return;  // parameter sets come from the session description, SEI is not needed
        if (nalType == 1 && !keyFrame_)
            return;  // no picture to predict from yet
        if (nalType == 5 && !keyFrame_) {
            prefixPending_ = prefixLen_ > 0;
            keyFrame_ = true;
        }
        preSize = 0;
        params = prefixPending_;
        if (params) {
            std::memcpy(pre, prefix_, prefixLen_);
            preSize = prefixLen_;
        }
        std::memcpy(pre + preSize, kStartCode, sizeof kStartCode);
        preSize += sizeof kStartCode;
    }
    StoreVideo(kFrameH264, pre, preSize, nal, size, pts, params, (nal[0] & 0x1F) == 5);
}

void StreamFrameRings::fillMJPEGVideoData(const uint8_t *jpeg, size_t size, PresentationTime pts)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        if (active_)
            keyFrame_ = true;  // every JPEG stands alone; audio may follow at once
    }
    if (!jpeg || !VideoPreamble(size, pts))
        return;
    StoreVideo(kFrameMjpeg, nullptr, 0, jpeg, size, pts, false, true);
}

void StreamFrameRings::fillMPEG4VideoData(const uint8_t *data, size_t size, PresentationTime pts)
{
    uint8_t config[kParamBufferSize];
    size_t configSize = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (!active_ || !data || size == 0)
            return;
        if (!keyFrame_) {
            // Until the first key frame: a visual object sequence, a video object or an I-VOP.
            bool start = size >= 4 && data[0] == 0 && data[1] == 0 && data[2] == 1;
            bool keep = start &&
                        (data[3] == 0xB0 || data[3] == 0x00 || (data[3] == 0xB6 && size >= 5 && (data[4] & 0xC0) == 0));
            if (!keep)
                return;
            keyFrame_ = true;
            std::memcpy(config, config_, configLen_);
            configSize = configLen_;
        }
    }
    if (!VideoPreamble(size, pts))
        return;
    StoreVideo(kFrameMpeg4, configSize ? config : nullptr, configSize, data, size, pts, configSize > 0,
               IsMpeg4KeyFrame(data, size));
}

void StreamFrameRings::FillAudio(int type, const uint8_t *hdr, size_t hdrSize, const uint8_t *data, size_t size,
                                 PresentationTime pts)
{
    std::lock_guard<std::mutex> g(lock_);
    if (!keyFrame_ || !active_ || !audio_.slots)
        return;  // audio waits for the first video frame
    audioSeen_ = true;
    if (!data || size == 0)
        return;
    pts = audioTime_.Map(pts);
    if (audio_.Full()) {
        lastAudio_ = pts;
        return;
    }
    if (audio_.Put(type, hdr, hdrSize, data, size, pts, true))
        lastAudio_ = pts;
}

void StreamFrameRings::fillAACAudioData(const uint8_t *au, size_t size, PresentationTime pts)
{
    // ADTS: MPEG-2 AAC LC, no CRC, sampling index 3, channel configuration 2; the pins
    // skip it, it only frames the access units in the ring and the dump.
    size_t len = size + 7;
    uint8_t adts[7] = {0xFF,
                       0xF9,
                       0x4C,
                       static_cast<uint8_t>(0x80 | ((len >> 11) & 0x03)),
                       static_cast<uint8_t>((len >> 3) & 0xFF),
                       static_cast<uint8_t>(((len & 7) << 5) | 0x1F),
                       0xFF};
    FillAudio(kFrameAac, adts, sizeof adts, au, size, pts);
}

void StreamFrameRings::fillG711AudioData(const uint8_t *data, size_t size, PresentationTime pts)
{
    FillAudio(kFrameG711, nullptr, 0, data, size, pts);
}

void StreamFrameRings::fillAMRAudioData(const uint8_t *data, size_t size, PresentationTime pts)
{
    FillAudio(kFrameAmr, nullptr, 0, data, size, pts);
}

void StreamFrameRings::fillMetaData(const uint8_t *data, size_t size, PresentationTime)
{
    if (!data)
        return;
    size_t off = 0;
    while (off < size) {
        if (size - off < 4)
            break;
        uint16_t type = Be16(data + off);
        uint16_t len = Be16(data + off + 2);
        if (type == 0x1234 || type == 0x1235) {
            if (size - off < 8 || len < 4)
                break;
            uint32_t value = Be32(data + off + 4);
            if (events_)
                events_->RingEvent(kEventMotionDetectionAlarm, static_cast<long>(value), 0);
            if (type == 0x1235 && size - (off + 8) == kMotionRegionSize) {
                std::lock_guard<std::mutex> g(lock_);
                std::memcpy(motionRegion_, data + off + 8, kMotionRegionSize);
                break;
            }
        }
        off += 4 + static_cast<size_t>(len);
    }
}

void StreamFrameRings::GetMotionRegions(uint8_t out[kMotionRegionSize]) const
{
    std::lock_guard<std::mutex> g(lock_);
    std::memcpy(out, motionRegion_, kMotionRegionSize);
}

int StreamFrameRings::TakeSlot(Ring &ring, StreamFrame *frame)
{
    int at = (ring.read + 1) % ring.count;
    const StreamFrameSlot &s = ring.slots[at];
    int64_t t = ToRefTime({s.ptsSec, s.ptsUsec});
    if (!baseSet_) {
        timeBase_ = t;
        baseSet_ = true;
    }
    // The frame is read in its slot: the producer writes no slot up to the read
    // index, so it stays as it is until the next pop moves that on.
    popped_ = s.buffer;
    frame->type = static_cast<uint8_t>(s.type);
    frame->data = s.buffer;
    frame->size = static_cast<uint32_t>(s.size);
    frame->start = t - timeBase_;
    frame->syncPoint = s.syncPoint ? 1 : 0;
    ring.read = at;
    const StreamFrameSlot &next = ring.slots[(at + 1) % ring.count];
    frame->stop = ToRefTime({next.ptsSec, next.ptsUsec}) - timeBase_ - 1;
    // Frames of one instant (slices of a picture): a stop never precedes its start.
    if (frame->stop <= frame->start)
        frame->stop = frame->start + 1;
    return 1;
}

int StreamFrameRings::PopStreamFrame(StreamFrame *frame, int *hold)
{
    if (hold)
        *hold = 0;
    std::lock_guard<std::mutex> g(lock_);
    if (!active_ || !frame)
        return 0;
    if (!baseSet_ && videoSink_ && !video_.CanDeliver())
        return 0;  // the first frame of a session with video is a video frame
    if (video_.CanDeliver())
        return TakeSlot(video_, frame);
    if (!audio_.CanDeliver())
        return 0;
    const StreamFrameSlot &s = audio_.slots[(audio_.read + 1) % audio_.count];
    if (!baseSet_) {
        timeBase_ = ToRefTime({s.ptsSec, s.ptsUsec});
        baseSet_ = true;
    }
    int64_t aheadMs = (lastAudio_.usec - s.ptsUsec) / 1000 + static_cast<int64_t>(lastAudio_.sec - s.ptsSec) * 1000;
    if (aheadMs <= kAudioHoldBackMs) {
        if (hold)
            *hold = 1;
        return 0;
    }
    return TakeSlot(audio_, frame);
}

}  // namespace oska
