/* Encode and decode dispatch by a stream's codec byte. */
#ifndef SOUNDSRV_CODEC_H
#define SOUNDSRV_CODEC_H

#include "audio_stream.h"

/* Sets up the slot's coder; 0, or a negative value when the codec cannot be
 * set up (the caller answers AUDIO_ERR_CODEC_INIT). */
int codec_open(audio_stream *slot);
void codec_close(audio_stream *slot);

/* Encodes `bytes` of PCM; returns the payload bytes written to `out` (0 while
 * a frame is still filling, negative on failure) and the duration of the
 * produced audio in *dur_usec. */
int encode(audio_stream *slot, uint8_t *out, const uint8_t *pcm, int bytes, uint8_t *part,
           uint32_t *dur_usec);

/* Decodes `bytes` of payload into `pcm`; returns the PCM bytes produced. */
int decode(uint8_t *pcm, const uint8_t *in, int bytes, audio_stream *slot, uint8_t *part);

/* The most payload bytes that decode() can take now without producing more
 * than `room` PCM bytes. */
int decode_input_limit(const audio_stream *slot, int room);

#endif
