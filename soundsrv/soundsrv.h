/* soundsrv: the camera's full-duplex audio service.
 *
 * One thread paced by a 10-ms loop: it reads the microphone from /dev/dsp,
 * encodes every 20-ms frame for up to four client streams, reads the
 * clients' encoded audio, mixes it and plays it on the loudspeaker.
 *
 * The loop (soundsrv.cpp) owns the one soundsrv_state and hands it by
 * pointer to the parts, each with its own header:
 *   device.h     /dev/dsp and the driver's settings node
 *   control.h    the control FIFO and the stream slots
 *   stream_io.h  framed audio on the stream FIFOs
 *   playback.h   mixing and the loudspeaker budget
 *   codec.h      the coders, found through one list of descriptors
 * The parts include only soundsrv_state.h and the headers of the parts they
 * call; nothing is allocated per tick. */
#ifndef SOUNDSRV_H
#define SOUNDSRV_H

#include "soundsrv_state.h"

/* Start-up, the loop and clean-up; 0 after a stop signal, 1 after a failure. */
int soundsrv_main(void);
/* Closes every stream (removing its FIFO files), the control FIFO (removing
 * it when this run opened it) and the device.  May run more than once. */
void soundsrv_cleanup(soundsrv_state *st);

#endif
