/* soundsrv: the camera's full-duplex audio service.
 *
 * One thread paced by a 10-ms loop: it reads the microphone from /dev/dsp,
 * encodes every 20-ms frame for up to four client streams, reads the
 * clients' encoded audio, mixes it and plays it on the loudspeaker.  All
 * state is process-wide and static; nothing is allocated per tick. */
#ifndef SOUNDSRV_H
#define SOUNDSRV_H

#include "audio_stream_proto.h"

#include <signal.h>
#include <stdint.h>
#include <sys/select.h>
#include <sys/types.h>

#define MAX_STREAMS 4
#define MIC_HALF_SAMPLES 80             /* one 10-ms tick */
#define MIC_FRAME_SAMPLES 160           /* one 20-ms frame */
#define MIC_READ_BYTES 320              /* 80 stereo 16-bit frames */
#define SPEAKER_RING_SAMPLES 32000
#define PCM_BUF_BYTES 2368
#define ENC_PART_BYTES 2048
#define DEC_PART_BYTES 1024
#define INBOUND_CHUNK_BYTES 2048
#define TICK_BYTES 160                  /* one 10-ms tick of mono PCM */
#define PLAYBACK_BUDGET_START 13
#define PLAYBACK_BUDGET_TARGET 15
#define PLAYBACK_BUDGET_WAIT 12
#define LEVEL_METER_ENABLED 1

/* A client that has not opened its out FIFO yet loses frames, not its stream,
 * for this long after the open.  Once its reader has been seen (a frame
 * written, or the reply read), a broken pipe means it has gone. */
#define OUT_FIFO_GRACE_USEC 2000000

#define AUDIO_FLAG_ECHO_ON 0x1u
#define AUDIO_FLAG_PLAYBACK_ACTIVE 0x2u

#define STREAM_IN_USE 0x80000000u
#define STREAM_WAIT_FIRST_INBOUND 0x1u

struct audio_settings_t {
    uint8_t echo_enable;
    uint8_t gate_sensitivity;
    uint8_t detect_enable;
    uint8_t detect_sensitivity;
    uint8_t micflag_enable;
    uint8_t spare[3];
};
static_assert(sizeof(audio_settings_t) == 8, "audio_settings is 8 bytes");

/* Identity of a FIFO file this daemon verified, so that only that file is
 * ever removed. */
struct fifo_id {
    int valid;
    dev_t dev;
    ino_t ino;
};

struct audio_stream {
    uint32_t flags;
    fd_set read_set;
    fd_set write_set;
    char in_path[32];
    char out_path[32];
    uint32_t expected_seq;
    uint32_t out_seq;
    uint32_t pending;
    int in_fd;
    int out_fd;
    uint8_t codec;
    uint8_t spare;
    uint8_t enc_mode;
    uint8_t dec_mode;
    int32_t pcm_offset;
    int32_t pcm_len;
    int32_t enc_fill;
    int32_t dec_fill;
    uint32_t out_ts_sec;
    uint32_t out_ts_usec;
    /* Beyond the record of the original design: */
    int pipe_no;
    int in_helper_fd;          /* writer kept on the in FIFO until the first inbound packet */
    uint64_t open_usec;        /* monotonic open time, for the out-FIFO grace period */
    int out_reader_seen;       /* the client has held the out FIFO open since the open */
    uint32_t packet_seq;       /* sequence number of the inbound packet being read */
    int packet_drop;           /* the inbound packet being read is old or a duplicate */
    fifo_id in_id;
    fifo_id out_id;
};

/* Process-wide state. */
extern int dsp_fd;
extern int control_fd;
extern volatile sig_atomic_t quit_flag;
extern audio_settings_t audio_settings;
extern uint32_t audio_flags;
extern int16_t speaker_ring[SPEAKER_RING_SAMPLES];
extern uint32_t ring_write_index;
extern uint32_t ring_read_index;
extern int16_t mic_frame[MIC_FRAME_SAMPLES];
extern uint8_t tick_phase;
extern void *level_ptr;
extern audio_stream streams[MAX_STREAMS];
extern uint8_t playing_streams;
extern int playback_budget;
extern uint8_t stream_pcm[MAX_STREAMS][PCM_BUF_BYTES];
extern uint8_t stream_enc_part[MAX_STREAMS][ENC_PART_BYTES];
extern uint8_t stream_dec_part[MAX_STREAMS][DEC_PART_BYTES];

/* device.cpp */
int audio_device_open(void);
int mic_read(int half);
int speaker_write(const int16_t *samples, int bytes);
int check_audio_setting(void);

/* control.cpp */
int check_control_fifo(void);
int open_audio_codec(const audio_ctrl_msg *msg);
int close_audio_stream(audio_stream *slot);
void streams_init(void);

/* stream_io.cpp */
int tx_outbound_data(audio_stream *slot, uint32_t sec, uint32_t usec, const uint8_t *payload, int len);
int rx_inbound_data(audio_stream *slot, uint8_t *buf, int *n, int max_chunk);
void outbound_frame(void);
int inbound_read(void);

/* playback.cpp */
int playback_mix(int *budget);
int16_t *playback_mix_buffer(void); /* what playback_mix() produced */
void playback_step(void);
void playback_reset(void);

/* soundsrv.cpp */
uint64_t mono_usec(void);
void soundsrv_cleanup(void);

#endif
