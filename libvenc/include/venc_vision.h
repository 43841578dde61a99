/* libvenc's analytics glue: starting the analytics engine the vision
 * settings ask for, drawing the engines' latest results into the frame, and
 * copying them for the producer.
 *
 * The engines (motiondetect, counter) publish their results in System V
 * shared-memory records with fixed keys, laid out below in 32-bit words.
 * libvenc attaches them for one call at a time and never creates them.  A
 * record counts as missing (-1) when it does not exist, cannot be attached,
 * is owned by a user other than ours or root, or is too small for its
 * header; counts in a record are clamped to the copies' arrays and to the
 * segment's size.  The new-data count is the only handshake: the engine
 * raises it, the overlay and the reader each take one unit.
 */
#ifndef VENC_VISION_H
#define VENC_VISION_H

#include <stdint.h>

#include "venc.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VISION_KEY_MD 0x12345   /* motiondetect: motion rectangles */
#define VISION_KEY_FZ 0x12346   /* motiondetect: forbidden zones */
#define VISION_KEY_PARA 0x12347 /* one word shared with the engines */
#define VISION_KEY_PC 0x12500   /* counter: people counting */

#define VISION_MAX_RECTS 256
#define VISION_MAX_ZONES 10
#define VISION_ZONE_POINT_BYTES 880

/* The producer's view of the analytics (caller-owned). */
typedef struct VisionInform {
    int32_t Mode; /* 0 motion and zones, 1 people counting */
    int32_t ICExist;
    int32_t VisionEnabled;
    int32_t motionNew;    /* the last motion record had rectangles */
    int32_t zoneNew;      /* the last zone record's alarm mask was above 0 */
    int32_t countChanged; /* In + Out changed with the last counting record */
    int32_t motionCount;
    int32_t zoneAlarmMask;
    int32_t in;
    int32_t out;
    int32_t lastInOut;
    int32_t ruleMD, ruleFZ, rulePC;   /* an enabled rule exists for IVAMD, IVAFZ, IVAPC */
    int32_t snapshotMDPC, snapshotFZ; /* the rules' snapshot actions */
    int32_t saveMDPC, saveFZ;         /* the rules' save-stream actions */
} VisionInform;

/* ---- the engines' records ---- */
typedef struct VisionRect {
    int32_t x0, y0, x1, y1;
} VisionRect;

typedef struct ShareMemory_MD {
    int32_t newData;
    int32_t count;
    int32_t state; /* above 1: the whole picture is in alarm */
    int32_t sourceWidth, sourceHeight;
    int32_t reserved[11];
    VisionRect rect[VISION_MAX_RECTS];
} ShareMemory_MD;

typedef struct ShareMemory_FZ {
    int32_t newData;
    int32_t zoneCount;
    int32_t n; /* points per zone; each zone holds n + 1 */
    int32_t drawSwitch;
    int32_t alarmMask;
    int32_t sourceWidth, sourceHeight;
    int32_t highlightMask;
    int32_t reserved[2];
    int32_t used[VISION_MAX_ZONES];
    /* from byte 80: zone z's n + 1 points (int32 x, y) at 80 + z * (n + 1) * 8 */
} ShareMemory_FZ;

typedef struct ShareMemory_PC {
    int32_t newData;
    int32_t count;
    int32_t line1, line2; /* counting lines, source rows */
    int32_t in, out, total;
    int32_t word; /* copied for the producer */
    int32_t linesFlag, rectsFlag;
    int32_t reserved0;
    int32_t inRow, reserved1, outRow, reserved2, totalRow;
    int32_t reserved3[2];
    int32_t sourceWidth, sourceHeight;
    int32_t reserved4[44];
    VisionRect rect[VISION_MAX_RECTS];
} ShareMemory_PC;

/* ---- the readers' copies ---- */
typedef struct VisionMDCopy {
    int32_t count;
    int32_t state;
    VisionRect rect[VISION_MAX_RECTS];
} VisionMDCopy;

typedef struct VisionFZCopy {
    int32_t zoneCount;
    int32_t n;
    int32_t drawSwitch;
    int32_t alarmMask;
    int32_t highlightMask;
    int32_t used[VISION_MAX_ZONES];
    int32_t points[VISION_ZONE_POINT_BYTES / 4];
} VisionFZCopy;

typedef struct VisionPCCopy {
    int32_t count;
    int32_t line1, line2;
    int32_t in, out;
    int32_t word;
    int32_t linesFlag, rectsFlag;
    VisionRect rect[VISION_MAX_RECTS];
} VisionPCCopy;

struct EventPolicySetting;

extern VisionMDCopy MDi;
extern VisionFZCopy FZi;
extern VisionPCCopy PCi;
extern int MDInform, FZInform, PCInform; /* 1 new data copied, 0 none, -1 no record */
extern struct EventPolicySetting eventSetting;
extern char cmd[128];            /* the engine's command line */
extern struct IVAFrame IVAFrame; /* the current frame's planes */

/* Loads the vision mode, starts its engine (unless the creator of the
   engine's record is alive), then UpdateVisionInform.  The engine runs
   detached from an argument vector (no shell), found on the PATH. */
int VisionIVAInit(int channel, int width, int height, VisionInform *vi);
/* Reloads the event policy and sets (never clears) the rule flags. */
int UpdateVisionInform(VisionInform *vi);
/* Per frame, before encoding: draws the mode's records into the tiled frame
   and reads them into the copies and the record. */
int VisionIVAAnalytic(int width, int height, const CaptureFrame *planes, VisionInform *vi);

/* Overlays: -1 when the record is missing, else 0 (Draw_PC: 1 when it drew). */
int Draw_MD(int width, int height, struct IVAFrame frame);
int Draw_FZ(int width, int height, struct IVAFrame frame);
int Draw_PC(int width, int height, struct IVAFrame frame);

/* Readers: 1 after copying new data, 0 when there was none, -1 when the
   record is missing.  Rectangle outputs hold VISION_MAX_RECTS, zone points
   VISION_ZONE_POINT_BYTES. */
int ReadShareMemory_MD(int32_t *count, int32_t *state, VisionRect *rects);
int ReadShareMemory_FZ(int32_t *zoneCount, int32_t *n, int32_t *drawSwitch, int32_t *alarmMask, int32_t *highlightMask,
                       int32_t *used, int32_t *points);
int ReadShareMemory_PC(int32_t *count, int32_t *line1, int32_t *line2, int32_t *in, int32_t *out, int32_t *word,
                       int32_t *linesFlag, int32_t *rectsFlag, VisionRect *rects);

int WriteShareMemory_PARA(int value); /* 0, or -1 when the record is missing */
int ReadShareMemory_PARA(void);       /* the value, or -1 when the record is missing */

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
static_assert(sizeof(VisionInform) == 72, "VisionInform is 72 bytes");
static_assert(sizeof(ShareMemory_MD) == 64 + 256 * 16, "rectangles from byte 64");
static_assert(sizeof(ShareMemory_FZ) == 80, "zone points from byte 80");
static_assert(__builtin_offsetof(ShareMemory_FZ, used) == 40, "used-point counts at 40");
static_assert(__builtin_offsetof(ShareMemory_PC, inRow) == 44, "text rows at 44, 52, 60");
static_assert(__builtin_offsetof(ShareMemory_PC, totalRow) == 60, "text rows at 44, 52, 60");
static_assert(__builtin_offsetof(ShareMemory_PC, sourceWidth) == 72, "source size at 72");
static_assert(sizeof(ShareMemory_PC) == 256 + 256 * 16, "rectangles from byte 256");
static_assert(sizeof(VisionMDCopy) == 4104, "MDi is 4104 bytes");
static_assert(sizeof(VisionFZCopy) == 940, "FZi is 940 bytes");
static_assert(sizeof(VisionPCCopy) == 4128, "PCi is 4128 bytes");
#endif

#endif
