/* libvenc: the video library loaded by the stream server and the producer
 * programs.  Plain C interface; the caller owns the records it passes, the
 * library owns the objects its *_open calls return.
 *
 * The segment wrapper (shm_open and friends) is declared apart, in
 * venc_shm.h, because its name clashes with POSIX shm_open.
 */
#ifndef VENC_H
#define VENC_H

#include <stdint.h>
#include <sys/time.h>

#include "mono_time.h"   /* mono_gettimeofday: provided by libvenc's host */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- frame pacing ---- */
typedef struct FrameRateControl {
    int32_t intervalSec;
    int32_t intervalUsec;
    struct timeval next;    /* release time of the frame being paced */
} FrameRateControl;

int FrameRateControlInit(FrameRateControl *frc, int fps);
int FrameRateControl_start(FrameRateControl *frc);
int FrameRateControl_wait_before_next_frame(FrameRateControl *frc);
int FrameRateControl_stop(FrameRateControl *frc);

/* ---- V4L1 capture ---- */
typedef struct V4L1Params {
    int32_t width;
    int32_t height;
    int32_t palette;
    int32_t grabType;       /* 0: the grab-type request is not sent */
    int32_t needSequence;   /* always sent */
    int32_t pending;        /* 0 or less: the pending-buffer request is not sent */
} V4L1Params;

typedef struct V4L1Device V4L1Device;   /* opaque */

typedef struct CaptureFrame {
    uint8_t *y;
    uint8_t *u;
    uint8_t *v;
    struct timeval time;    /* capture time, monotonic clock */
} CaptureFrame;

V4L1Device *v4l1_open(const char *device, const V4L1Params *params);
V4L1Device *v4l1_open_channel(int channel, const V4L1Params *params);
int v4l1_grab_frame(V4L1Device *dev, CaptureFrame *frame);
int v4l1_close(V4L1Device *dev);
int v4l1_scale_resolution(int a, int b, int c, int d);

/* ---- H.264 encoder output ---- */
/* The driver writes whole frames and is told no capacity: an output data
   area of this many bytes holds any frame the H.264 encoder can produce for
   a picture (each macroblock's coding is bounded by 400 bytes, plus
   headers). */
#define H264ENC_DATA_BOUND(width, height) \
    ((((width) + 15) / 16) * (((height) + 15) / 16) * 400 + 1024)

/* ---- H.264 producer client ---- */
typedef struct ProducerHandle ProducerHandle;

ProducerHandle *h264Video_open(int channel, int width, int height, int fps, int rateControl,
                               unsigned bitrate, int quality, int gop);
int h264Video_start_capture(ProducerHandle *h);
int h264Video_stop_capture(ProducerHandle *h);
int h264Video_update(ProducerHandle *h);
int h264Video_get_sps(ProducerHandle *h, void *dst, int capacity, int *length);
int h264Video_get_pps(ProducerHandle *h, void *dst, int capacity, int *length);
int h264Video_get_frame(ProducerHandle *h, void *dst, int capacity, int *length, int *frameType,
                        struct timeval *time);
int h264Video_close(ProducerHandle *h);

/* ---- MPEG-4 and MJPEG producer clients ---- */
ProducerHandle *mpeg4Video_open(int channel, int width, int height, int fps, int rateControl, unsigned bitrate,
                                int quality, int gop, int t);
int mpeg4Video_start_capture(ProducerHandle *h);
int mpeg4Video_stop_capture(ProducerHandle *h);
int mpeg4Video_update(ProducerHandle *h);
int mpeg4Video_get_frame(ProducerHandle *h, void *dst, int capacity, int *length, int *frameType,
                         struct timeval *time);
int mpeg4Video_close(ProducerHandle *h);

ProducerHandle *mjpegVideo_open(int channel, int width, int height, int fps, int quality);
int mjpegVideo_start_capture(ProducerHandle *h);
int mjpegVideo_stop_capture(ProducerHandle *h);
int mjpegVideo_update(ProducerHandle *h);
int mjpegVideo_get_width(ProducerHandle *h);
int mjpegVideo_get_height(ProducerHandle *h);
int mjpegVideo_get_type(ProducerHandle *h);
int mjpegVideo_get_qFactor(ProducerHandle *h);
int mjpegVideo_get_quantization_tables(ProducerHandle *h, uint8_t *precision, uint16_t *length, uint8_t *dst);
int mjpegVideo_get_frame(ProducerHandle *h, void *dst, int capacity, int *length, int *frameType,
                         struct timeval *time);
int mjpegVideo_close(ProducerHandle *h);

/* ---- pid files, snapshot files, time base, bit rate ---- */
void create_pid_file(int channel);
void snapshot_file_write(const void *jpeg, int length, int unused, char *path);
void snapshot_file_write_for_cgi(const void *jpeg, int length, char *path);
void get_framerate(float fps, int *units, int *scale);
int get_new_bitrate_by_channel(int channel, int *kbps);

#ifdef __cplusplus
}
#endif

#endif
