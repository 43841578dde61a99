/* The MPEG-4 encoder wrapper over the hardware encoder /dev/fenc and its
 * motion detection on the encoder's 24-byte macroblock records.  Frames go
 * into the EncodedFrame record of venc_h264enc.h; addresses in driver
 * records are venc_addr_t words, as there.
 */
#ifndef VENC_MPEG4ENC_H
#define VENC_MPEG4ENC_H

#include <stdint.h>
#include <sys/time.h>

#include "venc.h"
#include "venc_h264enc.h"
#include "venc_rate_control.h"

#ifdef __cplusplus
extern "C" {
#endif

#define FV_WINDOWS 3

/* Motion configuration (196 bytes). */
struct mcfg {
    int32_t enable;
    int32_t unused4;
    int32_t interval;            /* a run every interval-th P frame; 0 or less: none */
    int32_t rect[FV_WINDOWS][4]; /* first column, first row, column end, row end (ends exclusive) */
    struct {
        int32_t sensitivity; /* motion energy to reach */
        int32_t unused[2];
        uint32_t area;      /* macroblocks: the percentage divisor; 0 gives 0 % */
        uint32_t threshold; /* the encoder alarms when the count exceeds it */
    } window[FV_WINDOWS];
    int32_t unused120[19];
};

/* Motion state. */
struct fv_mdinfo {
    int16_t *smoothA;
    int16_t *smoothB;
    uint32_t *energy; /* non-zero: motion-active */
    uint32_t *intraCount;
    int32_t *intraActive; /* 3 or 0 */
    uint32_t staticAverage;
    uint32_t staticCount;
    uint32_t background; /* background SAD */
    int32_t previousBackground;
    uint32_t sadThreshold;
    uint32_t busy; /* set when few macroblocks are static; never read here */
    uint32_t fieldOrder;
};

extern struct mcfg mcfg;
extern struct fv_mdinfo fv_mdinfo;
/* Global-change flag shared by every MPEG-4 motion state of the process. */
extern int fv_sad_mask;

#define FV_MB_INFO_SIZE 24
#define FV_MB_TYPE 2 /* int16: 0 inter, 3 intra */
#define FV_MB_B 16   /* int16 */
#define FV_MB_A 18   /* int16 */
#define FV_MB_SAD 20 /* uint32 */
#define FV_OUTSIDE_SENSITIVITY 4096
#define FV_GLOBAL_CHANGE 300 /* background SAD change beyond which runs are blanked */

int fv_motion_info_init(int columns, int rows, struct fv_mdinfo *md);
int fv_motion_info_end(struct fv_mdinfo *md);
int fv_motion_detection(const uint8_t *mbInfo, const struct mcfg *cfg, uint32_t *counts, int columns, int rows,
                        struct fv_mdinfo *md);
int fv_do_noise_filtering(uint32_t *map, int columns, int rows);
int fv_do_IMB_filtering(int32_t *map, int columns, int rows);
int fv_get_proposed_parameter(const struct mcfg *cfg);

/* Caller-filled parameters of mpeg4enc_open (236 bytes). */
typedef struct MPEG4EncParams {
    int32_t bitrate; /* kbit/s */
    int32_t width, height;
    uint32_t fps;
    int32_t initialQP, maxQP, minQP;
    int32_t gop;
    int32_t mode;        /* 1 sets word 15 of the init record */
    int32_t rateControl; /* non-zero: rate control on */
    struct mcfg motion;
} MPEG4EncParams;

/* ---- driver requests (literal numbers; shared with the H.264 driver's) ---- */
#define FMPEG4_IOCTL_ENCODE_INIT 0x4173
#define FMPEG4_IOCTL_ENCODE_FRAME 0x4175
#define FMPEG4_IOCTL_ENCODE_INFO 0x4176

#define FMPEG4_INIT_TAG 0x00030022u

typedef struct Fmpeg4EncodeInit {
    uint32_t word[18]; /* 0 tag, 1-4 size twice, 10-11 time base, 12 GOP, 15 mode 1 */
} Fmpeg4EncodeInit;

typedef struct Fmpeg4EncodeFrame {
    venc_addr_t output; /* the EncodedFrame's data area */
    int32_t length;     /* out: encoded bytes */
    int32_t word8, word12;
    int32_t qp;        /* in: QP to use; out: QP used, as int16 in the low half */
    int32_t frameType; /* in: -1 by GOP, 1 force I; out: 0 P, non-zero I */
    venc_addr_t y, u, v;
    int32_t word36[4];
} Fmpeg4EncodeFrame;

#define MPEG4ENC_MIN_QP 1
#define MPEG4ENC_MAX_QP 31

typedef struct MPEG4Encoder {
    int32_t fd;
    int32_t rateControl;
    int32_t initialQP, maxQP, minQP;
    int32_t columns, rows;
    MP4RateControlState rc;
    int32_t currentQP;
    uint32_t framesSinceMotion;
    struct fv_mdinfo md;
    struct mcfg cfg;
    uint32_t counts[FV_WINDOWS];
    uint8_t *mbInfo; /* columns x rows x 24 bytes from ENCODE_INFO */
    uint32_t framesEncoded, bytesDelivered, bytesTruncated, encodeErrors;
} MPEG4Encoder;

MPEG4Encoder *mpeg4enc_open(const MPEG4EncParams *params);
int mpeg4enc_encode_frame(MPEG4Encoder *enc, CaptureFrame *in, EncodedFrame *out);
int mpeg4enc_encode_I_frame(MPEG4Encoder *enc, CaptureFrame *in, EncodedFrame *out);
int mpeg4enc_md_update(MPEG4Encoder *enc, const struct mcfg *cfg);
int mpeg4enc_bitrate_update(MPEG4Encoder *enc, MPEG4EncParams *params, int kbps);
int mpeg4enc_close(MPEG4Encoder *enc);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(struct mcfg) == 196 && offsetof(struct mcfg, interval) == 8 && offsetof(struct mcfg, rect) == 12 &&
                  offsetof(struct mcfg, window) == 60 && offsetof(struct mcfg, window[1].area) == 92 &&
                  offsetof(struct mcfg, window[2].threshold) == 116,
              "mcfg is 196 bytes");
static_assert(sizeof(MPEG4EncParams) == 236 && offsetof(MPEG4EncParams, motion) == 40, "MPEG4EncParams is 236 bytes");
static_assert(sizeof(Fmpeg4EncodeInit) == 72, "ENCODE_INIT record");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(Fmpeg4EncodeFrame) == 52 && offsetof(Fmpeg4EncodeFrame, qp) == 16 &&
                  offsetof(Fmpeg4EncodeFrame, frameType) == 20 && offsetof(Fmpeg4EncodeFrame, y) == 24 &&
                  offsetof(Fmpeg4EncodeFrame, v) == 32,
              "ENCODE_FRAME record");
static_assert(sizeof(struct fv_mdinfo) == 48 && offsetof(struct fv_mdinfo, staticAverage) == 20,
              "fv_mdinfo is 48 bytes");
#endif
#endif

#endif
