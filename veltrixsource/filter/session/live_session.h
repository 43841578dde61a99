// One live RTSP session of the filter: OPTIONS, DESCRIBE, SETUP and PLAY through
// the RTSP client, one callback sink per understood stream, and the media
// layer's event loop on a thread of its own. Frames go to an ILiveFrameSink
// (the filter's frame rings).
#pragma once
#include "codec_table.h"
#include "live_status.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class BasicTaskScheduler;
class BasicUsageEnvironment;
class OskaRTSPClient;
class MediaSession;
class MediaSubsession;

namespace oska {

// Where the session's frames and stream parameters go. Frames arrive on the
// event-loop thread; the other calls on the thread that starts or ends the session.
struct ILiveFrameSink {
    // Parameters from the SDP; false when they do not fit (then none is used).
    virtual bool SetH264Prefix(const uint8_t *annexB, size_t size) = 0;
    virtual bool SetMpeg4Config(const uint8_t *config, size_t size) = 0;
    virtual void SetVideoSink(bool on) = 0;
    virtual void SetExpectedAudio(bool on) = 0;
    virtual void OnFrame(LiveCodec codec, const uint8_t *data, size_t size, int32_t ptsSec, int32_t ptsUsec) = 0;
    virtual void StopStreamQueues(int exitCode) = 0;

protected:
    ~ILiveFrameSink() = default;
};

// Session exit codes.
enum LiveExitCode : int {
    kLiveExitStop = 0,
    kLiveExitNoClient = 3,
    kLiveExitNoOptions = 4,
    kLiveExitNoDescribe = 5,
    kLiveExitBadSdp = 6,
    kLiveExitNoSubsessions = 7,
    kLiveExitSrtpInit = 8,
    kLiveExitNoSink = 9,
    kLiveExitPlay = 10,
    kLiveExitSetup = 11,
    kLiveExitEnded = 12,
    kLiveExitAudioMissing = 13,
    kLiveExitUnauthorized = 15,
};

struct LiveSessionSettings {
    std::string url, userName, password;
    int protocol = 1;         // 6: the tunnel runs over HTTPS
    uint16_t tunnelPort = 0;  // nonzero: RTSP over HTTP(S)
    bool streamUsingTCP = false;
    bool srtpEnable = false;
    uint8_t srtpKey[30] = {};
    unsigned audioCodec = kAudioNone;  // AudioCodecSetting
    bool audioPinConnected = false;    // the pin of the configured audio codec
    unsigned bufferSize = 1000000;     // each sink's frame buffer
};

// The SDP's "sprop-parameter-sets" as the Annex-B prefix (the first two sets,
// each after 00 00 00 01); empty when there is none.
std::string H264PrefixFromSprop(const char *sprop);
// The SDP's hex "config"; stops at the first pair that is not hex.
std::string Mpeg4ConfigFromHex(const char *config);

class LiveSession {
public:
    static constexpr const char *kApplicationName = "VELTRIX_MEDIA_PLAYER";
    static constexpr int64_t kGapCheckMicroseconds = 10000000;
    static constexpr unsigned kReorderingThresholdMicroseconds = 300000;
    static constexpr double kDurationSlopSeconds = 5.0;

    explicit LiveSession(ILiveFrameSink *sink);
    ~LiveSession();
    LiveSession(const LiveSession &) = delete;
    LiveSession &operator=(const LiveSession &) = delete;

    // Sets up and starts the session: 0, or the exit code (the session is then
    // already shut down with it).
    int Start(const LiveSessionSettings &settings);
    // Ends the session; from any thread (inside the event loop it only records
    // the end and lets the loop return). Safe when nothing runs.
    void Shutdown(int exitCode);
    // A LiveStatus (none, started or shut down); `code` gets the exit code.
    int Status(int *code) const;

private:
    int SetUp(const LiveSessionSettings &settings);
    bool CreateClient(const LiveSessionSettings &settings);
    bool InitiateAll(bool overTCP);
    int StartSinks(const LiveSessionSettings &settings, bool &audioFound);
    void StartPlaying();
    void UseMediaSocketEvents();
    void CleanUp();
    // From inside the event loop: record the end and let the loop return.
    void EndFromLoop(int exitCode);
    static void CheckGaps(void *self);
    static void DurationEnded(void *self);
    static void SinkEnded(void *pair);
    static void ByeReceived(void *pair);
    void CloseSinkOf(MediaSubsession *subsession);

    ILiveFrameSink *frames_;
    std::mutex sessionLock_;        // set-up and shutdown, never held by the loop thread
    mutable std::mutex stateLock_;  // status and exit code
    int status_ = kStatusNone;      // LiveStatus
    int exitCode_ = 0;
    volatile char exit_ = 0;  // the event loop's watch variable
    std::thread loop_;
    std::atomic<std::thread::id> loopThreadId_{};

    BasicTaskScheduler *scheduler_ = nullptr;
    BasicUsageEnvironment *env_ = nullptr;
    OskaRTSPClient *client_ = nullptr;
    MediaSession *session_ = nullptr;
    void *gapTask_ = nullptr;
    void *durationTask_ = nullptr;
    unsigned lastPacketCount_ = 0;
    bool firstGapCheck_ = true;
    bool srtpStarted_ = false;
    bool streamUsingTCP_ = false;
    LiveSessionSettings settings_;
    struct HandlerPair {
        LiveSession *session;
        MediaSubsession *subsession;
    };
    HandlerPair *pairs_ = nullptr;
    unsigned pairCount_ = 0;
};

}  // namespace oska
