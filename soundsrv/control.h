/* The control FIFO and the four stream slots. */
#ifndef SOUNDSRV_CONTROL_H
#define SOUNDSRV_CONTROL_H

#include "io_result.h"
#include "soundsrv_state.h"

/* Serves every whole request waiting on the control FIFO.  IO_OK, or
 * IO_FAILED when the FIFO cannot be read (the daemon stops). */
int check_control_fifo(soundsrv_state *st);
/* Takes a slot for the request; the slot number, or AUDIO_ERR_*. */
int open_audio_codec(soundsrv_state *st, const audio_ctrl_msg *msg);
/* Frees a slot, removing its FIFO files; always 0. */
int close_audio_stream(soundsrv_state *st, audio_stream *slot);
/* Marks every slot free, with no descriptor. */
void streams_init(soundsrv_state *st);

#endif
