// The two frame rings between the stream session (producer: the session's event
// loop or the MJPEG reader) and the worker (consumer). A fill per codec checks and
// shapes each received frame (start codes, parameter sets, ADTS header) and stores it
// with its presentation time; PopStreamFrame hands frames out in the order the pins
// need, with start and stop times relative to the session's first frame. Metadata
// frames bypass the rings and become graph events at once.
//
// No windows.h here: the owner supplies events and clock steering through
// IStreamRingEvents.
//
// Contract
// - Owner: the filter, one StreamFrameRings per filter, built with itself as the
//   IStreamRingEvents. The worker hands the rings to the stream client through
//   IOskaStreamClient::UseSession right before Start; clients without rings (a
//   scripted test client) keep the default no-op UseSession.
// - Producer (the session's thread), in this order: InitialSettings(now) before
//   any sink runs; SetVideoSink / SetExpectedAudio / SetH264Prefix (from
//   "sprop-parameter-sets") / SetMpeg4Config (the hex-decoded "config"); then, per
//   received frame, the fill of its codec with the presentation time exactly as the
//   media layer gives it (the rings keep each stream's times continuous when the
//   first RTCP sender report re-bases them): an H.264 NAL unit without start code,
//   a raw AAC access unit without ADTS header; at shutdown StopStreamQueues(exit).
// - Consumer (the worker thread): the client's PopFrame is
//   `int hold; return rings->PopStreamFrame(frame, &hold);`. A popped frame's bytes
//   stay valid until the next PopStreamFrame (a StopStreamQueues in between keeps
//   them) or the next InitialSettings: they are read in the ring's slot, which the
//   producer leaves alone until then. StopStreamQueues waits for a pop in progress
//   and frees the rings afterwards, all but that slot's buffer.
// - Any thread: FrameRate, BitRate, GetMotionRegions.
#pragma once
#include "stream_client.h"
#include "stream_stats.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace oska {

// A presentation time as the media layer gives it (seconds, microseconds).
struct PresentationTime {
    int32_t sec = 0;
    int32_t usec = 0;
};

struct StreamFrameSlot {
    int32_t type = 0;  // StreamFrameType
    uint8_t *buffer = nullptr;
    int32_t capacity = 0;  // 0 when the buffer could not be allocated
    int32_t size = 0;
    int32_t ptsSec = 0;
    int32_t ptsUsec = 0;
    bool syncPoint = false;  // a video key frame, or audio
};

// Graph events the rings raise.
constexpr long kEventStreamErrorStopped = 6;  // EC_STREAM_ERROR_STOPPED
constexpr long kEventMotionDetectionAlarm = 0x8065;
constexpr int kExitVideoRingFull = 14;

// What the rings need from their owner (the filter). Called on the producer's thread.
struct IStreamRingEvents {
    virtual void RingEvent(long code, long param1, long param2) = 0;
    // Steers the reference clock by a video frame's (continuous) presentation time.
    virtual void AdjustClock(PresentationTime pts) = 0;

protected:
    ~IStreamRingEvents() = default;
};

// Sizes of the motion region record carried by metadata frames.
constexpr size_t kMotionRegionSize = 32;
constexpr size_t kParamBufferSize = 100;  // SPS/PPS prefix, MPEG-4 configuration

class StreamFrameRings {
public:
    static constexpr int kVideoSlots = 30;
    static constexpr int kVideoSlotBytes = 870400;
    static constexpr int kAudioSlots = 60;
    static constexpr int kAudioSlotBytes = 2048;
    static constexpr int kAudioHoldBackMs = 80;

    explicit StreamFrameRings(IStreamRingEvents *events);
    ~StreamFrameRings();
    StreamFrameRings(const StreamFrameRings &) = delete;
    StreamFrameRings &operator=(const StreamFrameRings &) = delete;

    // ---- session control (the session's start and its shutdown) ----
    // Allocates and resets both rings and the session state; `now` is the process
    // clock's current time. Streaming is active afterwards.
    void InitialSettings(PresentationTime now);
    // Ends streaming and frees the rings; waits for a PopStreamFrame in progress.
    // The frame popped last stays readable (until the next pop or InitialSettings).
    void StopStreamQueues(int exitCode);
    bool StreamingActive() const;
    int ExitCode() const;

    // Parameters from the SDP, set after InitialSettings and before the first frame.
    // H.264: the Annex-B prefix 00 00 00 01 SPS 00 00 00 01 PPS. MPEG-4: the "config"
    // bytes. Longer than 100 bytes: refused (false) and no prefix/configuration is used.
    bool SetH264Prefix(const uint8_t *annexB, size_t size);
    bool SetMpeg4Config(const uint8_t *config, size_t size);
    void SetVideoSink(bool on);      // this session has a video sink
    void SetExpectedAudio(bool on);  // the configured audio codec is in this session

    // ---- fills (producer thread) ----
    void fillVideoData(const uint8_t *nal, size_t size, PresentationTime pts);  // one NAL unit
    void fillMJPEGVideoData(const uint8_t *jpeg, size_t size, PresentationTime pts);
    void fillMPEG4VideoData(const uint8_t *data, size_t size, PresentationTime pts);
    void fillAACAudioData(const uint8_t *au, size_t size, PresentationTime pts);  // raw access unit
    void fillG711AudioData(const uint8_t *data, size_t size, PresentationTime pts);
    void fillAMRAudioData(const uint8_t *data, size_t size, PresentationTime pts);
    void fillMetaData(const uint8_t *data, size_t size, PresentationTime pts);

    // ---- consumer (worker thread) ----
    // 1 with a frame in `frame` (its bytes stay valid until the next call or the next
    // InitialSettings, also across StopStreamQueues), else 0; `*hold` is 1 when audio is held back for later.
    int PopStreamFrame(StreamFrame *frame, int *hold);

    // Statistics of the received video (any thread; single 32-bit values).
    float FrameRate() const { return rate_.FrameRate(); }
    float BitRate() const { return rate_.BitRate(); }
    // The last motion region record of the metadata stream.
    void GetMotionRegions(uint8_t out[kMotionRegionSize]) const;
    // The worker raises the start event again when this returns true (once per arming).
    bool TakeStartEventRefresh();

private:
    struct Ring {
        StreamFrameSlot *slots = nullptr;
        int count = 0;
        int write = 1;
        int read = 0;
        bool Full() const { return write == read; }
        bool CanDeliver() const;
        // Stores pre + data in the write slot and moves on; false (nothing stored)
        // when the ring is full or the slot too small.
        bool Put(int type, const uint8_t *pre, size_t preSize, const uint8_t *data, size_t size, PresentationTime pts,
                 bool syncPoint);
    };
    // Keeps one stream's times continuous across a jump of its presentation times,
    // e.g. when the sender's first RTCP report re-bases them to the sender's clock.
    struct TimeLine {
        bool seen = false;
        int64_t lastRaw = 0;   // microseconds, as received
        int64_t lastStep = 0;  // last forward step between two distinct times
        int64_t shift = 0;     // added to the received times
        PresentationTime Map(PresentationTime pts);
    };

    bool SetParams(uint8_t *buffer, size_t *length, const uint8_t *bytes, size_t size);
    bool AllocRing(Ring &ring, int slots, int bytes);
    void FreeRing(Ring &ring);
    bool VideoPreamble(size_t size, PresentationTime &pts);
    void StoreVideo(int type, const uint8_t *pre, size_t preSize, const uint8_t *data, size_t size,
                    PresentationTime pts, bool carriesParams, bool keyFrame);
    void FillAudio(int type, const uint8_t *hdr, size_t hdrSize, const uint8_t *data, size_t size,
                   PresentationTime pts);
    void RefreshStartStreamingEvent(PresentationTime pts);
    void NotifyQueueFull();
    int TakeSlot(Ring &ring, StreamFrame *frame);

    IStreamRingEvents *events_;
    mutable std::mutex lock_;  // ring lifetime and indexes against the consumer's pop
    Ring video_, audio_;
    uint8_t *popped_ = nullptr;  // the slot buffer of the frame popped last
    uint8_t *kept_ = nullptr;    // that buffer, taken out of the rings by a stop
    volatile bool active_ = false;
    int exitCode_ = 0;
    bool keyFrame_ = false;
    bool prefixPending_ = false;
    uint8_t prefix_[kParamBufferSize] = {};
    size_t prefixLen_ = 0;
    uint8_t config_[kParamBufferSize] = {};
    size_t configLen_ = 0;
    PresentationTime lastVideo_, lastAudio_;
    int64_t timeBase_ = 0;  // 100-ns units; 0 = not set
    bool baseSet_ = false;
    bool videoSink_ = false;
    bool expectedAudio_ = false;
    bool audioSeen_ = false;  // queue-full suppression
    volatile bool startRefresh_ = false;
    bool refreshArmed_ = false;
    uint8_t motionRegion_[kMotionRegionSize] = {};
    TimeLine videoTime_, audioTime_;
    StreamRateMeter rate_;
    PresentationTime meterPts_ = {};  // the picture the meter is gathering
    int meterBytes_ = 0;
};

// One frame's time in 100-ns units.
inline int64_t ToRefTime(PresentationTime t)
{
    return static_cast<int64_t>(t.sec) * 10000000 + static_cast<int64_t>(t.usec) * 10;
}

}  // namespace oska
