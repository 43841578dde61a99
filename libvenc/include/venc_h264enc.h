/* The H.264 encoder wrapper over the hardware encoder /dev/f264enc: its
 * parameters, its output record (shared with the MPEG-4 and JPEG
 * encoders), the driver's requests and the encoder object.
 *
 * Driver records that carry plane or buffer addresses hold them in
 * venc_addr_t: a 32-bit word on the camera, a pointer-wide one elsewhere,
 * so the layouts match the camera's where addresses are 32-bit.
 */
#ifndef VENC_H264ENC_H
#define VENC_H264ENC_H

#include <stdint.h>
#include <sys/time.h>

#include "venc.h"
#include "venc_motion.h"
#include "venc_rate_control.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uintptr_t venc_addr_t;

/* Caller-filled parameters of h264enc_open. */
typedef struct H264EncParams {
    int32_t bitrate; /* bit/s; 0: no rate control, fixed QP */
    int32_t width, height;
    uint32_t fps;
    int32_t initialQP, maxQP, minQP;
    int32_t gop;          /* I-frame interval */
    struct md_cfg motion; /* its sensitivity map: columns x rows bytes of the caller's */
} H264EncParams;

/* Output record: a 64-byte head, then the data area (capacity bytes). */
typedef struct EncodedFrame {
    uint32_t reserved0;
    int32_t frameType; /* H.264: 0 P frame, non-zero I frame */
    int32_t capacity;  /* bytes available from offset 64, set by the caller */
    uint32_t reserved1[2];
    int32_t length;      /* encoded bytes delivered, at most the capacity */
    int32_t motionValid; /* 1 when a motion run was made on this frame */
    uint32_t alarmBits;  /* bit w: window w over its threshold; only ever set */
    uint8_t percent[3];  /* active macroblocks per window, percent */
    uint8_t reserved2[29];
} EncodedFrame;

#define ENCODED_FRAME_DATA(f) ((uint8_t *)(f) + sizeof(EncodedFrame))

/* The encoder's picture limits. */
#define H264ENC_MIN_WIDTH 16
#define H264ENC_MIN_HEIGHT 16
#define H264ENC_MAX_WIDTH 1920
#define H264ENC_MAX_HEIGHT 1088

/* ---- driver requests (literal numbers) ---- */
#define FAVC_IOCTL_ENCODE_INIT 0x4173
#define FAVC_IOCTL_ENCODE_VUI 0x417F
#define FAVC_IOCTL_ENCODE_FRAME 0x4175
#define FAVC_IOCTL_GET_SYSINFO 0x4177

typedef struct FavcEncodeInit {
    uint32_t word[21]; /* 0 tag, 1-2 size, 3-4 time base, 5 GOP, 17-18 size, 19-20 fixed */
} FavcEncodeInit;

typedef struct FavcEncodeVui {
    int32_t videoFormat; /* 5: unspecified */
    uint8_t fullRange;
    uint8_t pad0[3];
    int32_t colourPrimaries, transfer, matrix; /* 2: unspecified */
    uint8_t flag20;
    uint8_t pad1[3];
    int32_t word24, word28;
} FavcEncodeVui;

typedef struct FavcEncodeFrame {
    int32_t qp;           /* in: QP to use; out: QP used, as int16 in the low half */
    int32_t word4, word8; /* -1 */
    int32_t frameType;    /* in: -1 by GOP, 1 force I; out: 0 P, non-zero I */
    venc_addr_t y, u;     /* plane addresses */
    int32_t word24, word28;
    int32_t length;     /* out: encoded bytes */
    venc_addr_t output; /* the EncodedFrame's data area */
    int32_t word40;
} FavcEncodeFrame;

/* ---- the encoder ---- */
typedef struct H264Encoder {
    int32_t fd;
    int32_t rateControl;
    int32_t initialQP, maxQP, minQP;
    uint32_t framesSinceMotion;
    int32_t columns, rows;
    struct favc_md md;
    struct md_cfg mdCfg;
    struct md_res mdRes;
    uint8_t *mbInfo; /* columns x rows x 64 bytes from GET_SYSINFO */
    RateControlState rc;
    int32_t currentQP;
    struct timeval openTime;
    uint32_t framesEncoded, bytesDelivered, bytesTruncated, encodeErrors;
} H264Encoder;

H264Encoder *h264enc_open(const H264EncParams *params);
int h264enc_encode_frame(H264Encoder *enc, CaptureFrame *in, EncodedFrame *out);
int h264enc_encode_I_frame(H264Encoder *enc, CaptureFrame *in, EncodedFrame *out);
int h264enc_md_param(struct md_cfg *dst, const struct md_cfg *src, int columns, int rows);
int h264enc_md_update(H264Encoder *enc, const struct md_cfg *cfg);
int h264enc_bitrate_update(H264Encoder *enc, H264EncParams *params, int bitrate);
int h264enc_close(H264Encoder *enc);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(EncodedFrame) == 64 && offsetof(EncodedFrame, frameType) == 4 &&
                  offsetof(EncodedFrame, capacity) == 8 && offsetof(EncodedFrame, length) == 20 &&
                  offsetof(EncodedFrame, motionValid) == 24 && offsetof(EncodedFrame, alarmBits) == 28 &&
                  offsetof(EncodedFrame, percent) == 32,
              "EncodedFrame head");
static_assert(sizeof(FavcEncodeInit) == 84 && sizeof(FavcEncodeVui) == 32 && offsetof(FavcEncodeVui, flag20) == 20,
              "encoder INIT and VUI records");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(H264EncParams) == 152 && offsetof(H264EncParams, motion) == 32, "H264EncParams is 152 bytes");
static_assert(sizeof(FavcEncodeFrame) == 44 && offsetof(FavcEncodeFrame, y) == 16 &&
                  offsetof(FavcEncodeFrame, length) == 32 && offsetof(FavcEncodeFrame, output) == 36,
              "ENCODE_FRAME record");
#endif
#endif

#endif
