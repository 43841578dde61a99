/* The coders, each described by one codec_desc at the end of its file and
 * listed once in codec_list.cpp, and the encode/decode dispatch by a
 * stream's codec byte and mode. */
#ifndef SOUNDSRV_CODEC_H
#define SOUNDSRV_CODEC_H

#include "audio_stream.h"

#include <stddef.h>
#include <stdint.h>

/* AMR-NB modes, by bit rate. */
enum amr_mode {
    AMR_MR475 = 0,
    AMR_MR515 = 1,
    AMR_MR59 = 2,
    AMR_MR67 = 3,
    AMR_MR74 = 4,
    AMR_MR795 = 5,
    AMR_MR102 = 6,
    AMR_MR122 = 7,
};

/* One coder as a client asks for it and as the daemon runs it. */
struct codec_desc {
    const char *name;    /* the request's codec field; nullptr matches any */
    const char *subtype; /* the request's sub-type; nullptr matches any */
    uint8_t codec;       /* the stream's codec byte (CODEC_*) */
    uint8_t mode;        /* the stream's encoder and decoder mode */
    int pcm_frame;       /* PCM bytes per frame; 0: no coder in this build */
    int coded_frame;     /* payload bytes per frame */
    uint32_t frame_usec; /* audio per frame */
    /* One frame each way.  Without them (raw PCM) the audio passes through
     * unchanged in any length, frame_usec per pcm_frame bytes.  The encoder
     * returns the payload bytes written (negative: the stream cannot go
     * on); the decoder writes one 160-sample frame.  A coder with an encoder
     * and no decoder reads its inbound audio and plays none of it. */
    int (*encode_frame)(stream_coder *cs, const int16_t *pcm, uint8_t *out);
    void (*decode_frame)(stream_coder *cs, const uint8_t *in, int16_t *pcm);
    const char *line; /* the coder as the line printed when a stream opens names it */
    /* Sets up the stream's coder state (0, or negative on failure) and
     * releases it; nullptr when the coder keeps no state. */
    int (*open)(stream_coder *cs);
    void (*close)(stream_coder *cs);
    /* Payload bytes of the inbound frame whose first byte is given, for
     * frames of varying size; nullptr: always coded_frame. */
    int (*coded_size)(uint8_t first);
};

/* Every coder the daemon knows, in the order a request is matched (first
 * match wins; the last row, raw PCM, matches anything). */
extern const codec_desc *const codec_list[];
extern const size_t codec_count;

/* The descriptor a request's (terminated) codec and sub-type fields choose. */
const codec_desc *codec_choose(const char *name, const char *subtype);
/* The descriptor of a codec byte and mode, or nullptr. */
const codec_desc *codec_find(uint8_t codec, uint8_t mode);

/* Whether the slot's inbound audio is decoded and played. */
bool codec_plays_inbound(const audio_stream *slot);

/* Sets up the slot's coder; 0, or a negative value when the codec cannot be
 * set up (the caller answers AUDIO_ERR_CODEC_INIT). */
int codec_open(audio_stream *slot);
void codec_close(audio_stream *slot);

/* Encodes `bytes` of PCM; returns the payload bytes written to `out` (0 while
 * a frame is still filling, negative on failure) and the duration of the
 * produced audio in *dur_usec. */
int encode(audio_stream *slot, uint8_t *out, const uint8_t *pcm, int bytes, uint8_t *part, uint32_t *dur_usec);

/* Decodes `bytes` of payload into `pcm`; returns the PCM bytes produced. */
int decode(uint8_t *pcm, const uint8_t *in, int bytes, audio_stream *slot, uint8_t *part);

/* The most payload bytes that decode() can take now without producing more
 * than `room` PCM bytes, whatever they hold; `part` is the slot's decoder
 * partial frame. */
int decode_input_limit(const audio_stream *slot, const uint8_t *part, int room);

#endif
