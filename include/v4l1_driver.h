/* Requests and records of the camera's V4L1 capture driver, including the
 * driver's private requests.
 *
 * The request numbers are the driver's literal values.  They are never
 * computed from the native structs: on a 64-bit host the window record holds
 * a 64-bit pointer and _IOW() would give another number.  The records are in
 * the native layout (the driver reads them in the caller's ABI); the sizes
 * asserted are the camera's (32-bit ARM).
 */
#ifndef V4L1_DRIVER_H
#define V4L1_DRIVER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VIDIOCGCAP 0x803C7601u       /* read struct video_capability */
#define VIDIOCGMBUF 0x80887614u      /* read struct video_mbuf */
#define VIDIOCSWIN 0x4020760Au       /* write struct video_window */
#define VIDIOCMCAPTURE 0x40107613u   /* write struct video_mmap */
#define VIDIOCSYNC 0x40047612u       /* write int frame index */
#define FTMCP_VIDIOSGRABTYPE 0x5679u /* write int grab type (driver private) */
#define FCAP_IOC_SNEEDSEQ 0x5678u    /* write int need-sequence value (driver private) */
#define FCAP_IOSPENDNUM 0x40046611u  /* write int pending-buffer count (driver private) */

#define VID_TYPE_CAPTURE 1

#define VIDEO_PALETTE_RGB24 4
#define VIDEO_PALETTE_YUV422 7
#define VIDEO_PALETTE_YUV420 10
#define VIDEO_PALETTE_YUV422P 13
#define VIDEO_PALETTE_YUV420P 15

#define VIDEO_MAX_FRAME 32

struct video_capability {
    char name[32];
    int32_t type;
    int32_t channels;
    int32_t audios;
    int32_t maxwidth;
    int32_t maxheight;
    int32_t minwidth;
    int32_t minheight;
};

struct video_mbuf {
    int32_t size;
    int32_t frames;
    int32_t offsets[VIDEO_MAX_FRAME];
};

struct video_clip;

struct video_window {
    uint32_t x, y;
    uint32_t width, height;
    uint32_t chromakey;
    uint32_t flags;
    struct video_clip *clips;
    int32_t clipcount;
};

struct video_mmap {
    uint32_t frame;
    int32_t height;
    int32_t width;
    uint32_t format;
};

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(video_capability) == 60, "video_capability is 60 bytes");
static_assert(sizeof(video_mbuf) == 136, "video_mbuf is 136 bytes");
static_assert(sizeof(video_mmap) == 16, "video_mmap is 16 bytes");
static_assert(sizeof(void *) != 4 || sizeof(video_window) == 32, "video_window is 32 bytes on the camera");
#endif

#endif
