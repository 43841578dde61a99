/* Everything soundsrv keeps between ticks, in one structure owned by the
 * loop (soundsrv.cpp) and passed by pointer to the device, control, stream
 * and playback code.  Every buffer is here, sized at build time: nothing is
 * allocated per tick.  A test can build one on its stack (or as a member of
 * its fixture) and call any of those parts on it. */
#ifndef SOUNDSRV_STATE_H
#define SOUNDSRV_STATE_H

#include "audio_stream.h"
#include "vad.h"

#include <semaphore.h>

#include <stdint.h>

#define MIC_READ_BYTES 320 /* 80 stereo 16-bit frames */
#define SPEAKER_RING_SAMPLES 32000
#define SPEAKER_RING_START 2048 /* the ring's write index at start-up */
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

/* The driver's settings as polled from /dev/pcm_test, each its low byte. */
struct audio_settings_t {
    uint8_t echo_enable;
    uint8_t gate_sensitivity;
    uint8_t detect_enable;
    uint8_t detect_sensitivity;
    uint8_t micflag_enable;
    uint8_t spare[3];
};
static_assert(sizeof(audio_settings_t) == 8, "audio_settings is 8 bytes");

struct soundsrv_state {
    /* Device */
    int dsp_fd;                /* /dev/dsp: microphone and loudspeaker; -1 when closed */
    audio_settings_t settings; /* last polled driver settings */
    char pcm_node[512];        /* camera path of /dev/pcm_test, resolved at the first poll */

    /* Control */
    int control_fd;     /* /dev/audio_control_pipe, read-write; -1 when closed */
    int control_opened; /* this run opened the control FIFO and removes it at the end */

    /* Loop */
    uint32_t flags;     /* AUDIO_FLAG_* */
    uint8_t tick_phase; /* which half of the 20-ms frame this tick reads (0 or 1) */
    void *level_ptr;    /* the published audio level segment, or nullptr */

    /* Microphone and loudspeaker */
    int16_t mic_frame[MIC_FRAME_SAMPLES];              /* the current frame, left channel */
    int16_t speaker_ring[SPEAKER_RING_SAMPLES];        /* what was played, for the echo gate */
    uint32_t ring_write_index;                         /* next sample written to the ring */
    uint32_t ring_read_index;                          /* reference frame of the current microphone frame */
    int16_t speaker_stereo[MIC_FRAME_SAMPLES * 2 * 2]; /* one write to the device, both channels */

    /* Streams */
    audio_stream streams[MAX_STREAMS];
    uint8_t stream_pcm[MAX_STREAMS][PCM_BUF_BYTES];                   /* decoded inbound audio */
    uint8_t stream_enc_part[MAX_STREAMS][ENC_PART_BYTES];             /* encoders' partial frames */
    uint8_t stream_dec_part[MAX_STREAMS][DEC_PART_BYTES];             /* decoders' partial frames */
    uint8_t inbound_chunk[INBOUND_CHUNK_BYTES];                       /* one chunk read from a client */
    uint8_t outbound_payload[ENC_PART_BYTES];                         /* one encoded microphone frame */
    uint8_t outbound_frame[sizeof(audio_frame_hdr) + ENC_PART_BYTES]; /* header and payload, one write */

    /* Echo gate, sound detection, level meter (detect.cpp) */
    vad_state gate_vad;                                /* on the loudspeaker reference */
    vad_state detect_vad;                              /* on the microphone */
    int16_t gate_buf[VAD_HISTORY + MIC_FRAME_SAMPLES]; /* history, then the frame */
    int16_t detect_buf[VAD_HISTORY + MIC_FRAME_SAMPLES];
    int gate_hangover;         /* frames still to mute */
    int16_t detect_last;       /* last detection decision */
    uint64_t level_energy_sum; /* frame powers of the microphone since the last publication */
    int level_frame_count;
    int level_published;    /* a level has been written */
    char micflag_path[512]; /* camera path of /tmp/micflag */
    /* Sound events: the loop raises, the poster thread posts. */
    int event_handover; /* idle, raised or posting (atomic) */
    sem_t event_sem;
    uint32_t events_raised;  /* counts, for tests and the console */
    uint32_t events_dropped; /* edges dropped while the poster was busy */
    uint32_t events_posted;  /* written by the poster thread */
    uint32_t events_failed;

    /* Playback */
    uint8_t playing_streams;            /* streams that have sent their first inbound packet */
    int playback_budget;                /* 10-ms periods queued in the device, as counted */
    int16_t mix_buf[MIC_FRAME_SAMPLES]; /* what the last mix produced */
};

/* Sets a state as at start-up: nothing open, every slot free, the ring and
 * the playback budget at their starting values. */
void soundsrv_state_init(soundsrv_state *st);

#endif
