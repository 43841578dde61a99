/* One client stream slot: its FIFOs, its coder's modes and the positions in
 * its buffers (which live in soundsrv_state). */
#ifndef SOUNDSRV_AUDIO_STREAM_H
#define SOUNDSRV_AUDIO_STREAM_H

#include "audio_stream_proto.h"
#include "g726.h"

#include <stdint.h>
#include <sys/select.h>
#include <sys/types.h>

#define MAX_STREAMS 4
#define MIC_HALF_SAMPLES 80   /* one 10-ms tick */
#define MIC_FRAME_SAMPLES 160 /* one 20-ms frame */
#define MP3_FRAME_SAMPLES 576 /* one 72-ms MP3 frame */
#define PCM_BUF_BYTES 2368    /* decoded inbound audio per slot */
#define ENC_PART_BYTES 2048   /* encoder's partial frame, and the largest payload */
#define DEC_PART_BYTES 1024   /* decoder's partial frame */
#define INBOUND_CHUNK_BYTES 2048
#define TICK_BYTES 160 /* one 10-ms tick of mono PCM */

#define STREAM_IN_USE 0x80000000u
#define STREAM_WAIT_FIRST_INBOUND 0x1u
#define STREAM_PLAYING 0x2u /* counted in playing_streams */

/* Identity of a FIFO file this daemon verified, so that only that file is
 * ever removed. */
struct fifo_id {
    int valid;
    dev_t dev;
    ino_t ino;
};

/* A stream's coder state, set up when the stream opens. */
struct stream_coder {
    g726_state g726_enc;
    g726_state g726_dec;
    void *amr_enc; /* opencore-amr encoder and decoder, or nullptr */
    void *amr_dec;
    uint8_t amr_prev_homing; /* the last inbound frame was a decoder homing frame */
    void *mp3;               /* LAME encoder, or nullptr */
};

struct audio_stream {
    uint32_t flags; /* STREAM_IN_USE, STREAM_WAIT_FIRST_INBOUND, STREAM_PLAYING */
    fd_set read_set;
    fd_set write_set;
    char in_path[32]; /* the client's FIFOs, camera paths */
    char out_path[32];
    uint32_t expected_seq; /* next inbound sequence number to play */
    uint32_t out_seq;      /* last outbound sequence number sent */
    uint32_t pending;      /* payload bytes of the current inbound packet still to read */
    int in_fd;
    int out_fd;
    uint8_t codec; /* codec byte (CODEC_*) */
    uint8_t spare;
    uint8_t enc_mode;
    uint8_t dec_mode;
    int32_t pcm_offset; /* start and length of the decoded audio in the slot's PCM buffer */
    int32_t pcm_len;
    int32_t enc_fill; /* bytes in the encoder's and the decoder's partial frame */
    int32_t dec_fill;
    uint32_t out_ts_sec; /* time stamp of the next outbound frame */
    uint32_t out_ts_usec;
    /* The daemon's own bookkeeping, after the stream record's fields: */
    int pipe_no;
    int in_helper_fd;    /* writer kept on the in FIFO until the first inbound packet */
    uint64_t open_usec;  /* monotonic open time, for the out-FIFO grace period */
    int out_reader_seen; /* the client has held the out FIFO open since the open */
    uint32_t packet_seq; /* sequence number of the inbound packet being read */
    int packet_drop;     /* the inbound packet being read is old or a duplicate */
    fifo_id in_id;
    fifo_id out_id;
    stream_coder coder;
};

#endif
