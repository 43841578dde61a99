// Two small watchers of the received stream: receive-alarm counters for the
// worker's delivery loop, and the video frame and bit rate over the last 180 frames.
#pragma once
#include <cstdint>

namespace oska {

// Counts rounds without frames and runs of one kind of frame, and tells the
// delivery loop when a receive alarm changes. An alarm's state holds the opposite
// of the condition last reported, so it changed when state == condition.
class StreamAlarmCounters {
public:
    enum Alarm { kSignal = 0, kVideo = 1, kAudio = 2 };

    void CountEmptyRound() { ++emptyRounds_; }
    void CountFrame(int streamIndex);

    bool Condition(Alarm a) const;
    bool HasChanged(Alarm a) const { return (state_[a] != 0) == Condition(a); }
    void Toggle(Alarm a) { state_[a] = !state_[a]; }

    int EmptyRounds() const { return emptyRounds_; }

private:
    int emptyRounds_ = 0;
    int videoRun_ = 0;
    int audioRun_ = 0;
    int emptyLimit_ = 500;
    int videoRunLimit_ = 20;
    int audioRunLimit_ = 30;
    uint8_t state_[3] = {1, 1, 1};
};

// Received video frame rate and bit rate over the last 180 frames.
class StreamRateMeter {
public:
    static constexpr int kEntries = 180;

    void Reset();
    void Update(int bytes, int seconds, int microseconds);
    float FrameRate() const { return frameRate_; }
    float BitRate() const { return bitRate_; }

private:
    struct Entry {
        int bytes, seconds, microseconds;
    };
    float Span(int newer, int older) const;
    void Apply(float frames, float span);

    Entry entries_[kEntries] = {};
    int index_ = 0;
    int sum_ = 0;
    volatile float frameRate_ = 0;
    volatile float bitRate_ = 0;
};

}  // namespace oska
