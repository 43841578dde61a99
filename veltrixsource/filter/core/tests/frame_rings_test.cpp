#include "frame_rings.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace oska;

namespace {

struct RecordedEvents final : IStreamRingEvents {
    std::vector<std::tuple<long, long, long>> events;
    std::vector<PresentationTime> clock;
    void RingEvent(long code, long p1, long p2) override { events.emplace_back(code, p1, p2); }
    void AdjustClock(PresentationTime pts) override { clock.push_back(pts); }
};

using Bytes = std::vector<uint8_t>;

PresentationTime At(int ms) { return {100 + ms / 1000, (ms % 1000) * 1000}; }

struct Popped {
    int type;
    Bytes data;
    int64_t start, stop;
    bool sync;
};

std::vector<Popped> PopAll(StreamFrameRings &r)
{
    std::vector<Popped> out;
    StreamFrame f;
    int hold;
    while (r.PopStreamFrame(&f, &hold))
        out.push_back({f.type, Bytes(f.data, f.data + f.size), f.start, f.stop, f.syncPoint != 0});
    return out;
}

class RingsTest : public ::testing::Test {
protected:
    void SetUp() override { rings.InitialSettings(At(0)); }
    RecordedEvents ev;
    StreamFrameRings rings{&ev};
};

const Bytes kIdr = {0x65, 0x88, 0x84};
const Bytes kSlice = {0x41, 0x9a, 0x02};
const Bytes kSps = {0x67, 0x42, 0x00, 0x1f};
const Bytes kPrefix = {0, 0, 0, 1, 0x67, 0x42, 0x00, 0x1f, 0, 0, 0, 1, 0x68, 0xce};

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
const Bytes kSc = {0, 0, 0, 1};

}  // namespace

// One row per codec: what the session hands the fill, and what the worker pops.
struct FillCase {
    const char *name;
    void (StreamFrameRings::*fill)(const uint8_t *, size_t, PresentationTime);
    std::vector<Bytes> inputs;  // at 40 ms steps; one more frame follows so the last can go
    std::vector<Bytes> expected;
    int type;
    std::vector<bool> sync;  // the popped frames' sync points: key frames only
};

TEST_F(RingsTest, EachCodecFillShapesItsFrames)
{
    const Bytes vos = {0, 0, 1, 0xB0, 0x01};
    const Bytes pvop = {0, 0, 1, 0xB6, 0x40, 0x11};
    const Bytes ivop = {0, 0, 1, 0xB6, 0x10, 0x22};
    const Bytes config = {0, 0, 1, 0xB0, 0xF5};
    const std::vector<FillCase> cases = {
        // H.264: P-slice before the IDR and the SPS dropped; the prefix only on the first IDR.
        {"h264",
         &StreamFrameRings::fillVideoData,
         {kSlice, kSps, kIdr, kSlice, kIdr},
         {Cat({kPrefix, kSc, kIdr}), Cat({kSc, kSlice}), Cat({kSc, kIdr})},
         kFrameH264,
         {true, false, true}},
        {"mjpeg",
         &StreamFrameRings::fillMJPEGVideoData,
         {{0xFF, 0xD8, 1}, {0xFF, 0xD8, 2}},
         {{0xFF, 0xD8, 1}, {0xFF, 0xD8, 2}},
         kFrameMjpeg,
         {true, true}},
        // MPEG-4: a P-VOP before any key frame is dropped; the I-VOP gets the configuration.
        {"mpeg4",
         &StreamFrameRings::fillMPEG4VideoData,
         {pvop, ivop, pvop, ivop},
         {Cat({config, ivop}), pvop, ivop},
         kFrameMpeg4,
         {true, false, true}},
        // A frame of stream headers alone stands on its own too.
        {"mpeg4-vos",
         &StreamFrameRings::fillMPEG4VideoData,
         {vos, pvop},
         {Cat({config, vos}), pvop},
         kFrameMpeg4,
         {true, false}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordedEvents events;
        StreamFrameRings r(&events);
        r.InitialSettings(At(0));
        r.SetVideoSink(true);
        ASSERT_TRUE(r.SetH264Prefix(kPrefix.data(), kPrefix.size()));
        ASSERT_TRUE(r.SetMpeg4Config(config.data(), config.size()));
        int ms = 0;
        for (const auto &in : c.inputs)
            (r.*c.fill)(in.data(), in.size(), At(ms += 40));
        Bytes tail = c.type == kFrameH264 ? kSlice : c.inputs.back();
        (r.*c.fill)(tail.data(), tail.size(), At(ms += 40));
        auto out = PopAll(r);
        ASSERT_EQ(out.size(), c.expected.size());
        for (size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].type, c.type);
            EXPECT_EQ(out[i].data, c.expected[i]) << "frame " << i;
            EXPECT_EQ(out[i].sync, c.sync[i]) << "frame " << i;
        }
    }
}

TEST_F(RingsTest, AudioFillsAndTheAacHeader)
{
    rings.SetVideoSink(true);
    const Bytes au(160, 0x21);
    // Before any video frame, audio is not taken.
    rings.fillAACAudioData(au.data(), 100, At(0));
    rings.fillMJPEGVideoData(kIdr.data(), kIdr.size(), At(0));
    rings.fillMJPEGVideoData(kIdr.data(), kIdr.size(), At(40));
    rings.fillAACAudioData(au.data(), 100, At(10));
    rings.fillG711AudioData(au.data(), 160, At(30));
    rings.fillAMRAudioData(au.data(), 32, At(50));
    rings.fillG711AudioData(au.data(), 160, At(300));  // releases the rest of the audio
    auto out = PopAll(rings);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0].type, kFrameMjpeg);
    EXPECT_EQ(out[1].type, kFrameAac);
    EXPECT_EQ(Bytes(out[1].data.begin(), out[1].data.begin() + 7), (Bytes{0xFF, 0xF9, 0x4C, 0x80, 0x0D, 0x7F, 0xFF}));
    EXPECT_EQ(out[1].data.size(), 107u);
    EXPECT_EQ(out[2].type, kFrameG711);
    EXPECT_EQ(out[2].data.size(), 160u);
    EXPECT_EQ(out[3].type, kFrameAmr);
    for (const auto &f : out)
        EXPECT_TRUE(f.sync) << "every audio frame stands alone";
}

TEST_F(RingsTest, FramesComeOutOnlyWithASuccessorAndWithTimesFromTheFirst)
{
    StreamFrame f;
    int hold;
    rings.fillMJPEGVideoData(kIdr.data(), kIdr.size(), At(1000));
    EXPECT_EQ(rings.PopStreamFrame(&f, &hold), 0);
    rings.fillMJPEGVideoData(kIdr.data(), kIdr.size(), At(1040));
    rings.fillMJPEGVideoData(kIdr.data(), kIdr.size(), At(1040));  // same instant
    rings.fillMJPEGVideoData(kIdr.data(), kIdr.size(), At(1080));
    auto out = PopAll(rings);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].start, 0);
    EXPECT_EQ(out[0].stop, 399999);
    EXPECT_EQ(out[1].start, 400000);
    // The next frame has the same time: the stop still follows the start.
    EXPECT_GT(out[1].stop, out[1].start);
    EXPECT_EQ(out[2].start, 400000);
    EXPECT_EQ(out[2].stop, 799999);
}

TEST_F(RingsTest, APoppedFrameKeepsItsBytesWhileTheProducerFillsTheRing)
{
    // Frames are read in their slots: the fills that follow a pop, up to a full
    // ring and the drops after it, must leave the popped frame's bytes alone.
    auto frame = [](uint8_t n) { return Bytes(1000 + n, n); };
    for (uint8_t n = 1; n <= 3; ++n)
        rings.fillMJPEGVideoData(frame(n).data(), frame(n).size(), At(n * 40));
    StreamFrame f;
    int hold;
    ASSERT_EQ(rings.PopStreamFrame(&f, &hold), 1);
    ASSERT_EQ(Bytes(f.data, f.data + f.size), frame(1));
    for (uint8_t n = 4; n < 4 + StreamFrameRings::kVideoSlots; ++n)
        rings.fillMJPEGVideoData(frame(n).data(), frame(n).size(), At(n * 40));
    EXPECT_EQ(Bytes(f.data, f.data + f.size), frame(1));
    // The next pop gives the next frame, unchanged too.
    ASSERT_EQ(rings.PopStreamFrame(&f, &hold), 1);
    EXPECT_EQ(Bytes(f.data, f.data + f.size), frame(2));
}

TEST_F(RingsTest, AudioIsHeldBackUntilNewerAudioArrives)
{
    rings.fillMJPEGVideoData(kIdr.data(), kIdr.size(), At(0));  // key frame, nothing to pop
    const Bytes pcm(160, 0x55);
    StreamFrame f;
    int hold = 0;
    int released = 0;
    for (int ms = 0; ms <= 200; ms += 20) {
        rings.fillG711AudioData(pcm.data(), pcm.size(), At(ms));
        while (rings.PopStreamFrame(&f, &hold)) {
            // Released only once audio more than 80 ms newer than it has arrived.
            EXPECT_GT(ms * 10000 - f.start, 800000) << "at " << ms;
            ++released;
        }
    }
    EXPECT_EQ(hold, 1);
    EXPECT_GT(released, 0);
}

TEST_F(RingsTest, FullVideoRingDropsAndReportsMissingAudio)
{
    rings.SetExpectedAudio(true);
    for (int i = 0; i < 30; ++i)
        rings.fillMJPEGVideoData(kIdr.data(), kIdr.size(), At(i * 40));
    ASSERT_EQ(ev.events.size(), 1u);
    EXPECT_EQ(ev.events[0], std::make_tuple(kEventStreamErrorStopped, 14L, 0L));
    // 29 frames were kept; 28 have a successor.
    EXPECT_EQ(PopAll(rings).size(), 28u);

    // Once audio was accepted, a full ring drops silently.
    const Bytes pcm(160, 0);
    rings.fillG711AudioData(pcm.data(), pcm.size(), At(2000));
    for (int i = 0; i < 31; ++i)
        rings.fillMJPEGVideoData(kIdr.data(), kIdr.size(), At(3000 + i * 40));
    EXPECT_EQ(ev.events.size(), 1u);
}

TEST_F(RingsTest, OversizeFramesAndParametersAreRefused)
{
    Bytes big(StreamFrameRings::kVideoSlotBytes + 1, 0x65);
    rings.fillVideoData(big.data(), big.size(), At(0));
    rings.fillVideoData(kIdr.data(), kIdr.size(), At(40));
    rings.fillVideoData(kSlice.data(), kSlice.size(), At(80));
    auto out = PopAll(rings);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].start, 0);  // the oversize IDR never became the time base
    Bytes longPrefix(101, 1);
    EXPECT_FALSE(rings.SetH264Prefix(longPrefix.data(), longPrefix.size()));
    EXPECT_FALSE(rings.SetMpeg4Config(longPrefix.data(), longPrefix.size()));
    Bytes au(2042, 0);  // 2042 + 7 > 2048
    rings.fillAACAudioData(au.data(), au.size(), At(100));
    rings.fillAACAudioData(au.data(), 2041, At(200));
    rings.fillAACAudioData(au.data(), 10, At(400));
    auto audio = PopAll(rings);
    ASSERT_EQ(audio.size(), 1u);
    EXPECT_EQ(audio[0].data.size(), 2048u);
}

TEST_F(RingsTest, MetadataRecordsRaiseMotionEvents)
{
    struct Case {
        const char *name;
        Bytes frame;
        std::vector<long> values;
        bool region;
    };
    Bytes region(32);
    for (int i = 0; i < 32; ++i)
        region[i] = static_cast<uint8_t>(i + 1);
    const std::vector<Case> cases = {
        {"motion", {0x12, 0x34, 0, 4, 0, 0, 0, 5}, {5}, false},
        {"motion with regions", Cat({{0x12, 0x35, 0, 36, 0, 0, 0, 7}, region}), {7}, true},
        {"unknown skipped", {0x00, 0x01, 0, 2, 9, 9, 0x12, 0x34, 0, 4, 0, 0, 1, 0}, {256}, false},
        {"value cut off", {0x12, 0x34, 0, 4, 0, 0}, {}, false},
        {"header cut off", {0x12, 0x34, 0}, {}, false},
        {"length past the end", {0x00, 0x01, 0xFF, 0xFF, 0x12, 0x34, 0, 4, 0, 0, 0, 1}, {}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordedEvents events;
        StreamFrameRings r(&events);
        r.fillMetaData(c.frame.data(), c.frame.size(), At(0));  // also while not streaming
        ASSERT_EQ(events.events.size(), c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(events.events[i], std::make_tuple(kEventMotionDetectionAlarm, c.values[i], 0L));
        uint8_t got[kMotionRegionSize];
        r.GetMotionRegions(got);
        EXPECT_EQ(Bytes(got, got + 32), c.region ? region : Bytes(32, 0));
    }
}

TEST_F(RingsTest, TimesStayContinuousWhenTheSenderReportRebasesThem)
{
    // Local times, then (after the first sender report) the sender's wall clock.
    std::vector<PresentationTime> in;
    for (int i = 0; i < 5; ++i)
        in.push_back(At(i * 40));
    for (int i = 0; i < 5; ++i)
        in.push_back({1765800000, 500000 + i * 40000});
    for (auto t : in)
        rings.fillMJPEGVideoData(kIdr.data(), kIdr.size(), t);
    auto out = PopAll(rings);
    ASSERT_EQ(out.size(), 9u);
    for (size_t i = 0; i < out.size(); ++i)
        EXPECT_EQ(out[i].start, static_cast<int64_t>(i) * 400000) << "frame " << i;
    // The clock is steered with the same continuous times.
    ASSERT_EQ(ev.clock.size(), 10u);
    EXPECT_EQ(ev.clock.back().sec, 100);
}

// A picture sent as several units (delimiter and two slices at one time) is one
// frame to the rate meter, with all its bytes.
TEST_F(RingsTest, RateMeterCountsPicturesNotUnits)
{
    const Bytes aud = {0x09, 0xf0};
    for (int i = 0; i < 30; ++i) {
        PresentationTime t = At(i * 40);
        rings.fillVideoData(aud.data(), aud.size(), t);
        rings.fillVideoData(kIdr.data(), kIdr.size(), t);
        rings.fillVideoData(kSlice.data(), kSlice.size(), t);
    }
    // 29 pictures are complete (the last waits for its successor) over 1.12 s.
    EXPECT_NEAR(rings.FrameRate(), 25.0f, 0.01f);
    EXPECT_NEAR(rings.BitRate(), 29 * 8 * 8 / 1.12f, 0.5f);
}

TEST_F(RingsTest, StartEventRefreshEveryThirdSecond)
{
    std::vector<bool> got;
    for (int sec : {100, 101, 102, 102, 102, 103, 104}) {
        rings.fillMJPEGVideoData(kIdr.data(), kIdr.size(), {sec, 0});
        got.push_back(rings.TakeStartEventRefresh());
    }
    EXPECT_EQ(got, (std::vector<bool>{false, false, true, false, false, false, false}));
}

TEST(RingsLifetime, StopWhileTheWorkerPopsNeverTouchesFreedSlots)
{
    RecordedEvents ev;
    StreamFrameRings rings(&ev);
    Bytes frame(600000, 0x5A);
    for (int round = 0; round < 20; ++round) {
        rings.InitialSettings(At(0));
        for (int i = 0; i < 20; ++i)
            rings.fillMJPEGVideoData(frame.data(), frame.size(), At(i * 40));
        std::thread worker([&] {
            StreamFrame f;
            int hold;
            while (rings.StreamingActive()) {
                if (rings.PopStreamFrame(&f, &hold)) {
                    ASSERT_EQ(f.data[f.size - 1], 0x5A);
                }
            }
        });
        rings.StopStreamQueues(12);
        worker.join();
        EXPECT_EQ(rings.ExitCode(), 12);
        StreamFrame f;
        int hold;
        EXPECT_EQ(rings.PopStreamFrame(&f, &hold), 0);
        rings.fillMJPEGVideoData(frame.data(), frame.size(), At(900));  // after stop: ignored
    }
}
