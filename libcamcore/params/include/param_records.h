/* Records that only the parameter layer and the system layer carry. */
#ifndef PARAM_RECORDS_H
#define PARAM_RECORDS_H

#include "settings/layout.h"

/* The image-quality texts, each "%d,..." (an empty text leaves that part
 * of the tuning alone). */
struct ImageQualitySetting {
    char basic[64];    /* brightness, contrast, saturation, sharpness */
    char color[32];    /* red, green, blue */
    char shadding[32]; /* three lens-shading values */
    char gamma[256];   /* 15 gamma points */
};
VLTX_RECORD_SIZE(ImageQualitySetting, 384);
VLTX_RECORD_OFFSET(ImageQualitySetting, color, 64);
VLTX_RECORD_OFFSET(ImageQualitySetting, shadding, 96);
VLTX_RECORD_OFFSET(ImageQualitySetting, gamma, 128);

/* Which of the four texts the front end changed: non-zero means check it. */
struct ImageQualityFlags {
    int32_t basic;
    int32_t color;
    int32_t shadding;
    int32_t gamma;
};
VLTX_RECORD_SIZE(ImageQualityFlags, 16);

/* Digital-output status request: the output, then "high" or "low". */
struct DOStatusSetting {
    int32_t port;
    char status[32];
};
VLTX_RECORD_SIZE(DOStatusSetting, 36);
VLTX_RECORD_OFFSET(DOStatusSetting, status, 4);

/* A configuration file to import, named by the front end. */
struct FileNameRecord {
    char name[64];
};
VLTX_RECORD_SIZE(FileNameRecord, 64);

/* A firmware upgrade request: the image's file name, then four bytes the
 * administration daemon defines. */
struct FirmwareUpgradeRecord {
    char name[64];
    uint8_t rest[4];
};
VLTX_RECORD_SIZE(FirmwareUpgradeRecord, 68);

#endif
