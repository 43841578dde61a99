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
    int32_t interval;           /* a run every interval-th P frame; 0 or less: none */
    int32_t rect[FV_WINDOWS][4];/* first column, first row, column end, row end (ends exclusive) */
    struct {
        int32_t sensitivity;    /* motion energy to reach */
        int32_t unused[2];
        uint32_t area;          /* macroblocks: the percentage divisor; 0 gives 0 % */
        uint32_t threshold;     /* the encoder alarms when the count exceeds it */
    } window[FV_WINDOWS];
    int32_t unused120[19];
};

/* Motion state. */
struct fv_mdinfo {
    int16_t *smoothA;
    int16_t *smoothB;
    uint32_t *energy;           /* non-zero: motion-active */
    uint32_t *intraCount;
    int32_t *intraActive;       /* 3 or 0 */
    uint32_t staticAverage;
    uint32_t staticCount;
    uint32_t background;        /* background SAD */
    int32_t previousBackground;
    uint32_t sadThreshold;
    uint32_t busy;              /* set when few macroblocks are static; never read here */
    uint32_t fieldOrder;
};

extern struct mcfg mcfg;
extern struct fv_mdinfo fv_mdinfo;
/* Global-change flag shared by every MPEG-4 motion state of the process. */
extern int fv_sad_mask;

#define FV_MB_INFO_SIZE 24
#define FV_MB_TYPE      2       /* int16: 0 inter, 3 intra */
#define FV_MB_B         16      /* int16 */
#define FV_MB_A         18      /* int16 */
#define FV_MB_SAD       20      /* uint32 */
#define FV_OUTSIDE_SENSITIVITY 4096
#define FV_GLOBAL_CHANGE 300    /* background SAD change beyond which runs are blanked */

int fv_motion_info_init(int columns, int rows, struct fv_mdinfo *md);
int fv_motion_info_end(struct fv_mdinfo *md);
int fv_motion_detection(const uint8_t *mbInfo, const struct mcfg *cfg, uint32_t *counts, int columns, int rows,
                        struct fv_mdinfo *md);
int fv_do_noise_filtering(uint32_t *map, int columns, int rows);
int fv_do_IMB_filtering(int32_t *map, int columns, int rows);
int fv_get_proposed_parameter(const struct mcfg *cfg);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(struct mcfg) == 196 && offsetof(struct mcfg, interval) == 8 && offsetof(struct mcfg, rect) == 12 &&
              offsetof(struct mcfg, window) == 60 && offsetof(struct mcfg, window[1].area) == 92 &&
              offsetof(struct mcfg, window[2].threshold) == 116, "mcfg is 196 bytes");
#if UINTPTR_MAX == 0xFFFFFFFFu
static_assert(sizeof(struct fv_mdinfo) == 48 && offsetof(struct fv_mdinfo, staticAverage) == 20,
              "fv_mdinfo is 48 bytes");
#endif
#endif

#endif
