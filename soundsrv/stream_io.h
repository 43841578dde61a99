/* Framed audio on the stream FIFOs: outbound microphone frames and the
 * clients' inbound packets, each behind an audio_frame_hdr. */
#ifndef SOUNDSRV_STREAM_IO_H
#define SOUNDSRV_STREAM_IO_H

#include "io_result.h"
#include "soundsrv_state.h"

/* Writes one frame; its payload length, or IO_AGAIN (the frame is dropped),
 * IO_CLOSED or IO_FAILED. */
int tx_outbound_data(soundsrv_state *st, audio_stream *slot, uint32_t sec, uint32_t usec, const uint8_t *payload,
                     int len);
/* Reads one chunk of at most `max_chunk` bytes of an inbound packet into
 * `buf`; IO_OK with *n set, or IO_AGAIN, IO_CLOSED, IO_FAILED. */
int rx_inbound_data(soundsrv_state *st, audio_stream *slot, uint8_t *buf, int *n, int max_chunk);
/* Encodes the microphone frame for every open stream and sends it. */
void outbound_frame(soundsrv_state *st);
/* Reads and decodes inbound audio; returns the streams with audio ready. */
int inbound_read(soundsrv_state *st);

#endif
