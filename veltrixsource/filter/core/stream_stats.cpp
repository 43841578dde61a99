#include "stream_stats.h"

namespace oska {

void StreamAlarmCounters::CountFrame(int streamIndex)
{
    emptyRounds_ = 0;
    switch (streamIndex) {
    case 0:
    case 1:
    case 4:
        ++videoRun_;
        audioRun_ = 0;
        break;
    case 2:
    case 3:
        ++audioRun_;
        videoRun_ = 0;
        break;
    default: break;
    }
}

bool StreamAlarmCounters::Condition(Alarm a) const
{
    switch (a) {
    case kSignal: return emptyRounds_ > emptyLimit_;
    // Only audio arriving: the video is missing, and the other way round.
    case kVideo: return audioRun_ > audioRunLimit_;
    case kAudio: return videoRun_ > videoRunLimit_;
    }
    return false;
}

void StreamRateMeter::Reset() { *this = StreamRateMeter(); }

float StreamRateMeter::Span(int newer, int older) const
{
    // Difference first, then single precision: absolute times of many days (or wall
    // clock times) would lose the milliseconds in a float.
    const Entry &a = entries_[newer], &b = entries_[older];
    return static_cast<float>(a.seconds - b.seconds) + static_cast<float>(a.microseconds - b.microseconds) / 1000000.0f;
}

void StreamRateMeter::Apply(float frames, float span)
{
    if (span <= 0)
        return;
    frameRate_ = frames / span;
    bitRate_ = static_cast<float>(sum_) / span * 8;
}

void StreamRateMeter::Update(int bytes, int seconds, int microseconds)
{
    if (bytes <= 0)
        return;
    sum_ += bytes - entries_[index_].bytes;
    entries_[index_] = {bytes, seconds, microseconds};
    index_ = (index_ + 1) % kEntries;

    if (index_ == 0) {
        Apply(kEntries - 1, Span(kEntries - 1, 0));
    } else if (entries_[index_].bytes == 0) {
        // Still filling: the oldest entry is the first one.
        if (index_ > 5)
            Apply(static_cast<float>(index_ - 1), Span(index_ - 1, 0));
    } else {
        Apply(kEntries - 1, Span(index_ - 1, index_));
    }
}

}  // namespace oska
