/* ITU-T G.726 ADPCM at 16, 24, 32 and 40 kbit/s on 16-bit linear samples.
 * Input is reduced to the 14-bit range of the coder (>> 2) and output
 * restored to 16 bits (<< 2); no G.711 tandem step is applied. */
#ifndef SOUNDSRV_G726_H
#define SOUNDSRV_G726_H

#include <stdint.h>

/* Adaptive predictor and quantiser scale factor of one direction. */
struct g726_state {
    int32_t yl;    /* slow (locked) scale factor */
    int16_t yu;    /* fast (unlocked) scale factor */
    int16_t dms;   /* short-term average magnitude of F[I] */
    int16_t dml;   /* long-term average magnitude of F[I] */
    int16_t ap;    /* speed control */
    int16_t a[2];  /* pole predictor coefficients */
    int16_t b[6];  /* zero predictor coefficients */
    int16_t pk[2]; /* signs of the previous two partial reconstructed signals */
    int16_t dq[6]; /* previous quantised differences, floating format */
    int16_t sr[2]; /* previous reconstructed signals, floating format */
    int8_t td;     /* tone detected */
};

void g726_init_state(g726_state *st);

int g726_16_encode(int16_t sample, g726_state *st);
int g726_24_encode(int16_t sample, g726_state *st);
int g726_32_encode(int16_t sample, g726_state *st);
int g726_40_encode(int16_t sample, g726_state *st);

int16_t g726_16_decode(int code, g726_state *st);
int16_t g726_24_decode(int code, g726_state *st);
int16_t g726_32_decode(int code, g726_state *st);
int16_t g726_40_decode(int code, g726_state *st);

#endif
