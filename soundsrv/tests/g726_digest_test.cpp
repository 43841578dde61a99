// G.726 output fixed to the byte: a long, varied signal coded at every rate
// through the frame adapter, and its codes and random bytes decoded, each
// stream reduced to a digest.  The digests were recorded from the plain
// per-sample coder; the encoded ones are also those of spandsp's coder on
// the same signal.  Any change to the coder's arithmetic, or a compiler that
// treats it otherwise (this test runs on every lane, spandsp's comparison
// only on the host), changes a digest.  The signal is made in integer
// arithmetic only, so that it is the same on every lane.
#include "codec.h"
#include "g726.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Lcg {
    uint32_t s;
    uint32_t next()
    {
        s = s * 1664525u + 1013904223u;
        return s >> 8;
    }
    int in(int lo, int hi) { return lo + (int)(next() % (uint32_t)(hi - lo + 1)); }
};

int16_t clamp16(int64_t x) { return (int16_t)(x > 32767 ? 32767 : x < -32768 ? -32768 : x); }

// 40 s of segments 5 ms to 0.5 s long, each of a kind and level drawn at
// random: silence, noise, steady tones (which lock the coder's tone
// detection), tones over noise, swelling tones, square waves up to full
// scale and sparse clicks, with abrupt steps between them (transitions).
std::vector<int16_t> variedSignal()
{
    std::vector<int16_t> v;
    Lcg rng{12345};
    while (v.size() < 8000 * 40) {
        int len = rng.in(40, 4000), kind = rng.in(0, 6), level = rng.in(1, 32767), dc = rng.in(-300, 300);
        // Tone: y[n] = c y[n-1] - y[n-2], c = 2 cos w in Q14.
        int64_t c = rng.in(-32000, 32000), y1 = level / 2, y2 = 0;
        int period = rng.in(2, 200);
        for (int i = 0; i < len; i++) {
            int64_t tone = (c * y1 >> 14) - y2;
            y2 = y1;
            y1 = tone > (1 << 20) || tone < -(1 << 20) ? level / 2 : tone;
            int noise = (int)(rng.next() % (2u * level + 1)) - level;
            int64_t x = 0;
            switch (kind) {
            case 0: x = rng.in(-1, 1); break;
            case 1: x = noise; break;
            case 2: x = tone; break;
            case 3: x = tone + noise / 8; break;
            case 4: x = tone * i / len; break;
            case 5: x = (i / period) % 2 ? level : -level - 1; break;
            default: x = rng.in(0, 99) == 0 ? noise : 0; break;
            }
            v.push_back(clamp16(x + dc));
        }
    }
    v.resize(8000 * 40);
    return v;
}

uint64_t fnv1a(const uint8_t *p, size_t n, uint64_t h = 0xcbf29ce484222325ull)
{
    for (size_t i = 0; i < n; i++)
        h = (h ^ p[i]) * 0x100000001b3ull;
    return h;
}

audio_stream openSlot(uint8_t codec)
{
    audio_stream s;
    memset(&s, 0, sizeof s);
    s.codec = s.enc_mode = s.dec_mode = codec;
    EXPECT_EQ(codec_open(&s), 0);
    return s;
}

std::vector<uint8_t> encodeAll(uint8_t codec, const std::vector<int16_t> &pcm)
{
    audio_stream s = openSlot(codec);
    std::vector<uint8_t> coded, out(ENC_PART_BYTES), part(ENC_PART_BYTES);
    for (size_t f = 0; f + MIC_FRAME_SAMPLES <= pcm.size(); f += MIC_FRAME_SAMPLES) {
        uint32_t dur;
        int n = encode(&s, out.data(), (const uint8_t *)(pcm.data() + f), MIC_FRAME_SAMPLES * 2, part.data(), &dur);
        coded.insert(coded.end(), out.begin(), out.begin() + n);
    }
    codec_close(&s);
    return coded;
}

uint64_t decodeDigest(uint8_t codec, int frame, const std::vector<uint8_t> &coded)
{
    audio_stream s = openSlot(codec);
    std::vector<uint8_t> pcm(PCM_BUF_BYTES), part(DEC_PART_BYTES);
    uint64_t h = fnv1a(nullptr, 0);
    for (size_t off = 0; off + frame <= coded.size(); off += frame) {
        int n = decode(pcm.data(), coded.data() + off, frame, &s, part.data());
        EXPECT_EQ(n, MIC_FRAME_SAMPLES * 2);
        h = fnv1a(pcm.data(), n, h);
    }
    codec_close(&s);
    return h;
}

}  // namespace

TEST(G726Digest, EncodedAndDecodedStreamsAreUnchanged)
{
    struct Case {
        int kbps;
        uint8_t codec;
        int bits;
        uint64_t encoded, decoded, decodedRandom;
    };
    const Case cases[] = {
        {16, CODEC_G726_16, 2, 0x826057413c67e9a5ull, 0x3a011f853e51a986ull, 0xf9d5736bdd66ea18ull},
        {24, CODEC_G726_24, 3, 0x3b44577004930c9eull, 0x6a35ca6d7249148eull, 0x6e63b8dd6e3c7912ull},
        {32, CODEC_G726_32, 4, 0x305666ba743fbed3ull, 0x77d81f46d7da158eull, 0x16aa291c4e960e88ull},
        {40, CODEC_G726_40, 5, 0x52d647105f2049acull, 0x647902a78b4b760bull, 0x0f4b7176b6dae5fcull},
    };
    const std::vector<int16_t> pcm = variedSignal();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.kbps) + " kbit/s");
        std::vector<uint8_t> coded = encodeAll(c.codec, pcm);
        ASSERT_EQ(coded.size(), pcm.size() * c.bits / 8);
        std::vector<uint8_t> random(coded.size());
        Lcg rng{(uint32_t)c.kbps};
        for (uint8_t &b : random)
            b = (uint8_t)rng.next();
        const int frame = c.bits * 20;
        uint64_t encoded = fnv1a(coded.data(), coded.size());
        uint64_t decoded = decodeDigest(c.codec, frame, coded);
        uint64_t decodedRandom = decodeDigest(c.codec, frame, random);
        EXPECT_EQ(encoded, c.encoded);
        EXPECT_EQ(decoded, c.decoded);
        EXPECT_EQ(decodedRandom, c.decodedRandom);
    }
}

// The digests cover the coder's adaptive paths only if the signal reaches
// them: at every rate it must lock tone detection and then trip transition
// detection (which clears the predictor), and move the speed control from
// one end of its range to the other.
TEST(G726Digest, SignalReachesToneTransitionAndSpeedControl)
{
    using enc_fn = int (*)(int16_t, g726_state *);
    struct Case {
        int kbps;
        enc_fn enc;
    };
    const Case cases[] = {
        {16, g726_16_encode},
        {24, g726_24_encode},
        {32, g726_32_encode},
        {40, g726_40_encode},
    };
    const std::vector<int16_t> pcm = variedSignal();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.kbps) + " kbit/s");
        g726_state st;
        g726_init_state(&st);
        int toneSamples = 0, transitions = 0, apLow = 0, apHigh = 0;
        for (int16_t x : pcm) {
            bool tone = st.td != 0;
            c.enc(x, &st);
            toneSamples += st.td != 0;
            bool cleared = st.a[0] == 0 && st.a[1] == 0;
            for (int16_t b : st.b)
                cleared = cleared && b == 0;
            transitions += tone && cleared;
            apLow += st.ap < 16;
            apHigh += st.ap >= 256;
        }
        EXPECT_GT(toneSamples, 1000);
        EXPECT_GT(transitions, 5);
        EXPECT_GT(apLow, 1000);
        EXPECT_GT(apHigh, 1000);
    }
}
