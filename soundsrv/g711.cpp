#include "g711.h"

#include "codec.h"

namespace {

/* Segment end points for 16-bit input. */
const int seg_end[8] = {0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF};

int segment_of(int value)
{
    for (int seg = 0; seg < 8; seg++)
        if (value <= seg_end[seg])
            return seg;
    return 8;
}

uint8_t alaw_encode_slow(int16_t sample)
{
    int value = sample;
    int mask = 0xD5;
    if (value < 0) {
        mask = 0x55;
        /* -1..-8 all lie in the smallest negative step: the magnitude is 0,
         * not negative, so near-silence stays near silence. */
        value = -value - 8;
        if (value < 0)
            value = 0;
    }
    int seg = segment_of(value);
    if (seg >= 8)
        return (uint8_t)(0x7F ^ mask);
    int code = seg << 4;
    code |= seg < 2 ? (value >> 4) & 0x0F : (value >> (seg + 3)) & 0x0F;
    return (uint8_t)(code ^ mask);
}

int16_t alaw_decode_slow(uint8_t code)
{
    int a = code ^ 0x55;
    int t = (a & 0x0F) << 4;
    int seg = (a & 0x70) >> 4;
    if (seg == 0)
        t += 8;
    else
        t = (t + 0x108) << (seg - 1);
    return (int16_t)((a & 0x80) ? t : -t);
}

const int ULAW_BIAS = 0x84;

uint8_t ulaw_encode_slow(int16_t sample)
{
    int value = sample;
    int mask = 0xFF;
    if (value < 0) {
        value = ULAW_BIAS - value;
        mask = 0x7F;
    } else {
        value += ULAW_BIAS;
    }
    int seg = segment_of(value);
    if (seg >= 8)
        return (uint8_t)(0x7F ^ mask);
    int code = (seg << 4) | ((value >> (seg + 3)) & 0x0F);
    return (uint8_t)(code ^ mask);
}

int16_t ulaw_decode_slow(uint8_t code)
{
    int u = ~code & 0xFF;
    int t = (((u & 0x0F) << 3) + ULAW_BIAS) << ((u & 0x70) >> 4);
    return (int16_t)((u & 0x80) ? (ULAW_BIAS - t) : (t - ULAW_BIAS));
}

/* Every sample's code and every code's sample, computed once at start-up
 * from the laws above (the loop codes every microphone sample). */
struct g711_tables {
    uint8_t alaw[65536], ulaw[65536];
    int16_t alaw_linear[256], ulaw_linear[256];
    g711_tables()
    {
        for (int i = 0; i < 65536; i++) {
            alaw[i] = alaw_encode_slow((int16_t)(uint16_t)i);
            ulaw[i] = ulaw_encode_slow((int16_t)(uint16_t)i);
        }
        for (int c = 0; c < 256; c++) {
            alaw_linear[c] = alaw_decode_slow((uint8_t)c);
            ulaw_linear[c] = ulaw_decode_slow((uint8_t)c);
        }
    }
};
const g711_tables tables;

/* The coders' own copies of the lookups: the exported ones below may be
 * interposed in a position-independent build, so calls to them are never
 * inlined into the frame loops. */
inline uint8_t alaw_of(int16_t sample) { return tables.alaw[(uint16_t)sample]; }
inline int16_t alaw_linear(uint8_t code) { return tables.alaw_linear[code]; }
inline uint8_t ulaw_of(int16_t sample) { return tables.ulaw[(uint16_t)sample]; }
inline int16_t ulaw_linear(uint8_t code) { return tables.ulaw_linear[code]; }

}  // namespace

uint8_t alaw_encode(int16_t sample) { return alaw_of(sample); }
int16_t alaw_decode(uint8_t code) { return alaw_linear(code); }
uint8_t ulaw_encode(int16_t sample) { return ulaw_of(sample); }
int16_t ulaw_decode(uint8_t code) { return ulaw_linear(code); }

/* Frame coders: one byte per sample, 20-ms frames.  Input and output never
 * overlap; saying so, and unrolling, lets the lookups overlap (a byte store
 * could otherwise alias the samples still to be read). */
template <uint8_t (*code)(int16_t)>
static int encode_frame(stream_coder *, const int16_t *__restrict pcm, uint8_t *__restrict out)
{
#pragma GCC unroll 8
    for (int i = 0; i < MIC_FRAME_SAMPLES; i++)
        out[i] = code(pcm[i]);
    return MIC_FRAME_SAMPLES;
}

template <int16_t (*linear)(uint8_t)>
static void decode_frame(stream_coder *, const uint8_t *__restrict in, int16_t *__restrict pcm)
{
#pragma GCC unroll 8
    for (int i = 0; i < MIC_FRAME_SAMPLES; i++)
        pcm[i] = linear(in[i]);
}

extern const codec_desc g711_alaw_desc = {
    "G711",        "PCMA",  CODEC_PCMA, CODEC_PCMA, 320, 160, 20000, encode_frame<alaw_of>, decode_frame<alaw_linear>,
    "G.711 A-law", nullptr, nullptr,    nullptr,
};
/* Any other G.711 sub-type is mu-law. */
extern const codec_desc g711_ulaw_desc = {
    "G711",        nullptr, CODEC_PCMU, CODEC_PCMU, 320, 160, 20000, encode_frame<ulaw_of>, decode_frame<ulaw_linear>,
    "G.711 U-law", nullptr, nullptr,    nullptr,
};
