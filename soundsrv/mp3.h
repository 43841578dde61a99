/* MP3 streams on LAME. */
#ifndef SOUNDSRV_MP3_H
#define SOUNDSRV_MP3_H

#include <lame/lame.h>

/* The stream encoder's settings, before lame_init_params: 8 kHz mono,
 * quality 9, ReplayGain analysis, no automatic ID3 tag, LAME silent. */
void mp3_settings(lame_t gf);

#endif
