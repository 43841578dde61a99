/* VAD option 1 in 16/32-bit saturating fixed point: a nine-band filter bank,
 * SNR against background estimates, complex-signal tracking, background
 * update and hangover. */
#include "vad.h"

#include <string.h>

namespace {

// Decides once per 160-sample frame whether the input holds voice or sound. vad_frame sums the
// power, ages the flag registers and runs filter_bank, which turns the samples into nine sub-band
// levels; vad_decision then weighs those levels against the background estimate and passes the raw
// decision through the hangover. What is remembered between frames (filter memories, estimates,
// decision bits) sits in the caller's vad_state, so vad_reset must run first and the frames of one
// stream must come in order with one state. The decision helpers also hand results to each other
// through that state.
const int FRAME = 160;
const int16_t INV_COMPLEN = 3641;
const int UNIRSHFT = 6;
const int16_t ALPHA_UP1 = 1638, ALPHA_DOWN1 = 2097;
const int16_t ALPHA_UP2 = 491, ALPHA_DOWN2 = 1867;
const int16_t ALPHA3 = 1638, ALPHA4 = 3276, ALPHA5 = 16383;
const int16_t VAD_THR_HIGH = 1260, VAD_THR_LOW = 720, VAD_SLOPE = -2808;
const int16_t STAT_COUNT = 20, CAD_MIN_STAT_COUNT = 5, STAT_THR_LEVEL = 184, STAT_THR = 1000;
const int16_t NOISE_MIN = 40, NOISE_MAX = 16000, NOISE_INIT = 150;
const int16_t HANG_NOISE_THR = 100, BURST_LEN_HIGH_NOISE = 4, HANG_LEN_HIGH_NOISE = 7;
const int16_t BURST_LEN_LOW_NOISE = 5, HANG_LEN_LOW_NOISE = 4;
const uint64_t POW_PITCH_THR = 343040, POW_COMPLEX_THR = 15000;
const int16_t COEFF3 = 13363, COEFF5_1 = 21955, COEFF5_2 = 6390;
const int16_t CVAD_THRESH_ADAPT_HIGH = 19660, CVAD_THRESH_ADAPT_LOW = 16383, CVAD_THRESH_IN_NOISE = 21298;
const int16_t CVAD_THRESH_HANG = 22936, CVAD_HANG_LIMIT = 100, CVAD_HANG_LENGTH = 250;
const int16_t CVAD_LOWPOW_RESET = 13106, CVAD_MIN_CORR = 13106;
const int16_t CVAD_ADAPT_SLOW = 655, CVAD_ADAPT_FAST = 2621, CVAD_ADAPT_REALLY_FAST = 6553;

/* Saturating basic operators. */
int16_t sat16(int32_t v) { return (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }
int32_t sat32(int64_t v) { return (int32_t)(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); }
int16_t add(int16_t a, int16_t b) { return sat16((int32_t)a + b); }
int16_t sub(int16_t a, int16_t b) { return sat16((int32_t)a - b); }
int16_t mult(int16_t a, int16_t b) { return sat16(((int32_t)a * b) >> 15); }
int16_t mult_r(int16_t a, int16_t b) { return sat16(((int32_t)a * b + 0x4000) >> 15); }
int16_t abs_s(int16_t a) { return a == -32768 ? 32767 : (int16_t)(a < 0 ? -a : a); }
int16_t shl(int16_t a, int n);
int16_t shr(int16_t a, int n)
{
    if (n < 0)
        return shl(a, -n);
    // Shifts of 15 or more leave just the sign, so a count beyond the type's width never reaches
    // the >> operator.
    return (int16_t)(n >= 15 ? (a < 0 ? -1 : 0) : a >> n);
}
int16_t shl(int16_t a, int n)
{
    if (n < 0)
        return shr(a, -n);
    // Capping at 15 keeps the product inside 32 bits and changes no result: any nonzero value
    // shifted that far already sits at a 16-bit limit.
    if (n > 15)
        n = 15;
    return sat16((int32_t)a * (1 << n));
}
int32_t L_mac(int32_t acc, int16_t a, int16_t b)
{
    // The doubled product of -32768 with itself is 2^31, one more than int32_t holds, so this one
    // pair is replaced by INT32_MAX before the sum.
    int32_t p = (a == -32768 && b == -32768) ? INT32_MAX : (int32_t)a * b * 2;
    return sat32((int64_t)acc + p);
}
int32_t L_msu(int32_t acc, int16_t a, int16_t b)
{
    int32_t p = (a == -32768 && b == -32768) ? INT32_MAX : (int32_t)a * b * 2;
    return sat32((int64_t)acc - p);
}
int32_t L_add(int32_t a, int32_t b) { return sat32((int64_t)a + b); }
int32_t L_shl(int32_t a, int n)
{
    if (n <= 0)
        return n <= -32 ? (a < 0 ? -1 : 0) : a >> -n;
    int64_t v = (int64_t)a;
    // Doubles one step at a time and stops at the first overflow, so v never grows past 33 bits
    // however large n is.
    for (int i = 0; i < n; i++) {
        v *= 2;
        if (v > INT32_MAX || v < INT32_MIN)
            return a < 0 ? INT32_MIN : INT32_MAX;
    }
    return (int32_t)v;
}
int16_t round16(int32_t v) { return (int16_t)(L_add(v, 0x8000) >> 16); }
// Counts the left shifts that bring a into 0x4000..0x7fff (or the negative counterpart), e.g. 150
// gives 7 because 150 << 7 = 19200. Zero has no such shift and returns 0.
int16_t norm_s(int16_t a)
{
    if (a == 0)
        return 0;
    // ~(-1) is 0, which the loop below would double forever.
    if (a == -1)
        return 15;
    int v = a < 0 ? ~a : a;
    int n = 0;
    while (v < 0x4000) {
        v <<= 1;
        n++;
    }
    return (int16_t)n;
}
/* num / den in Q15, 0 <= num <= den. */
int16_t div_s(int16_t num, int16_t den)
{
    if (num == 0)
        return 0;
    // A quotient of exactly 1.0 does not fit Q15, so it becomes the largest value below it.
    if (num == den)
        return 32767;
    int32_t n = num, d = den, out = 0;
    // Long division, one quotient bit per round; it needs num < den at the start, or the remainder
    // would outgrow den.
    for (int i = 0; i < 15; i++) {
        out <<= 1;
        n <<= 1;
        if (n >= d) {
            n -= d;
            out += 1;
        }
    }
    return (int16_t)out;
}

// Splits the frame into half-rate sum (even index) and difference (odd index) outputs of two
// all-pass sections. Input is quartered first, which leaves headroom for the sums that follow.
void first_filter_stage(const int16_t *in, int16_t *out, int16_t *data)
{
    int16_t data0 = data[0], data1 = data[1];
    for (int i = 0; i < FRAME / 4; i++) {
        int16_t t0 = sub((int16_t)(in[4 * i] >> 2), (int16_t)((COEFF5_1 * data0) >> 15));
        int16_t t1 = add(data0, (int16_t)((COEFF5_1 * t0) >> 15));
        int16_t t3 = sub((int16_t)(in[4 * i + 1] >> 2), (int16_t)((COEFF5_2 * data1) >> 15));
        int16_t t2 = add(data1, (int16_t)((COEFF5_2 * t3) >> 15));
        out[4 * i] = add(t1, t2);
        out[4 * i + 1] = sub(t1, t2);
        // Second half of the unrolled step: t0 and t3 are now the section memories and data0 and
        // data1 receive the new ones, which saves copying state between samples.
        data0 = sub((int16_t)(in[4 * i + 2] >> 2), (int16_t)((COEFF5_1 * t0) >> 15));
        t1 = add(t0, (int16_t)((COEFF5_1 * data0) >> 15));
        data1 = sub((int16_t)(in[4 * i + 3] >> 2), (int16_t)((COEFF5_2 * t3) >> 15));
        t2 = add(t3, (int16_t)((COEFF5_2 * data1) >> 15));
        out[4 * i + 2] = add(t1, t2);
        out[4 * i + 3] = sub(t1, t2);
    }
    data[0] = data0;
    data[1] = data1;
}

// Same two-section split as the first stage, but on one pair in place: the sum replaces in0 and
// the difference in1, both halved. Each call advances data, so pairs must be fed in time order.
void filter5(int16_t *in0, int16_t *in1, int16_t *data)
{
    int16_t t0 = sub(*in0, mult(COEFF5_1, data[0]));
    int16_t t1 = add(data[0], mult(COEFF5_1, t0));
    data[0] = t0;
    t0 = sub(*in1, mult(COEFF5_2, data[1]));
    int16_t t2 = add(data[1], mult(COEFF5_2, t0));
    data[1] = t0;
    *in0 = shr(add(t1, t2), 1);
    *in1 = shr(sub(t1, t2), 1);
}

void filter3(int16_t *in0, int16_t *in1, int16_t *data)
{
    int16_t t1 = sub(*in1, mult(COEFF3, *data));
    int16_t t2 = add(*data, mult(COEFF3, t1));
    *data = t1;
    *in1 = shr(sub(*in0, t2), 1);
    *in0 = shr(add(*in0, t2), 1);
}

// Sums magnitudes over the end of the previous frame plus this whole frame. Samples
// count1..count2-1 are summed first, because that part is also stored in sub_level for the next
// call; the old sub_level has to be read before it is overwritten. L_mac doubles each term, so
// scale 16 yields twice the sum and scale 15 the plain sum, both saturated to 16 bits.
int16_t level_calculation(const int16_t *data, int16_t *sub_level, int count1, int count2, int ind_m, int ind_a,
                          int scale)
{
    int32_t l1 = 0;
    for (int i = count1; i < count2; i++)
        l1 = L_mac(l1, 1, abs_s(data[ind_m * i + ind_a]));
    int32_t l2 = L_add(l1, L_shl(*sub_level, 16 - scale));
    *sub_level = (int16_t)(L_shl(l1, scale) >> 16);
    for (int i = 0; i < count1; i++)
        l2 = L_mac(l2, 1, abs_s(data[ind_m * i + ind_a]));
    return (int16_t)(L_shl(l2, scale) >> 16);
}

// Each stage works in place on the output of the one before, so the stages cannot be reordered.
// Samples of one band end up interleaved at a fixed stride: b[4i+1] is finished after the filter5
// pass, strides of 8 after the first filter3 pass, strides of 16 after the second.
void filter_bank(vad_state *st, const int16_t *in, int16_t *level)
{
    int16_t b[FRAME];
    first_filter_stage(in, b, st->a_data5[0]);
    for (int i = 0; i < FRAME / 4; i++) {
        filter5(&b[4 * i], &b[4 * i + 2], st->a_data5[1]);
        filter5(&b[4 * i + 1], &b[4 * i + 3], st->a_data5[2]);
    }
    for (int i = 0; i < FRAME / 8; i++) {
        filter3(&b[8 * i], &b[8 * i + 4], &st->a_data3[0]);
        filter3(&b[8 * i + 2], &b[8 * i + 6], &st->a_data3[1]);
        filter3(&b[8 * i + 3], &b[8 * i + 7], &st->a_data3[4]);
    }
    for (int i = 0; i < FRAME / 16; i++) {
        filter3(&b[16 * i], &b[16 * i + 8], &st->a_data3[2]);
        filter3(&b[16 * i + 4], &b[16 * i + 12], &st->a_data3[3]);
    }
    struct Band {
        int count1, count2, m, a, scale;
    };
    // count1 marks where the carried-over tail begins. It spans 32 input samples in every band: 2
    // values at stride 16, 4 at stride 8, 8 at stride 4.
    const Band bands[VAD_COMPLEN] = {
        {FRAME / 16 - 2, FRAME / 16, 16, 0, 16},  {FRAME / 16 - 2, FRAME / 16, 16, 8, 16},
        {FRAME / 16 - 2, FRAME / 16, 16, 12, 16}, {FRAME / 16 - 2, FRAME / 16, 16, 4, 16},
        {FRAME / 8 - 4, FRAME / 8, 8, 6, 16},     {FRAME / 8 - 4, FRAME / 8, 8, 2, 16},
        {FRAME / 8 - 4, FRAME / 8, 8, 3, 16},     {FRAME / 8 - 4, FRAME / 8, 8, 7, 16},
        {FRAME / 4 - 8, FRAME / 4, 4, 1, 15},
    };
    for (int k = VAD_COMPLEN - 1; k >= 0; k--) {
        const Band &bd = bands[k];
        level[k] = level_calculation(b, &st->sub_level[k], bd.count1, bd.count2, bd.m, bd.a, bd.scale);
    }
}

// Maintains stat_count, which noise_estimate_update reads: it is put back to STAT_COUNT when the
// signal changes or the last eight decisions were all 0, and otherwise counts down on frames
// decided as speech. Reaching 0 means speech-like input has been steady long enough to be learned
// as background.
void update_cntrl(vad_state *st, const int16_t *level)
{
    if (st->complex_warning && st->stat_count < CAD_MIN_STAT_COUNT)
        st->stat_count = CAD_MIN_STAT_COUNT;
    if ((st->pitch & 0x6000) == 0x6000 || (st->tone & 0x7c00) == 0x7c00) {
        st->stat_count = STAT_COUNT;
    } else if ((st->vadreg & 0x7f80) == 0) {
        st->stat_count = STAT_COUNT;
    } else {
        int16_t stat_rat = 0;
        for (int i = 0; i < VAD_COMPLEN; i++) {
            int16_t num = level[i] > st->ave_level[i] ? level[i] : st->ave_level[i];
            int16_t den = level[i] > st->ave_level[i] ? st->ave_level[i] : level[i];
            // Flooring both sides keeps small fluctuations of quiet bands from counting as change,
            // and keeps den above zero for the division.
            if (num < STAT_THR_LEVEL)
                num = STAT_THR_LEVEL;
            if (den < STAT_THR_LEVEL)
                den = STAT_THR_LEVEL;
            int16_t exp = norm_s(den);
            den = shl(den, exp);
            int16_t t = div_s(shr(num, 1), den);
            // Scales the ratio so that 1.0 adds 64: for 184/184, exp is 7, the quotient 128, and
            // 128 >> 1 = 64. Nine unchanged bands give 576, so STAT_THR is passed at a mean ratio
            // of about 1.7.
            stat_rat = add(stat_rat, shr(t, 8 - exp));
        }
        if (stat_rat > STAT_THR)
            st->stat_count = STAT_COUNT;
        else if ((st->vadreg & 0x4000) && st->stat_count != 0)
            st->stat_count = sub(st->stat_count, 1);
    }
    // The average follows slowly during speech, by half the difference otherwise, and practically
    // jumps to the current level when stat_count was just put back, so the next comparison starts
    // from fresh levels.
    int16_t alpha = ALPHA4;
    if (st->stat_count == STAT_COUNT)
        alpha = 32767;
    else if ((st->vadreg & 0x4000) == 0)
        alpha = ALPHA5;
    for (int i = 0; i < VAD_COMPLEN; i++)
        st->ave_level[i] = add(st->ave_level[i], mult_r(alpha, sub(level[i], st->ave_level[i])));
}

int hangover_addition(vad_state *st, int16_t noise_level, bool low_power)
{
    int16_t burst_len = BURST_LEN_LOW_NOISE, hang_len = HANG_LEN_LOW_NOISE;
    if (noise_level > HANG_NOISE_THR) {
        burst_len = BURST_LEN_HIGH_NOISE;
        hang_len = HANG_LEN_HIGH_NOISE;
    }
    // Low power overrides the raw decision and clears every hangover counter, so no earlier burst
    // can extend past this frame.
    if (low_power) {
        st->burst_count = st->hang_count = 0;
        st->complex_hang_count = st->complex_hang_timer = 0;
        return 0;
    }
    if (st->complex_hang_timer > CVAD_HANG_LIMIT && st->complex_hang_count < CVAD_HANG_LENGTH)
        st->complex_hang_count = CVAD_HANG_LENGTH;
    if (st->complex_hang_count != 0) {
        st->burst_count = BURST_LEN_HIGH_NOISE;
        st->complex_hang_count = sub(st->complex_hang_count, 1);
        return 1;
    }
    if ((st->vadreg & 0x3ff0) == 0 && st->corr_hp_fast > CVAD_THRESH_IN_NOISE)
        return 1;
    if (st->vadreg & 0x4000) {
        st->burst_count = add(st->burst_count, 1);
        // A long enough run of speech frames arms the hangover: above HANG_NOISE_THR 4 frames earn
        // 7 more, otherwise 5 frames earn 4. A shorter run leaves hang_count as it was.
        if (st->burst_count >= burst_len)
            st->hang_count = hang_len;
        return 1;
    }
    st->burst_count = 0;
    if (st->hang_count > 0) {
        st->hang_count = sub(st->hang_count, 1);
        return 1;
    }
    return 0;
}

void noise_estimate_update(vad_state *st, const int16_t *level)
{
    // Must come first, since the choice of rates below depends on the updated stat_count.
    update_cntrl(st, level);
    int16_t bckr_add = 2, alpha_up, alpha_down;
    if ((st->vadreg & 0x7800) == 0 && (st->pitch & 0x7800) == 0 && st->complex_hang_count == 0) {
        alpha_up = ALPHA_UP1;
        alpha_down = ALPHA_DOWN1;
    } else if (st->stat_count == 0 && st->complex_hang_count == 0) {
        alpha_up = ALPHA_UP2;
        alpha_down = ALPHA_DOWN2;
    } else {
        // Speech is likely, so the estimate may fall but not rise; otherwise a long utterance
        // would be absorbed into the background.
        alpha_up = 0;
        alpha_down = ALPHA3;
        bckr_add = 0;
    }
    for (int i = 0; i < VAD_COMPLEN; i++) {
        // Uses the previous frame's levels, so the estimate lags by one frame; old_level is
        // replaced only after the loop.
        int16_t t = sub(st->old_level[i], st->bckr_est[i]);
        if (t < 0) {
            st->bckr_est[i] = add(-2, add(st->bckr_est[i], mult_r(alpha_down, t)));
            // The floor keeps the estimate nonzero, which the division in vad_decision relies on.
            if (st->bckr_est[i] < NOISE_MIN)
                st->bckr_est[i] = NOISE_MIN;
        } else {
            st->bckr_est[i] = add(bckr_add, add(st->bckr_est[i], mult_r(alpha_up, t)));
            if (st->bckr_est[i] > NOISE_MAX)
                st->bckr_est[i] = NOISE_MAX;
        }
    }
    memcpy(st->old_level, level, sizeof st->old_level);
}

void complex_estimate_adapt(vad_state *st, bool low_power)
{
    int16_t alpha;
    if (st->best_corr_hp < st->corr_hp_fast)
        alpha = st->corr_hp_fast < CVAD_THRESH_ADAPT_HIGH ? CVAD_ADAPT_FAST : CVAD_ADAPT_REALLY_FAST;
    else
        alpha = st->corr_hp_fast < CVAD_THRESH_ADAPT_HIGH ? CVAD_ADAPT_FAST : CVAD_ADAPT_SLOW;
    // Moves corr_hp_fast towards best_corr_hp by the fraction alpha / 32768. When both are 13106
    // the two terms cancel and the value stays 13106.
    int32_t t = (int32_t)st->corr_hp_fast * 65536;
    t = L_msu(t, alpha, st->corr_hp_fast);
    t = L_mac(t, alpha, st->best_corr_hp);
    st->corr_hp_fast = round16(t);
    if (st->corr_hp_fast < CVAD_MIN_CORR || low_power)
        st->corr_hp_fast = CVAD_MIN_CORR;
}

int16_t complex_vad(vad_state *st, bool low_power)
{
    st->complex_high = shr(st->complex_high, 1);
    st->complex_low = shr(st->complex_low, 1);
    if (!low_power) {
        if (st->corr_hp_fast > CVAD_THRESH_ADAPT_HIGH)
            st->complex_high |= 0x4000;
        if (st->corr_hp_fast > CVAD_THRESH_ADAPT_LOW)
            st->complex_low |= 0x4000;
    }
    if (st->corr_hp_fast > CVAD_THRESH_HANG)
        st->complex_hang_timer = add(st->complex_hang_timer, 1);
    else
        st->complex_hang_timer = 0;
    // True after 8 consecutive frames above the high threshold or 15 above the low one.
    return (st->complex_high & 0x7f80) == 0x7f80 || (st->complex_low & 0x7fff) == 0x7fff;
}

int vad_decision(vad_state *st, const int16_t *level, bool low_power)
{
    int32_t acc = 0;
    for (int i = 0; i < VAD_COMPLEN; i++) {
        int16_t exp = norm_s(st->bckr_est[i]);
        int16_t t = shl(st->bckr_est[i], exp);
        // The estimate is normalised to at least 0x4000 and the level halved to at most 0x3fff, so
        // num <= den holds for div_s.
        t = div_s(shr(level[i], 1), t);
        // Undoes the normalisation so that a level equal to the estimate gives 512. A large
        // estimate has exp below 5, and shl then shifts right.
        t = shl(t, exp - (UNIRSHFT - 1));
        acc = L_mac(acc, t, t);
    }
    // Mean of the squared ratios, with INV_COMPLEN standing for 1/9 in Q15. All levels equal to
    // the estimates give 512, all twice as high give 2048.
    int16_t snr_sum = mult((int16_t)(L_shl(acc, 6) >> 16), INV_COMPLEN);
    acc = 0;
    for (int i = 0; i < VAD_COMPLEN; i++)
        acc = L_add(acc, st->bckr_est[i]);
    int16_t noise_level = (int16_t)(L_shl(acc, 13) >> 16);
    // The threshold sinks as noise rises. At reset the estimates sum to 1350, noise_level is 168
    // and the threshold 1245, so a ratio of 1 is noise and a ratio of 2 is speech.
    int16_t vad_thr = add(mult(VAD_SLOPE, noise_level), VAD_THR_HIGH);
    if (vad_thr < VAD_THR_LOW)
        vad_thr = VAD_THR_LOW;
    // The new bit must be in place before the calls below, which test bit 14 as the current
    // frame's decision.
    st->vadreg = shr(st->vadreg, 1);
    if (snr_sum > vad_thr)
        st->vadreg |= 0x4000;
    complex_estimate_adapt(st, low_power);
    st->complex_warning = complex_vad(st, low_power);
    noise_estimate_update(st, level);
    st->speech_vad_decision = (int16_t)hangover_addition(st, noise_level, low_power);
    return st->speech_vad_decision;
}

}  // namespace

void vad_reset(vad_state *st)
{
    memset(st, 0, sizeof *st);
    for (int i = 0; i < VAD_COMPLEN; i++)
        st->bckr_est[i] = st->old_level[i] = st->ave_level[i] = NOISE_INIT;
    st->best_corr_hp = CVAD_LOWPOW_RESET;
    st->corr_hp_fast = CVAD_LOWPOW_RESET;
}

uint64_t vad_threshold(unsigned sensitivity)
{
    static const uint64_t table[11] = {
        42949672960ull, 10737418240ull, 2684354560ull, 671088640ull, 167772160ull, 41943040ull,
        10485760ull,    2621440ull,     240000ull,     60000ull,     15000ull,
    };
    // Values above 10 share row 9, not the last row: 11 and 255 both give 60000, while 10 gives
    // 15000.
    return sensitivity <= 10 ? table[sensitivity] : 60000ull;
}

int vad_frame(vad_state *st, const int16_t *frame, unsigned sensitivity, uint64_t *power)
{
    uint64_t p = 0;
    // The power window starts VAD_HISTORY samples early and covers frame[-40] to frame[119], while
    // filter_bank reads frame[0] to frame[159]. The caller must therefore keep 40 valid samples
    // before frame.
    for (int i = -VAD_HISTORY; i < FRAME - VAD_HISTORY; i++)
        p += (uint64_t)((int64_t)frame[i] * frame[i]);
    if (power)
        *power = p;
    /* No pitch or tone input: those flags only shift. */
    st->pitch = shr(st->pitch, 1);
    st->tone = shr(st->tone, 1);
    if (p < POW_PITCH_THR)
        st->pitch &= 0x3fff;
    if (p < POW_COMPLEX_THR)
        st->complex_low &= 0x3fff;
    int16_t level[VAD_COMPLEN];
    // Runs on low-power frames too, so the filter memories and carried-over levels stay
    // continuous.
    filter_bank(st, frame, level);
    return vad_decision(st, level, p < vad_threshold(sensitivity));
}
