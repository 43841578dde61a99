/* Motion detection on the H.264 encoder's macroblock information: the
 * configuration, the state and the result, each also exported as an object
 * of the same name for the producer's use.  Maps hold one byte per
 * macroblock, columns x rows, row-major.  The sizes (120, 52 and 16 bytes)
 * are the camera's, with its 32-bit pointers.
 */
#ifndef VENC_MOTION_H
#define VENC_MOTION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Window fields: field f of window w is window[f][w]. */
enum {
    MD_WIN_FIRST_COLUMN = 0,
    MD_WIN_FIRST_ROW = 1,
    MD_WIN_COLUMN_END = 2, /* exclusive */
    MD_WIN_ROW_END = 3,    /* exclusive */
    MD_WIN_UNUSED = 4,
    MD_WIN_AREA = 5,      /* macroblocks: the encoder's percentage divisor */
    MD_WIN_THRESHOLD = 6, /* the encoder alarms when the count exceeds it */
    MD_WIN_FIELDS = 7,
    MD_WINDOWS = 3
};

struct md_cfg {
    int32_t fieldOrder;       /* information in field order: top rows, then bottom rows */
    int32_t brightnessCheck;  /* background-brightness rules on */
    int32_t brightnessOffset; /* added to the background to form the darkness threshold */
    uint8_t *auxMap;          /* kept for the records' users; not read here */
    uint8_t *sensitivityMap;  /* motion energy each macroblock must exceed */
    uint8_t intraPersistence; /* runs a macroblock must stay intra before it counts */
    uint8_t brightnessLimit;  /* background change that blanks two runs */
    uint8_t reserved[6];
    int32_t enable;   /* encoder: motion runs on */
    int32_t interval; /* encoder: a run every interval-th P frame */
    int32_t window[MD_WIN_FIELDS][MD_WINDOWS];
};

struct favc_md {
    int32_t columns, rows;
    int8_t *smoothX1, *smoothY1, *smoothX2, *smoothY2;
    uint8_t *motionActive;
    uint8_t *intraCount; /* consecutive intra runs, wrapping at 256 */
    uint8_t *intraActive;
    uint32_t background; /* learned background luminance */
    int32_t previousBackground;
    uint32_t darkness; /* background + offset */
    int32_t skip;      /* the run after a brightness jump is blanked too */
};

struct md_res {
    uint32_t count[MD_WINDOWS]; /* active macroblocks per window */
    uint8_t *map;               /* kept for the records' users; not written here */
};

/* Bytes of macroblock information per macroblock, and the two words read. */
#define MD_MB_INFO_SIZE 64
#define MD_MB_WORD_A 40 /* vector 1, luminance low byte, type */
#define MD_MB_WORD_B 44 /* vector 2, luminance high byte */

extern struct md_cfg md_cfg;
extern struct favc_md favc_md;
extern struct md_res md_res;

/* Sets up the maps (all cleared) and the configuration's defaults; 0, or 1
   when a map could not be allocated (release with favc_motion_info_end). */
int favc_motion_info_init(struct md_cfg *cfg, struct md_res *res, struct favc_md *md, int columns, int rows);
int favc_motion_info_end(struct md_cfg *cfg, struct md_res *res, struct favc_md *md);
/* One run over the macroblock information; the counts land in res. */
int favc_motion_detection(const uint8_t *mbInfo, const struct md_cfg *cfg, struct md_res *res, struct favc_md *md);
/* Clears every set cell without a set neighbour among its eight. */
int favc_do_noise_filtering(uint8_t *map, int columns, int rows);
/* Clears the border, and every interior cell outside a fully set 2x2 square
   (in place, row by row: upper and left neighbours are already filtered). */
int favc_do_IMB_filtering(uint8_t *map, int columns, int rows);

#ifdef __cplusplus
}
#endif

#if UINTPTR_MAX == 0xFFFFFFFFu && defined(__cplusplus)
#include <cstddef>
static_assert(sizeof(struct md_cfg) == 120 && sizeof(struct favc_md) == 52 && sizeof(struct md_res) == 16,
              "motion records are 120, 52 and 16 bytes");
static_assert(offsetof(struct md_cfg, sensitivityMap) == 16 && offsetof(struct md_cfg, intraPersistence) == 20 &&
                  offsetof(struct md_cfg, enable) == 28 && offsetof(struct md_cfg, window) == 36 &&
                  offsetof(struct favc_md, background) == 36,
              "motion record offsets");
#endif

#endif
