/* G.726 ADPCM: the adaptive quantiser, inverse quantiser, scale factor
 * adaptation, speed control, tone and transition detection and the
 * two-pole six-zero predictor of the Recommendation, in its integer
 * arithmetic.  Previous differences and reconstructed signals are kept in
 * the Recommendation's floating format: 4-bit exponent and 6-bit mantissa,
 * a negative value offset by -0x400 so that its sign shows. */
#include "g726.h"

#include "codec.h"

#include <stdlib.h>

namespace {

/* The per-sample steps are inlined into each rate's frame loop, so that a
 * rate's table sizes and bit count are constants there. */
#define G726_INLINE __attribute__((always_inline)) inline

/* Index of the first table entry above `val`, or `size`. */
G726_INLINE int quan(int val, const int *table, int size)
{
    int i = 0;
    while (i < size && val >= table[i])
        i++;
    return i;
}

/* quan() against the powers of two 1 .. 0x4000: the bit length of `val`.
 * Every caller's `val` is at least 0 and below 0x8000, where that is at most
 * 15 (but the reconstructed signal's 0x8000, whose result is not used);
 * (val << 1) | 1 makes 0 give 0 without a branch. */
G726_INLINE int exp_of(int val) { return 31 - __builtin_clz(((unsigned)val << 1) | 1); }

/* One rate's tables. */
struct g726_rate {
    int bits;
    const int *qtab;    /* quantiser decision levels (log domain) */
    int qsize;          /* entries of qtab: magnitudes - 1 */
    const int *dqlntab; /* inverse quantiser output (log domain), by code */
    const int *witab;   /* scale factor multiplier W, by code */
    const int *fitab;   /* speed control F, by code */
};

const int qtab_16[1] = {261};
const int dqln_16[4] = {116, 365, 365, 116};
const int wi_16[4] = {-704, 14048, 14048, -704};
const int fi_16[4] = {0, 0xE00, 0xE00, 0};

const int qtab_24[3] = {8, 218, 331};
const int dqln_24[8] = {-2048, 135, 273, 373, 373, 273, 135, -2048};
const int wi_24[8] = {-128, 960, 4384, 18624, 18624, 4384, 960, -128};
const int fi_24[8] = {0, 0x200, 0x400, 0xE00, 0xE00, 0x400, 0x200, 0};

const int qtab_32[7] = {-124, 80, 178, 246, 300, 349, 400};
const int dqln_32[16] = {-2048, 4, 135, 213, 273, 323, 373, 425, 425, 373, 323, 273, 213, 135, 4, -2048};
const int wi_32[16] = {-384,  576,   1312, 2048, 3584, 6336, 11360, 35904,
                       35904, 11360, 6336, 3584, 2048, 1312, 576,   -384};
const int fi_32[16] = {0, 0, 0, 0x200, 0x200, 0x200, 0x600, 0xE00, 0xE00, 0x600, 0x200, 0x200, 0x200, 0, 0, 0};

const int qtab_40[15] = {-122, -16, 68, 139, 198, 250, 298, 339, 378, 413, 445, 475, 502, 528, 553};
const int dqln_40[32] = {-2048, -66, 28,  104, 169, 224, 274, 318, 358, 395, 429, 459, 488, 514, 539, 566,
                         566,   539, 514, 488, 459, 429, 395, 358, 318, 274, 224, 169, 104, 28,  -66, -2048};
const int wi_40[32] = {448,  448,   768,   1248,  1280,  1312,  1856,  3200,  4512,  5728, 7008,
                       8960, 11456, 14080, 16928, 22272, 22272, 16928, 14080, 11456, 8960, 7008,
                       5728, 4512,  3200,  1856,  1312,  1280,  1248,  768,   448,   448};
const int fi_40[32] = {0,     0,     0,     0,     0,     0x200, 0x200, 0x200, 0x200, 0x200, 0x400,
                       0x600, 0x800, 0xA00, 0xC00, 0xC00, 0xC00, 0xC00, 0xA00, 0x800, 0x600, 0x400,
                       0x200, 0x200, 0x200, 0x200, 0x200, 0,     0,     0,     0,     0};

constexpr g726_rate rate_16 = {2, qtab_16, 1, dqln_16, wi_16, fi_16};
constexpr g726_rate rate_24 = {3, qtab_24, 3, dqln_24, wi_24, fi_24};
constexpr g726_rate rate_32 = {4, qtab_32, 7, dqln_32, wi_32, fi_32};
constexpr g726_rate rate_40 = {5, qtab_40, 15, dqln_40, wi_40, fi_40};

/* FMULT: a predictor coefficient times a floating-format signal.  Written
 * without branches: the signs and exponents change from sample to sample
 * as the signal does, and a mispredicted branch costs more than the few
 * operations here. */
G726_INLINE int fmult(int an, int srn)
{
    int anmag = an > 0 ? an : (-an) & 0x1FFF;
    int anexp = exp_of(anmag); /* 0 .. 13 */
    /* The magnitude's top six bits: shifted down from 13 bits, or up. */
    int anmant = anmag == 0 ? 32 : (anmag << 6) >> anexp;
    int wanexp = anexp + ((srn >> 6) & 0xF) - 19; /* -19 .. 9 */
    int wanmant = (anmant * (srn & 0x3F) + 0x30) >> 4;
    /* wanmant << wanexp, or >> -wanexp, as one right shift: wanmant has at
     * most 8 bits, so wanmant << 9 and a shift of 0 .. 28 stay in 32 bits. */
    int retval = (int)((((unsigned)wanmant << 9) >> (9 - wanexp)) & 0x7FFF);
    int neg = (an ^ srn) >> 31; /* all ones when the signs differ */
    return (retval ^ neg) - neg;
}

/* Signal estimates: se (full) and sez (zeros only).  The accumulator is
 * 16-bit two's complement: a sum beyond its range wraps.  Wrapping once at
 * the end is the same as after every addition. */
G726_INLINE void predict(const g726_state *st, int *se, int *sez)
{
    int sum = 0;
#pragma GCC unroll 6
    for (int i = 0; i < 6; i++)
        sum += fmult(st->b[i] >> 2, st->dq[i]);
    int sezi = (int16_t)sum;
    int sei = (int16_t)(sezi + fmult(st->a[1] >> 2, st->sr[1]) + fmult(st->a[0] >> 2, st->sr[0]));
    *sez = sezi >> 1;
    *se = sei >> 1;
}

/* Quantiser scale factor y, mixing the fast and slow factors by ap. */
G726_INLINE int step_size(const g726_state *st)
{
    if (st->ap >= 256)
        return st->yu;
    int y = st->yl >> 6;
    int dif = st->yu - y;
    int al = st->ap >> 2;
    /* A negative product is rounded towards zero; a zero one adds 0. */
    return y + ((dif * al + (dif < 0 ? 0x3F : 0)) >> 6);
}

/* Code of the difference d at scale y. */
G726_INLINE int quantize(int d, int y, const g726_rate &r)
{
    int dqm = abs(d);
    int exp = exp_of(dqm >> 1);
    int mant = ((dqm << 7) >> exp) & 0x7F;
    int dl = (exp << 7) + mant;
    int dln = dl - (y >> 2);
    int i = quan(dln, r.qtab, r.qsize);
    int states = (r.qsize << 1) + 1; /* 2^bits - 1 */
    /* An odd number of levels has no code 0: the smallest positive
     * magnitude is sent as all ones.  At 16 kbit/s every code is used. */
    int pos = i == 0 && r.bits != 2 ? states : i;
    return d < 0 ? states - i : pos;
}

/* Quantised difference from its log magnitude; a negative one is returned
 * as magnitude - 0x8000. */
G726_INLINE int reconstruct(int sign, int dqln, int y)
{
    int dql = dqln + (y >> 2);
    int dex = (dql >> 7) & 15; /* at most 14 where dql is not negative */
    int dqt = 128 + (dql & 127);
    /* (dqt << 7) >> (14 - dex), with a shift that stays in range for the
     * negative dql whose result is not used. */
    int dq = dql < 0 ? 0 : (dqt << 8) >> (15 - dex);
    return sign ? dq - 0x8000 : dq;
}

G726_INLINE int to_float(int mag, bool negative)
{
    int exp = exp_of(mag);
    int f = (exp << 6) + ((mag << 6) >> exp);
    return negative ? f - 0x400 : f;
}

/* The clamp of x to lo .. hi, as the compiler's min and max. */
G726_INLINE int clamp(int x, int lo, int hi) { return x < lo ? lo : (x > hi ? hi : x); }

G726_INLINE void update(const g726_rate &r, int y, int wi, int fi, int dq, int sr, int dqsez, g726_state *st)
{
    int pk0 = dqsez < 0 ? 1 : 0;
    int mag = dq & 0x7FFF;

    /* Transition detection: a large difference while a tone is detected. */
    int ylint = st->yl >> 15;
    int ylfrac = (st->yl >> 10) & 0x1F;
    int thr1 = (32 + ylfrac) << ylint;
    int thr2 = ylint > 9 ? 31 << 10 : thr1;
    int dqthr = (thr2 + (thr2 >> 1)) >> 1;
    int tr = st->td != 0 && mag > dqthr;

    /* Scale factor adaptation. */
    int yu = y + ((wi - y) >> 5);
    if (yu < 544)
        yu = 544;
    else if (yu > 5120)
        yu = 5120;
    st->yu = (int16_t)yu;
    st->yl += yu + ((-st->yl) >> 6);

    int a2p = 0;
    if (tr) {
        st->a[0] = st->a[1] = 0;
        for (int i = 0; i < 6; i++)
            st->b[i] = 0;
    } else {
        int pks1 = pk0 ^ st->pk[0];
        /* Second pole coefficient. */
        /* The Recommendation's steps as clamps, without branches on the
         * signs: fa1 >> 5 limited to -0x100 .. 0xFF, then 0x80 either way,
         * limited to +-12288. */
        a2p = st->a[1] - (st->a[1] >> 7);
        int a1 = st->a[0] - (st->a[0] >> 8);
        if (dqsez != 0) {
            int fa1 = pks1 ? st->a[0] : -st->a[0];
            a2p += clamp(fa1, -8192, 8191) >> 5;
            a2p = clamp(a2p + ((pk0 ^ st->pk[1]) ? -0x80 : 0x80), -12288, 12288);
            a1 += pks1 ? -192 : 192;
        }
        st->a[1] = (int16_t)a2p;

        /* First pole coefficient, limited by the second. */
        int a1ul = 15360 - a2p;
        st->a[0] = (int16_t)clamp(a1, -a1ul, a1ul);

        /* Zero coefficients; 40 kbit/s leaks more slowly. */
        for (int i = 0; i < 6; i++) {
            int b = st->b[i] - (st->b[i] >> (r.bits == 5 ? 9 : 8));
            if (mag)
                b += (dq ^ st->dq[i]) >= 0 ? 128 : -128;
            st->b[i] = (int16_t)b;
        }
    }

    for (int i = 5; i > 0; i--)
        st->dq[i] = st->dq[i - 1];
    /* A zero magnitude is stored as 0x20 with its sign. */
    st->dq[0] = (int16_t)(to_float(mag, dq < 0) + (mag == 0 ? 0x20 : 0));

    st->sr[1] = st->sr[0];
    int srf = to_float(sr < 0 ? -sr : sr, sr < 0); /* sr's magnitude is at most 0x8000 */
    st->sr[0] = (int16_t)(sr == 0 ? 0x20 : sr == -32768 ? 0x20 - 0x400 : srf);

    st->pk[1] = st->pk[0];
    st->pk[0] = (int16_t)pk0;

    /* Tone detection: a strongly resonant second pole. */
    st->td = !tr && a2p < -11776;

    /* Speed control. */
    st->dms = (int16_t)(st->dms + ((fi - st->dms) >> 5));
    st->dml = (int16_t)(st->dml + (((fi << 2) - st->dml) >> 7));
    bool fast = y < 1536 || st->td || abs((st->dms << 2) - st->dml) >= (st->dml >> 3);
    int ap = st->ap + (((fast ? 0x200 : 0) - st->ap) >> 4);
    st->ap = (int16_t)(tr ? 256 : ap);
}

/* One sample through the common path; returns the reconstructed signal. */
G726_INLINE int code_step(const g726_rate &r, int code, int se, int sez, int y, g726_state *st)
{
    int sign = code & (1 << (r.bits - 1));
    int dq = reconstruct(sign, r.dqlntab[code], y);
    int sr = (int16_t)(se + (dq < 0 ? -(dq & 0x7FFF) : dq));
    int dqsez = (int16_t)(sr + sez - se);
    update(r, y, r.witab[code], r.fitab[code], dq, sr, dqsez, st);
    return sr;
}

G726_INLINE int encode_sample(const g726_rate &r, int16_t sample, g726_state *st)
{
    int sl = sample >> 2;
    int se, sez;
    predict(st, &se, &sez);
    int y = step_size(st);
    int code = quantize(sl - se, y, r);
    code_step(r, code, se, sez, y, st);
    return code;
}

G726_INLINE int16_t decode_sample(const g726_rate &r, int code, g726_state *st)
{
    code &= (1 << r.bits) - 1;
    int se, sez;
    predict(st, &se, &sez);
    int y = step_size(st);
    // The 14-bit reconstruction scaled to 16 bits, saturated: an overload
    // past full scale must not wrap into the other sign.  The predictor's
    // state keeps the unscaled value, as the encoder's own decoder does.
    int out = code_step(r, code, se, sez, y, st) * 4;  // a negative value must not be shifted
    return (int16_t)(out > 32767 ? 32767 : (out < -32768 ? -32768 : out));
}

}  // namespace

void g726_init_state(g726_state *st)
{
    st->yl = 34816;
    st->yu = 544;
    st->dms = st->dml = st->ap = 0;
    for (int i = 0; i < 2; i++) {
        st->a[i] = 0;
        st->pk[i] = 0;
        st->sr[i] = 32;
    }
    for (int i = 0; i < 6; i++) {
        st->b[i] = 0;
        st->dq[i] = 32;
    }
    st->td = 0;
}

int g726_16_encode(int16_t sample, g726_state *st) { return encode_sample(rate_16, sample, st); }
int g726_24_encode(int16_t sample, g726_state *st) { return encode_sample(rate_24, sample, st); }
int g726_32_encode(int16_t sample, g726_state *st) { return encode_sample(rate_32, sample, st); }
int g726_40_encode(int16_t sample, g726_state *st) { return encode_sample(rate_40, sample, st); }
int16_t g726_16_decode(int code, g726_state *st) { return decode_sample(rate_16, code, st); }
int16_t g726_24_decode(int code, g726_state *st) { return decode_sample(rate_24, code, st); }
int16_t g726_32_decode(int code, g726_state *st) { return decode_sample(rate_32, code, st); }
int16_t g726_40_decode(int code, g726_state *st) { return decode_sample(rate_40, code, st); }

/* Frame coders: 160 codes of `bits` each, packed least significant bit
 * first into bits x 20 bytes.  160 x bits is a whole number of bytes, so
 * the bit accumulator is empty again at the end of every frame. */
namespace {

template <const g726_rate &r>
int encode_frame(stream_coder *cs, const int16_t *pcm, uint8_t *out)
{
    constexpr int bits = r.bits;
    g726_state st = cs->g726_enc; /* a local copy: the output bytes cannot alias it */
    uint32_t acc = 0;
    int held = 0;
    for (int i = 0; i < MIC_FRAME_SAMPLES; i++) {
        acc |= (uint32_t)encode_sample(r, pcm[i], &st) << held;
        held += bits;
        while (held >= 8) {
            *out++ = (uint8_t)acc;
            acc >>= 8;
            held -= 8;
        }
    }
    cs->g726_enc = st;
    return bits * MIC_FRAME_SAMPLES / 8;
}

template <const g726_rate &r>
void decode_frame(stream_coder *cs, const uint8_t *in, int16_t *pcm)
{
    constexpr int bits = r.bits;
    g726_state st = cs->g726_dec;
    uint32_t acc = 0;
    int held = 0;
    for (int i = 0; i < MIC_FRAME_SAMPLES; i++) {
        if (held < bits) {
            acc |= (uint32_t)*in++ << held;
            held += 8;
        }
        pcm[i] = decode_sample(r, (int)(acc & ((1u << bits) - 1)), &st);
        acc >>= bits;
        held -= bits;
    }
    cs->g726_dec = st;
}

int g726_open(stream_coder *cs)
{
    g726_init_state(&cs->g726_enc);
    g726_init_state(&cs->g726_dec);
    return 0;
}

}  // namespace

#define G726_DESC(kbps, bits, subtype)             \
    extern const codec_desc g726_##kbps##_desc = { \
        "G726",                                    \
        subtype,                                   \
        CODEC_G726_##kbps,                         \
        CODEC_G726_##kbps,                         \
        MIC_FRAME_SAMPLES * 2,                     \
        bits * 20,                                 \
        20000,                                     \
        encode_frame<rate_##kbps>,                 \
        decode_frame<rate_##kbps>,                 \
        "G.726 " #kbps " kbps data",               \
        g726_open,                                 \
        nullptr,                                   \
        nullptr,                                   \
    }

G726_DESC(40, 5, "G726-40");
G726_DESC(24, 3, "G726-24");
G726_DESC(16, 2, "G726-16");
/* Any other G.726 sub-type is 32 kbit/s. */
G726_DESC(32, 4, nullptr);
