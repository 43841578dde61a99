/* soundsrv's client protocol: the control request, the open reply and the
 * frame header that precedes every payload on the stream FIFOs.
 * All fields are in host byte order. */
#ifndef AUDIO_STREAM_PROTO_H
#define AUDIO_STREAM_PROTO_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AUDIO_CONTROL_PIPE "/dev/audio_control_pipe"
#define AUDIO_OUT_PIPE_FMT "/dev/audio_out_pipe_%d"
#define AUDIO_IN_PIPE_FMT "/dev/audio_in_pipe_%d"

/* Highest accepted pipe number N; requests outside 0..AUDIO_PIPE_MAX are refused. */
#define AUDIO_PIPE_MAX 63

#define AUDIO_CMD_OPEN 1

/* One request on the control FIFO, written by the client in one write(). */
typedef struct audio_ctrl_msg {
    int32_t pipe; /* N in the stream FIFO names */
    uint8_t unused0[8];
    char codec[16];   /* "G711", "G726", "AMR", "MP3", "RAW" */
    char subtype[32]; /* e.g. "PCMA", "G726-32", "AMR-MR475" */
    uint8_t command;  /* AUDIO_CMD_OPEN; other values are ignored */
    uint8_t unused1[3];
} audio_ctrl_msg;

/* Reply: one int32 on the out FIFO, the slot number or one of these. */
typedef int32_t audio_open_reply;
#define AUDIO_ERR_STREAM_FULL (-2)
#define AUDIO_ERR_PIPE (-3)
#define AUDIO_ERR_CODEC_INIT (-4)

/* Precedes every payload in both directions. */
typedef struct audio_frame_hdr {
    uint32_t sec;  /* monotonic clock */
    uint32_t usec; /* 0..999999 */
    uint32_t seq;  /* outbound: 1 for a stream's first frame; inbound: the client's counter */
    uint32_t len;  /* payload bytes that follow */
} audio_frame_hdr;

/* Codec bytes. */
#define CODEC_RAW 0x00
#define CODEC_PCMA 0x41
#define CODEC_PCMU 0x55
#define CODEC_MP3 0x4D
#define CODEC_AMR 0x4E
/* G.726: the codec byte is the bits per sample, which names its rate. */
#define CODEC_G726_16 0x02
#define CODEC_G726_24 0x03
#define CODEC_G726_32 0x04
#define CODEC_G726_40 0x05

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(audio_ctrl_msg) == 64, "audio_ctrl_msg is 64 bytes");
static_assert(offsetof(audio_ctrl_msg, pipe) == 0, "pipe at 0");
static_assert(offsetof(audio_ctrl_msg, codec) == 12, "codec at 12");
static_assert(offsetof(audio_ctrl_msg, subtype) == 28, "subtype at 28");
static_assert(offsetof(audio_ctrl_msg, command) == 60, "command at 60");
static_assert(sizeof(audio_open_reply) == 4, "reply is 4 bytes");
static_assert(sizeof(audio_frame_hdr) == 16, "audio_frame_hdr is 16 bytes");
static_assert(offsetof(audio_frame_hdr, usec) == 4, "usec at 4");
static_assert(offsetof(audio_frame_hdr, seq) == 8, "seq at 8");
static_assert(offsetof(audio_frame_hdr, len) == 12, "len at 12");
#endif

#endif
