// G.726 against spandsp's coder (linear samples, codes packed least
// significant bit first) at the four rates, through the frame adapter.
#include "codec.h"
#include "g726.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <spandsp/telephony.h>
#include <spandsp/g726.h>
}

namespace {

struct Rate {
    int kbps;
    uint8_t codec;
    int bits;
};
const Rate rates[] = {
    {16, CODEC_G726_16, 2},
    {24, CODEC_G726_24, 3},
    {32, CODEC_G726_32, 4},
    {40, CODEC_G726_40, 5},
};

// Two seconds that walk the coder through its regimes: silence, a quiet and
// a loud tone pair with a swelling envelope (speech-like and tone-like
// stretches, so speed control, tone and transition detection all switch),
// full-scale square edges and white noise.
std::vector<int16_t> testSignal()
{
    std::vector<int16_t> v;
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-32768, 32767);
    for (int i = 0; i < 16000; i++) {
        double t = i / 8000.0;
        double x;
        if (i < 800)
            x = 0;
        else if (i < 6400)
            x = (200 + 9000 * std::fabs(std::sin(2 * M_PI * 3 * t))) *
                (std::sin(2 * M_PI * 440 * t) + 0.6 * std::sin(2 * M_PI * 1230 * t));
        else if (i < 9600)
            x = 16000 * std::sin(2 * M_PI * 1000 * t);  // steady tone
        else if (i < 11200)
            x = (i / 40) % 2 ? 32767 : -32768;
        else if (i < 14400)
            x = noise(rng);
        else
            x = 30 * std::sin(2 * M_PI * 300 * t);
        if (x > 32767)
            x = 32767;
        if (x < -32768)
            x = -32768;
        v.push_back((int16_t)(x < 0 ? x - 0.5 : x + 0.5));
    }
    return v;
}

audio_stream openSlot(uint8_t codec)
{
    audio_stream s;
    memset(&s, 0, sizeof s);
    s.codec = s.enc_mode = s.dec_mode = codec;
    EXPECT_EQ(codec_open(&s), 0);
    return s;
}

}  // namespace

TEST(G726, EncodedBytesEqualSpandsp)
{
    std::vector<int16_t> pcm = testSignal();
    for (const Rate &r : rates) {
        audio_stream s = openSlot(r.codec);
        std::vector<uint8_t> ours(ENC_PART_BYTES), part(ENC_PART_BYTES), theirs(pcm.size());
        g726_state_t *sp = g726_init(nullptr, r.kbps * 1000, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
        int frames = (int)pcm.size() / MIC_FRAME_SAMPLES;
        for (int f = 0; f < frames; f++) {
            uint32_t dur;
            int n = encode(&s, ours.data(), (const uint8_t *)(pcm.data() + f * 160), 320, part.data(), &dur);
            ASSERT_EQ(n, r.bits * 20) << r.kbps;
            EXPECT_EQ(dur, 20000u);
            int m = g726_encode(sp, theirs.data(), pcm.data() + f * 160, 160);
            ASSERT_EQ(m, n) << r.kbps;
            for (int i = 0; i < n; i++)
                ASSERT_EQ(ours[i], theirs[i]) << r.kbps << " kbit/s, frame " << f << " byte " << i;
        }
        g726_free(sp);
    }
}

// Decoding is checked on the codes of the test signal and on random bytes,
// which reach codes and state paths an encoder seldom produces.  spandsp
// wraps a reconstruction past full scale; ours saturates there (see
// LoudInputSaturatesAndKeepsItsSign) and equals it everywhere else.
TEST(G726, DecodedSamplesEqualSpandsp)
{
    std::vector<int16_t> pcm = testSignal();
    std::mt19937 rng(11);
    for (const Rate &r : rates) {
        for (bool random : {false, true}) {
            std::vector<uint8_t> coded(pcm.size() * r.bits / 8);
            if (random) {
                for (uint8_t &b : coded)
                    b = (uint8_t)rng();
            } else {
                g726_state_t *enc = g726_init(nullptr, r.kbps * 1000, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
                g726_encode(enc, coded.data(), pcm.data(), (int)pcm.size());
                g726_free(enc);
            }
            audio_stream s = openSlot(r.codec);
            std::vector<uint8_t> ours(PCM_BUF_BYTES * 8), part(DEC_PART_BYTES);
            std::vector<int16_t> theirs(pcm.size());
            g726_state_t *dec = g726_init(nullptr, r.kbps * 1000, G726_ENCODING_LINEAR, G726_PACKING_RIGHT);
            int block = r.bits * 20;
            for (size_t off = 0; off + block <= coded.size(); off += block) {
                ASSERT_EQ(decode(ours.data(), coded.data() + off, block, &s, part.data()), 320);
                ASSERT_EQ(g726_decode(dec, theirs.data(), coded.data() + off, block), 160);
                const int16_t *got = (const int16_t *)ours.data();
                for (int i = 0; i < 160; i++) {
                    if (got[i] == 32767 || got[i] == -32768)
                        continue;  // saturated: spandsp's may be wrapped
                    ASSERT_EQ(got[i], theirs[i]) << r.kbps << " kbit/s " << (random ? "random" : "signal")
                                                 << ", block at " << off << " sample " << i;
                }
            }
            g726_free(dec);
        }
    }
}

// The encoder's own reconstruction is what a decoder fed its codes rebuilds:
// both states stay equal after every sample.
TEST(G726, DecoderTracksEncoderStateSampleBySample)
{
    using enc_fn = int (*)(int16_t, g726_state *);
    using dec_fn = int16_t (*)(int, g726_state *);
    struct Pair {
        int kbps;
        enc_fn enc;
        dec_fn dec;
    };
    const Pair pairs[] = {
        {16, g726_16_encode, g726_16_decode},
        {24, g726_24_encode, g726_24_decode},
        {32, g726_32_encode, g726_32_decode},
        {40, g726_40_encode, g726_40_decode},
    };
    std::vector<int16_t> pcm = testSignal();
    for (const Pair &p : pairs) {
        g726_state e, d;
        g726_init_state(&e);
        g726_init_state(&d);
        for (size_t i = 0; i < pcm.size(); i++) {
            p.dec(p.enc(pcm[i], &e), &d);
            ASSERT_EQ(memcmp(&e, &d, offsetof(g726_state, td) + 1), 0) << p.kbps << " kbit/s sample " << i;
        }
    }
}

// A full-scale square wave overloads the coder at every rate: where the
// reconstruction passes full scale the decoder saturates, where spandsp's
// output wraps (often into the other sign); every other sample is
// spandsp's, so the predictor's state is unchanged.
TEST(G726, LoudInputSaturatesAndKeepsItsSign)
{
    using enc_fn = int (*)(int16_t, g726_state *);
    using dec_fn = int16_t (*)(int, g726_state *);
    struct Case {
        int kbps;
        enc_fn enc;
        dec_fn dec;
    };
    const Case cases[] = {
        {16, g726_16_encode, g726_16_decode},
        {24, g726_24_encode, g726_24_decode},
        {32, g726_32_encode, g726_32_decode},
        {40, g726_40_encode, g726_40_decode},
    };
    std::vector<int16_t> square;
    for (int i = 0; i < 8000; i++)
        square.push_back((i / 40) % 2 ? -32768 : 32767);
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.kbps) + " kbit/s");
        g726_state e, d;
        g726_init_state(&e);
        g726_init_state(&d);
        g726_state_t *sp = g726_init(nullptr, c.kbps * 1000, G726_ENCODING_LINEAR, G726_PACKING_NONE);
        int saturated = 0, flippedByOurs = 0, flippedBySpandsp = 0;
        for (size_t i = 0; i < square.size(); i++) {
            uint8_t code = (uint8_t)c.enc(square[i], &e);
            int16_t ours = c.dec(code, &d), theirs;
            ASSERT_EQ(g726_decode(sp, &theirs, &code, 1), 1);
            flippedByOurs += (ours < 0) != (square[i] < 0);
            flippedBySpandsp += (theirs < 0) != (square[i] < 0);
            if (ours == theirs)
                continue;
            saturated++;
            ASSERT_TRUE(ours == 32767 || ours == -32768) << "sample " << i << ": " << ours << ", spandsp " << theirs;
        }
        g726_free(sp);
        EXPECT_GT(saturated, 100) << "the square wave does overload the coder";
        // What is left is the coder's lag behind each edge.
        EXPECT_LT(flippedByOurs * 4, flippedBySpandsp) << flippedByOurs << " of " << flippedBySpandsp;
    }
}

TEST(G726, ResetStateAndSixteenKbitCodes)
{
    g726_state st;
    memset(&st, 0x5A, sizeof st);
    g726_init_state(&st);
    EXPECT_EQ(st.yl, 34816);
    EXPECT_EQ(st.yu, 544);
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(st.dq[i], 32);
    EXPECT_EQ(st.sr[0], 32);
    EXPECT_EQ(st.sr[1], 32);
    EXPECT_EQ(st.ap, 0);
    EXPECT_EQ(st.td, 0);

    // From reset, a small and a large step each way: non-negative small 0,
    // large 1; negative small 3, large 2.  Decoding a code of each pair
    // gives the same magnitude with the code's sign.
    struct Case {
        int16_t sample;
        int code;
    };
    const Case cases[] = {{8, 0}, {8000, 1}, {-8, 3}, {-8000, 2}};
    for (const Case &c : cases) {
        g726_init_state(&st);
        EXPECT_EQ(g726_16_encode(c.sample, &st), c.code) << c.sample;
    }
    int16_t out[4];
    for (int code = 0; code < 4; code++) {
        g726_init_state(&st);
        out[code] = g726_16_decode(code, &st);
    }
    EXPECT_EQ(out[0], -out[3]);
    EXPECT_EQ(out[1], -out[2]);
    EXPECT_GT(out[1], out[0]);
    EXPECT_GT(out[0], 0);
}
