/* The audio device: /dev/dsp for microphone and loudspeaker, and the
 * driver's control node /dev/pcm_test for its settings. */
#ifndef SOUNDSRV_DEVICE_H
#define SOUNDSRV_DEVICE_H

#include "soundsrv_state.h"

/* Opens /dev/dsp and sets 16 bits, 2 channels, 8000 Hz; a setting the
 * driver refuses or changes is only printed.  -1 when the open fails. */
int audio_device_open(soundsrv_state *st);
/* Reads one 10-ms period into half `half` (0 or 1) of the microphone frame,
 * keeping the left channel; -1 on a short read or an error. */
int mic_read(soundsrv_state *st, int half);
/* Plays `bytes` of mono PCM on both channels and keeps it in the speaker
 * ring; -2 when the device takes less. */
int speaker_write(soundsrv_state *st, const int16_t *samples, int bytes);
/* Polls the driver's settings; -1 when the node cannot be opened, -2 when a
 * read fails. */
int check_audio_setting(soundsrv_state *st);

#endif
