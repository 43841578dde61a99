/* The JPEG encoder wrapper over the hardware encoder /dev/mjenc: its
 * parameters, the driver's requests and the encoder object.  Frames go
 * into the EncodedFrame record of venc_h264enc.h; addresses in driver
 * records are venc_addr_t words, as there.
 */
#ifndef VENC_JPEGENC_H
#define VENC_JPEGENC_H

#include <stdint.h>
#include <sys/time.h>

#include "venc.h"
#include "venc_h264enc.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Caller-filled parameters of jpegenc_open. */
typedef struct JPEGEncParams {
    int32_t width, height;
    int32_t quality; /* tables use it clamped to 1..99; the driver gets it as given */
    int32_t unused;
    int32_t createByte24;  /* the create record's byte at 24 */
    int32_t createWord8;   /* the create record's word at 8 */
    int32_t pictureFormat; /* the driver's sampling choice; see jpegenc_change_JPGPIC */
} JPEGEncParams;

/* ---- driver requests (literal numbers) ---- */
#define FMJPEG_IOCTL_ENCODE_CREATE 0x5182
#define FMJPEG_IOCTL_ENCODE_CURR_QTBL 0x5197
#define FMJPEG_IOCTL_ENCODE_ONE 0x5187

#define FMJPEG_CREATE_TAG 0x00030021u

typedef struct FmjpegEncodeCreate {
    uint32_t tag;    /* FMJPEG_CREATE_TAG */
    uint32_t word4;  /* 0 */
    int32_t word8;   /* JPEGEncParams.createWord8 */
    uint32_t word12; /* 0 */
    int32_t width, height;
    uint8_t byte24; /* JPEGEncParams.createByte24 */
    uint8_t pad[3];
    uint32_t word28, word32; /* 0 */
    int32_t width2, height2;
} FmjpegEncodeCreate;

typedef struct FmjpegEncodeOne {
    venc_addr_t y, u, v; /* plane addresses */
    venc_addr_t output;  /* the EncodedFrame's data area */
    int32_t length;      /* out: JPEG bytes */
    int32_t quality;
    uint8_t pictureFormat;
    uint8_t pad[3];
    int32_t word[4]; /* -1 */
} FmjpegEncodeOne;

#define JPEGENC_TABLE_BYTES 128

/* ---- the encoder ---- */
typedef struct JPEGEncoder {
    int32_t fd; /* -1 when closed */
    int32_t quality;
    int32_t pictureFormat;
    struct timeval openTime;
    uint32_t framesEncoded, bytesDelivered, bytesTruncated;
    FmjpegEncodeCreate create;
    int32_t lumaTable[64]; /* zigzag order */
    int32_t chromaTable[64];
} JPEGEncoder;

JPEGEncoder *jpegenc_open(const JPEGEncParams *params);
int jpegenc_encode_frame(JPEGEncoder *enc, CaptureFrame *in, EncodedFrame *out);
int jpegenc_get_qt_tables(JPEGEncoder *enc, uint8_t *dst, unsigned capacity, uint16_t *length);
int jpegenc_change_JPGPIC(JPEGEncoder *enc, int pictureFormat);
int jpegenc_close(JPEGEncoder *enc);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(JPEGEncParams) == 28, "JPEGEncParams is seven words");
static_assert(sizeof(FmjpegEncodeCreate) == 44 && offsetof(FmjpegEncodeCreate, width) == 16 &&
                  offsetof(FmjpegEncodeCreate, byte24) == 24 && offsetof(FmjpegEncodeCreate, width2) == 36,
              "ENCODE_CREATE record");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(FmjpegEncodeOne) == 44 && offsetof(FmjpegEncodeOne, output) == 12 &&
                  offsetof(FmjpegEncodeOne, length) == 16 && offsetof(FmjpegEncodeOne, quality) == 20 &&
                  offsetof(FmjpegEncodeOne, pictureFormat) == 24 && offsetof(FmjpegEncodeOne, word) == 28,
              "ENCODE_ONE record");
#endif
#endif

#endif
