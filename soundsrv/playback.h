/* The playback step of every tick: keep about PLAYBACK_BUDGET_TARGET 10-ms
 * periods queued in the device. */
#ifndef SOUNDSRV_PLAYBACK_H
#define SOUNDSRV_PLAYBACK_H

#include "soundsrv_state.h"

/* Mixes the playing streams into st->mix_buf; returns its bytes and adds
 * the periods mixed to *budget. */
int playback_mix(soundsrv_state *st, int *budget);
void playback_step(soundsrv_state *st);
void playback_reset(soundsrv_state *st);

#endif
