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

#include "mono_time.h" /* mono_gettimeofday: provided by libvenc's host */

#ifdef __cplusplus
extern "C" {
#endif

/* ---- frame pacing ---- */
typedef struct FrameRateControl {
    int32_t intervalSec;
    int32_t intervalUsec;
    struct timeval next; /* release time of the frame being paced */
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
    int32_t grabType;     /* 0: the grab-type request is not sent */
    int32_t needSequence; /* always sent */
    int32_t pending;      /* 0 or less: the pending-buffer request is not sent */
} V4L1Params;

typedef struct V4L1Device V4L1Device; /* opaque */

typedef struct CaptureFrame {
    uint8_t *y;
    uint8_t *u;
    uint8_t *v;
    struct timeval time; /* capture time, monotonic clock */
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
#define H264ENC_DATA_BOUND(width, height) ((((width) + 15) / 16) * (((height) + 15) / 16) * 400 + 1024)

/* ---- H.264 producer client ---- */
typedef struct ProducerHandle ProducerHandle;

ProducerHandle *h264Video_open(int channel, int width, int height, int fps, int rateControl, unsigned bitrate,
                               int quality, int gop);
int h264Video_start_capture(ProducerHandle *h);
int h264Video_stop_capture(ProducerHandle *h);
int h264Video_update(ProducerHandle *h);
int h264Video_get_sps(ProducerHandle *h, void *dst, int capacity, int *length);
int h264Video_get_pps(ProducerHandle *h, void *dst, int capacity, int *length);
int h264Video_get_frame(ProducerHandle *h, void *dst, int capacity, int *length, int *frameType, struct timeval *time);
int h264Video_close(ProducerHandle *h);

/* ---- MPEG-4 and MJPEG producer clients ---- */
ProducerHandle *mpeg4Video_open(int channel, int width, int height, int fps, int rateControl, unsigned bitrate,
                                int quality, int gop, int t);
int mpeg4Video_start_capture(ProducerHandle *h);
int mpeg4Video_stop_capture(ProducerHandle *h);
int mpeg4Video_update(ProducerHandle *h);
int mpeg4Video_get_frame(ProducerHandle *h, void *dst, int capacity, int *length, int *frameType, struct timeval *time);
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
int mjpegVideo_get_frame(ProducerHandle *h, void *dst, int capacity, int *length, int *frameType, struct timeval *time);
int mjpegVideo_close(ProducerHandle *h);

/* ---- pid files, snapshot files, time base, bit rate ---- */
void create_pid_file(int channel);
void snapshot_file_write(const void *jpeg, int length, int unused, char *path);
void snapshot_file_write_for_cgi(const void *jpeg, int length, char *path);
void get_framerate(float fps, int *units, int *scale);
int get_new_bitrate_by_channel(int channel, int *kbps);

/* ---- on-screen text and drawing ---- */
/* The 8x16 font: 16 bytes per glyph, one byte per row from the top, the most
   significant bit leftmost.  Marks: 0 blank, then + - * / = _ , . : ; ( ) # $ % ! ? */
extern const uint8_t f8x16d[160];    /* 0-9 */
extern const uint8_t f8x16a_u[416];  /* A-Z */
extern const uint8_t f8x16a_l[416];  /* a-z */
extern const uint8_t f8x16mark[288]; /* the 18 marks */

#define VENC_FONT_UPPER 1
#define VENC_FONT_LOWER 2
#define VENC_FONT_DIGIT 3
#define VENC_FONT_MARK 4

/* The glyph of a character: its table (VENC_FONT_*) and index there.  Any
   character outside the font, space and bytes above 127 included, is mark 0
   (blank). */
void checkchar(int character, int *table, int *index);

/* Text into a packed 4:2:2 frame of 720-pixel lines (a word per U-Y-V-Y pixel
   pair, the colour word's layout: U bits 0-7, Y 8-15, V 16-23, Y 24-31).
   Each font pixel becomes 2x2 frame pixels; the pen moves 20 pixels on before
   each character.  With a shadow offset above 0 the text is drawn first in
   black (0x10801080) that far down and right.  Pixels outside columns 0-719
   and above line 0 are dropped; the caller keeps y + 32 inside the frame
   (the call is not told its height).  Returns 0. */
int textout(uint32_t *frame, int x, int y, const char *text, uint32_t colour, int shadowOffset);

/* The planes of a macroblock-tiled 4:2:0 frame: each 16x16 luma block's 256
   bytes together, and one chroma plane of 128-byte blocks, 8 rows of 8 U
   then 8 V bytes.  The drawing reads y and uv. */
struct IVAFrame {
    uint8_t *y;
    uint8_t *uv;
    uint8_t *v;
    uint32_t reserved;
};

/* One pixel; points outside the frame (or beyond its whole macroblocks) are
   dropped.  The frame's width and height are in pixels. */
void DrawPoint(struct IVAFrame frame, int x, int y, int width, int height, uint8_t Y, uint8_t U, uint8_t V);
/* Text with a font pixel per frame pixel, pen +10 before each character; the
   shadow (offset above 0) in Y 16, U 128, V 128; the text's Y from bits
   24-31 of the colour word, U 0-7, V 16-23. */
void TextOut(int x, int y, int width, int height, const char *text, uint32_t colour, int shadowOffset,
             struct IVAFrame frame);
/* The outline from (x0, y0) to (x1, y1), corners included, in Y 120 U 0 V 0. */
void DrawRect(struct IVAFrame frame, int x0, int y0, int x1, int y1, int width, int height);
/* A line with both end points, stepped in single precision along its longer axis. */
void DrawLine(struct IVAFrame frame, int x0, int y0, int x1, int y1, int width, int height, uint8_t Y, uint8_t U,
              uint8_t V);

#ifdef __cplusplus
}
#endif

#endif
