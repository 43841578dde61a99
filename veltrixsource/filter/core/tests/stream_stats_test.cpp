#include "stream_stats.h"

#include <gtest/gtest.h>

using namespace oska;

namespace {

// Feeds `frames` frames of `bytes` bytes `stepUs` apart starting at `startSec`.
void Feed(StreamRateMeter &m, int frames, int bytes, int stepUs, int startSec = 5000, int from = 0)
{
    for (int i = from; i < from + frames; ++i) {
        long long us = static_cast<long long>(i) * stepUs;
        m.Update(bytes, startSec + static_cast<int>(us / 1000000), static_cast<int>(us % 1000000));
    }
}

}  // namespace

TEST(RateMeter, ThirtyFramesAt25PerSecond)
{
    StreamRateMeter m;
    Feed(m, 30, 1000, 40000);
    EXPECT_NEAR(m.FrameRate(), 25.0f, 0.025f);
    EXPECT_NEAR(m.BitRate(), 206897.0f, 207.0f);
}

TEST(RateMeter, NothingBeforeTheSixthFrameAndEmptyFramesIgnored)
{
    StreamRateMeter m;
    Feed(m, 5, 1000, 40000);
    EXPECT_EQ(m.FrameRate(), 0.0f);
    m.Update(0, 9999, 0);  // ignored: would make the span huge
    m.Update(-5, 9999, 0);
    EXPECT_EQ(m.FrameRate(), 0.0f);
    Feed(m, 1, 1000, 40000, 5000, 5);
    EXPECT_NEAR(m.FrameRate(), 25.0f, 0.025f);
    m.Reset();
    EXPECT_EQ(m.FrameRate(), 0.0f);
    EXPECT_EQ(m.BitRate(), 0.0f);
}

TEST(RateMeter, WindowSlidesOverTheLast180Frames)
{
    StreamRateMeter m;
    // Past the window: 200 frames at 25 fps; 580 at 50 fps of twice the size.
    Feed(m, 200, 1000, 40000);
    EXPECT_NEAR(m.FrameRate(), 25.0f, 0.025f);
    // 180 frames' bytes over the 179 intervals between the oldest and the newest.
    EXPECT_NEAR(m.BitRate(), 180 * 1000 * 8 / 7.16, 200.0);
    StreamRateMeter n;
    Feed(n, 180, 2000, 20000);
    Feed(n, 400, 2000, 20000, 5000, 180);
    EXPECT_NEAR(n.FrameRate(), 50.0f, 0.05f);
    EXPECT_NEAR(n.BitRate(), 180 * 2000 * 8 / 3.58, 800.0);
}

TEST(RateMeter, LargeTimesKeepMillisecondPrecision)
{
    // Wall-clock seconds do not fit a float's mantissa; the rate must not care.
    StreamRateMeter m;
    Feed(m, 30, 1000, 40000, 1765800000);
    EXPECT_NEAR(m.FrameRate(), 25.0f, 0.025f);
}

TEST(AlarmCounters, ChangesAreReportedOncePerTransition)
{
    struct Step {
        const char *what;
        int count;  // frames of `index`, or empty rounds when index is -1
        int index;
        StreamAlarmCounters::Alarm alarm;
        int changes;     // reported changes of `alarm` during the step
        bool condition;  // the alarm's condition at the end
    };
    const Step steps[] = {
        {"500 empty rounds", 500, -1, StreamAlarmCounters::kSignal, 0, false},
        {"the 501st", 1, -1, StreamAlarmCounters::kSignal, 1, true},
        {"more empty rounds", 10, -1, StreamAlarmCounters::kSignal, 0, true},
        {"a frame clears it", 1, 0, StreamAlarmCounters::kSignal, 1, false},
        {"20 more video frames", 20, 1, StreamAlarmCounters::kAudio, 1, true},
        {"audio clears the audio alarm", 1, 2, StreamAlarmCounters::kAudio, 1, false},
        {"30 audio frames", 29, 3, StreamAlarmCounters::kVideo, 0, false},
        {"the 31st", 1, 2, StreamAlarmCounters::kVideo, 1, true},
        {"mpeg4 video clears it", 1, 4, StreamAlarmCounters::kVideo, 1, false},
        {"unknown index changes no run", 50, 7, StreamAlarmCounters::kAudio, 0, false},
    };
    StreamAlarmCounters c;
    for (const auto &s : steps) {
        SCOPED_TRACE(s.what);
        int changes = 0;
        for (int i = 0; i < s.count; ++i) {
            if (s.index < 0)
                c.CountEmptyRound();
            else
                c.CountFrame(s.index);
            if (c.HasChanged(s.alarm)) {
                c.Toggle(s.alarm);
                ++changes;
            }
        }
        EXPECT_EQ(changes, s.changes);
        EXPECT_EQ(c.Condition(s.alarm), s.condition);
    }
}
