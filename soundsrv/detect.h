/* The echo gate, sound detection and the level meter, run once per 20-ms
 * microphone frame on the loop's thread, and the sound-event poster that
 * keeps a blocked event queue away from the loop. */
#ifndef SOUNDSRV_DETECT_H
#define SOUNDSRV_DETECT_H

#include "soundsrv_state.h"

#define GATE_HANGOVER_FRAMES 25
#define LEVEL_FRAMES 30
#define MICFLAG_FILE "/tmp/micflag"

/* Resets both detectors, the gate, the meter and the event hand-over. */
void detect_init(soundsrv_state *st);

/* Mutes st->mic_frame while the loudspeaker reference at ring_read_index
 * holds speech, and for the hangover after it; returns 1 when muted. */
int echo_gate(soundsrv_state *st);

/* Detection on the (possibly muted) microphone frame: a rising edge creates
 * the micflag file when enabled and raises the sound event.  Then the level
 * meter. */
void sound_detect(soundsrv_state *st);

/* The level for an average frame power: 1..10, or 0 below the lowest row. */
int level_of(uint64_t average);

/* Starts the thread that posts raised sound events; 0 or -1. */
int event_poster_start(soundsrv_state *st);

#endif
