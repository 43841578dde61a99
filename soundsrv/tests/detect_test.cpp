// The echo gate, sound detection and the level meter on a state built by
// the test.  No poster thread runs here: the test plays its part by setting
// the hand-over back to idle, or leaves it busy to see edges dropped.
#include "detect.h"
#include "soundsrv_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <cstring>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class Detect : public ::testing::Test {
protected:
    soundsrv_state *st = new soundsrv_state;
    int32_t level = 0;
    std::string dir;
    std::mt19937 rng{3};

    void SetUp() override
    {
        soundsrv_state_init(st);
        char tmpl[] = "/tmp/detect_test.XXXXXX";
        dir = mkdtemp(tmpl);
        snprintf(st->micflag_path, sizeof st->micflag_path, "%s/micflag", dir.c_str());
        st->level_ptr = &level;
        st->settings.detect_sensitivity = 9;
        st->settings.gate_sensitivity = 9;
    }
    void TearDown() override
    {
        unlink(st->micflag_path);
        unlink((dir + "/elsewhere").c_str());
        rmdir(dir.c_str());
        delete st;
    }
    void micTone(double amp, int frame)
    {
        for (int i = 0; i < MIC_FRAME_SAMPLES; i++)
            st->mic_frame[i] = (int16_t)std::lround(amp * std::sin(2 * M_PI * 1000 * (frame * 160 + i) / 8000.0));
    }
    void micNoise(int amp)
    {
        for (int16_t &s : st->mic_frame)
            s = (int16_t)((int)(rng() % (2 * amp + 1)) - amp);
    }
    void micSilence() { memset(st->mic_frame, 0, sizeof st->mic_frame); }
    // One frame through the loop's order: gate (when on), detection, meter.
    void frame()
    {
        if (st->flags & AUDIO_FLAG_ECHO_ON)
            echo_gate(st);
        st->ring_read_index = (st->ring_read_index + MIC_FRAME_SAMPLES) % SPEAKER_RING_SAMPLES;
        sound_detect(st);
    }
};

}  // namespace

// Noise bursts with silence between: one event per onset, none while a burst
// lasts; an edge raised while the poster is still busy is dropped, and the
// loop goes on.
TEST_F(Detect, OneEventPerOnsetAndBusyPosterDropsTheEdge)
{
    for (int burst = 0; burst < 3; burst++) {
        for (int f = 0; f < 20; f++) {
            micNoise(6000);
            frame();
        }
        EXPECT_EQ(st->events_raised, (uint32_t)burst + 1);
        EXPECT_EQ(st->event_handover, 1);
        st->event_handover = 0;  // posted
        for (int f = 0; f < 30; f++) {
            micSilence();
            frame();
        }
        EXPECT_EQ(st->detect_last, 0);
    }
    st->event_handover = 2;  // the poster is stuck on a full queue
    for (int f = 0; f < 5; f++) {
        micNoise(6000);
        frame();
    }
    EXPECT_EQ(st->events_raised, 3u);
    EXPECT_EQ(st->events_dropped, 1u);
}

// A steady tone counts as sound for about a second only: one event, then
// the detector falls back to 0 while the tone goes on.
TEST_F(Detect, SteadyToneIsOneEventAndThenBackground)
{
    int ones = 0;
    for (int f = 0; f < 150; f++) {
        micTone(1000, f);
        frame();
        ones += st->detect_last;
    }
    EXPECT_EQ(st->events_raised, 1u);
    EXPECT_GT(ones, 20);
    EXPECT_LT(ones, 100);
    EXPECT_EQ(st->detect_last, 0);
}

TEST_F(Detect, MicflagOnlyWhenEnabledKeptAndNoLinkFollowed)
{
    struct Case {
        int enable;
        bool planted_link;
        bool existing;
    };
    const Case cases[] = {{0, false, false}, {1, false, false}, {1, false, true}, {1, true, false}};
    for (const Case &c : cases) {
        soundsrv_state_init(st);
        snprintf(st->micflag_path, sizeof st->micflag_path, "%s/micflag", dir.c_str());
        std::string target = dir + "/elsewhere";
        unlink(st->micflag_path);
        unlink(target.c_str());
        if (c.planted_link) {
            ASSERT_EQ(symlink(target.c_str(), st->micflag_path), 0);
        }
        if (c.existing) {
            FILE *f = fopen(st->micflag_path, "w");
            fputs("kept", f);
            fclose(f);
        }
        st->settings.detect_sensitivity = 9;
        st->settings.micflag_enable = (uint8_t)c.enable;
        for (int f = 0; f < 10; f++) {
            micNoise(6000);
            frame();
        }
        EXPECT_EQ(st->events_raised, 1u) << "events are posted whatever micflag says";
        struct stat sb;
        bool made = lstat(st->micflag_path, &sb) == 0;
        if (c.planted_link) {
            EXPECT_TRUE(S_ISLNK(sb.st_mode));
            EXPECT_NE(access(target.c_str(), F_OK), 0) << "the link was followed";
        } else if (!c.enable) {
            EXPECT_FALSE(made);
        } else {
            ASSERT_TRUE(made);
            EXPECT_EQ(sb.st_mode & 0777, 0644u);
            FILE *f = fopen(st->micflag_path, "r");
            char buf[16] = {0};
            size_t n = fread(buf, 1, sizeof buf - 1, f);
            fclose(f);
            EXPECT_EQ(std::string(buf, n), c.existing ? "kept" : "");
        }
    }
}

// Frame powers and the levels they publish, every 30 microphone frames.
TEST_F(Detect, LevelMeterPublishesAverageOf30MicrophoneFrames)
{
    // Pattern frames whose power window (40 samples of the previous frame,
    // 120 of this one) always holds the same samples.
    auto pattern = [&](int count50, int ones) {
        micSilence();
        for (int i = 0; i < count50; i++)
            st->mic_frame[i] = 50;
        for (int i = 0; i < ones; i++)
            st->mic_frame[100 + i] = 1;
    };
    struct Case {
        const char *what;
        std::function<void(int)> fill;
        int32_t want;
    };
    const Case cases[] = {
        {"silence never publishes", [&](int) { micSilence(); }, 0},
        {"an average of exactly 15000 publishes nothing", [&](int) { pattern(6, 0); }, 0},
        {"15001 publishes 1", [&](int) { pattern(6, 1); }, 1},
        {"amplitude 1000 is level 6", [&](int f) { micTone(1000, f); }, 6},
        {"amplitude 100 is level 3", [&](int f) { micTone(100, f); }, 3},
    };
    for (const Case &c : cases) {
        soundsrv_state_init(st);
        level = 0;
        st->level_ptr = &level;
        for (int f = 0; f < 29; f++) {
            c.fill(f);
            frame();
        }
        EXPECT_EQ(level, 0) << c.what << ": published before 30 frames";
        c.fill(29);
        frame();
        EXPECT_EQ(level, c.want) << c.what;
    }
    // After a loud publication quiet reads 1, not the stale level.
    for (int f = 0; f < 30; f++) {
        micSilence();
        frame();
    }
    EXPECT_EQ(level, 1);
    // Without a segment nothing is written anywhere.
    st->level_ptr = nullptr;
    for (int f = 0; f < 30; f++) {
        micTone(1000, f);
        frame();
    }
}

// With the gate on, a loudspeaker burst mutes the microphone for its length
// and 24 frames after; the muted sound is not detected.  The meter still
// counts microphone frames only: 30 of them per publication.
TEST_F(Detect, EchoGateMutesDuringLoudspeakerSpeechAndAfter)
{
    st->flags |= AUDIO_FLAG_ECHO_ON;
    // Loudspeaker noise burst over frames 5..14 of the reference ring.
    for (int i = 5 * 160; i < 15 * 160; i++)
        st->speaker_ring[i] = (int16_t)((int)(rng() % 12001) - 6000);
    std::vector<int> muted;
    for (int f = 0; f < 60; f++) {
        micNoise(6000);
        int m = echo_gate(st);
        muted.push_back(m);
        if (m) {
            for (int16_t s : st->mic_frame)
                ASSERT_EQ(s, 0) << "frame " << f;
        }
        st->ring_read_index = (st->ring_read_index + MIC_FRAME_SAMPLES) % SPEAKER_RING_SAMPLES;
        if (f == 29)
            level = 0;
        sound_detect(st);
        if (f == 29) {
            EXPECT_NE(level, 0) << "30 microphone frames published, though the gate ran as often";
        }
    }
    for (int f = 0; f < 5; f++)
        EXPECT_EQ(muted[f], 0) << f;
    int last = 0;
    for (int f = 5; f < 60; f++)
        if (muted[f])
            last = f;
    EXPECT_TRUE(muted[5]);
    EXPECT_GE(last, 14 + 24);
    EXPECT_LE(last, 14 + 24 + 8);  // the detector's own hangover after the burst
    // Sound was detected only before the burst and after the gate opened.
    EXPECT_EQ(st->events_raised, 1u);
}
