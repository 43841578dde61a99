/* ITU-T G.711 A-law and mu-law sample coders on 16-bit linear samples. */
#ifndef SOUNDSRV_G711_H
#define SOUNDSRV_G711_H

#include <stdint.h>

uint8_t alaw_encode(int16_t sample);
int16_t alaw_decode(uint8_t code);
uint8_t ulaw_encode(int16_t sample);
int16_t ulaw_decode(uint8_t code);

#endif
