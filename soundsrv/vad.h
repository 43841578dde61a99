/* Voice activity detection (the AMR VAD option 1 filter bank and decision,
 * fixed point) as the echo gate and sound detection use it, with the
 * daemon's own low-power test: the frame power P is an exact 64-bit sum and
 * its threshold comes from a sensitivity setting. */
#ifndef SOUNDSRV_VAD_H
#define SOUNDSRV_VAD_H

#include <stdint.h>

#define VAD_COMPLEN 9
#define VAD_HISTORY 40 /* samples of the previous frame in front of the current one */

struct vad_state {
    int16_t bckr_est[VAD_COMPLEN];  /* background noise estimate per sub-band */
    int16_t ave_level[VAD_COMPLEN]; /* averaged levels, for stationarity */
    int16_t old_level[VAD_COMPLEN]; /* levels of the previous frame */
    int16_t sub_level[VAD_COMPLEN]; /* levels of the frame's end, carried over */
    int16_t a_data5[3][2];          /* filter bank memories */
    int16_t a_data3[5];
    int16_t burst_count;
    int16_t hang_count;
    int16_t stat_count;
    int16_t vadreg; /* intermediate decisions, newest in bit 14 */
    int16_t pitch;  /* pitch flags (never set here: they only shift) */
    int16_t tone;   /* tone flags (likewise) */
    int16_t complex_high;
    int16_t complex_low;
    int16_t complex_hang_count;
    int16_t complex_hang_timer;
    int16_t best_corr_hp; /* stays at its reset value */
    int16_t speech_vad_decision;
    int16_t complex_warning;
    int16_t corr_hp_fast;
};

void vad_reset(vad_state *st);

/* The power P must reach for a frame not to count as low power. */
uint64_t vad_threshold(unsigned sensitivity);

/* One frame of 160 samples at `frame`, with VAD_HISTORY samples of history
 * in front of it.  Returns 1 (voice or sound) or 0, and P in *power. */
int vad_frame(vad_state *st, const int16_t *frame, unsigned sensitivity, uint64_t *power);

#endif
