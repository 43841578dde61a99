// The detector against opencore-amr's internal VAD option 1 (in its static
// library, no header) on signals whose frame powers are clear of every
// power threshold, where the two must decide alike; and the low-power test
// by sensitivity.
#include "vad.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

extern "C" {
int16_t vad1_init(void **st);
int16_t vad1(void *st, int16_t *in_buf, int *overflow);
void vad1_exit(void **st);
}

namespace {

// Bursts aligned to frames, with silence between: every frame's power is
// either 0 or far above both thresholds of the reference.
std::vector<int16_t> bursts(int seed)
{
    std::mt19937 rng(seed);
    std::vector<int16_t> v;
    for (int b = 0; b < 14; b++) {
        int silent = 5 + (int)(rng() % 30), loud = 3 + (int)(rng() % 60);
        v.insert(v.end(), silent * 160, 0);
        double f = 200 + rng() % 3000, amp = 600 + rng() % 12000;
        int kind = (int)(rng() % 3);
        std::normal_distribution<double> noise(0, amp / 3);
        for (int i = 0; i < loud * 160; i++) {
            double t = i / 8000.0, x;
            if (kind == 0)
                x = amp * std::sin(2 * M_PI * f * t);
            else if (kind == 1)
                x = noise(rng);
            else  // a "syllable": two partials under a swelling envelope
                x = amp * std::fabs(std::sin(2 * M_PI * 4 * t)) *
                    (std::sin(2 * M_PI * f * t) + 0.5 * std::sin(2 * M_PI * 2.7 * f * t));
            v.push_back((int16_t)std::max(-32768.0, std::min(32767.0, x)));
        }
    }
    return v;
}

}  // namespace

TEST(Vad, DecisionsEqualTheReferenceFrameForFrame)
{
    for (int seed : {1, 2, 3}) {
        std::vector<int16_t> sig = bursts(seed);
        std::vector<int16_t> buf(40 + sig.size(), 0);
        memcpy(buf.data() + 40, sig.data(), sig.size() * 2);
        vad_state ours;
        vad_reset(&ours);
        void *ref = nullptr;
        ASSERT_EQ(vad1_init(&ref), 0);
        int ones = 0;
        for (size_t f = 0; f + 160 <= sig.size(); f += 160) {
            uint64_t p;
            int got = vad_frame(&ours, buf.data() + 40 + f, 10, &p);
            ASSERT_TRUE(p == 0 || p > 1000000) << "frame " << f / 160 << " power " << p;
            std::vector<int16_t> in(buf.begin() + f, buf.begin() + f + 200);  // vad1 may write its input
            int overflow = 0;
            int want = vad1(ref, in.data() + 40, &overflow);
            ASSERT_EQ(got, want) << "seed " << seed << " frame " << f / 160;
            ones += got;
        }
        EXPECT_GT(ones, 50) << seed;  // the signal did exercise the decision
        vad1_exit(&ref);
    }
}

// The low-power test: a frame whose power does not reach the sensitivity's
// threshold is never sound, whatever came before; sensitivities beyond the
// table (any byte value) are the 60000 row.
TEST(Vad, LowPowerBySensitivity)
{
    struct Case {
        unsigned sens;
        uint64_t threshold;
    };
    const Case cases[] = {
        {0, 42949672960ull}, {1, 10737418240ull}, {5, 41943040}, {8, 240000},  {9, 60000},
        {10, 15000},         {11, 60000},         {127, 60000},  {128, 60000}, {255, 60000},
    };
    for (const Case &c : cases)
        EXPECT_EQ(vad_threshold(c.sens), c.threshold) << c.sens;

    // A DC frame of power exactly p (160 samples of value v, p = 160 v^2),
    // after loud noise that would keep any hangover going.
    auto decide = [](unsigned sens, int16_t v) {
        vad_state st;
        vad_reset(&st);
        std::mt19937 rng(5);
        std::vector<int16_t> buf(40 + 160 * 41, 0);
        for (int i = 40; i < 40 + 160 * 40; i++)
            buf[i] = (int16_t)((int)(rng() % 20000) - 10000);
        for (int f = 0; f < 40; f++)
            vad_frame(&st, buf.data() + 40 + f * 160, sens, nullptr);
        for (int i = 0; i < 200; i++)
            buf[160 * 40 + i] = v;
        uint64_t p;
        int d = vad_frame(&st, buf.data() + 40 + 160 * 40, sens, &p);
        EXPECT_EQ(p, 160ull * v * v);
        return d;
    };
    EXPECT_EQ(decide(10, 9), 0);     // 12960 < 15000
    EXPECT_EQ(decide(0, 16000), 0);  // 4.1e10 < 10 x 2^32
    EXPECT_EQ(decide(255, 19), 0);   // 57760 < 60000
}
