/* Aggregate records filled by rl_getCameraSetting and rl_getDeviceSetting,
 * and the rows of the encoder tables. */
#ifndef VLTX_SETTINGS_AGGREGATES_H
#define VLTX_SETTINGS_AGGREGATES_H

#include "settings/events.h"
#include "settings/media.h"
#include "settings/system.h"

/* Lays out two records that hold whole settings records by value, then the row types of the
   constant encoder tables. Callers pass one aggregate to rl_getCameraSetting or
   rl_getDeviceSetting and read its parts as ordinary members. Member order fixes every offset, so
   a part that is moved or resized shifts all that follow it, and the size and offset lines after
   each struct must agree with the new layout. */
struct CameraSetting { /* every image setting */
    WhiteBalanceSetting whiteBalance;
    ExposureSetting exposure;
    BrightnessSetting brightness;
    ColorSaturationSetting colorSaturation;
    MirrorFlip mirrorFlip;
    SharpnessSetting sharpness;
    ContrastSetting contrast;
    FrequencySetting frequency;
    EffectSetting effect;
    EnvModeSetting envMode;
    IRCutFilterSetting irCutFilter;
    IRLEDSetting irLed;
    VideoOverlaySetting videoOverlay;
    AutoIris autoIris;
    /* Holds the later parts in place: autoIris starts at 252 and takes 8 bytes, so this gap runs
       from 260 to 312, where shutterSpeed begins. */
    uint8_t unused260[52]; /* no part is read into these bytes */
    ShutterSpeedSetting shutterSpeed;
    GainSetting gain;
    LightSensorSetting lightSensor;
    DeNoise deNoise;
    MeteringMode meteringMode;
};
VLTX_RECORD_SIZE(CameraSetting, 344);
VLTX_RECORD_OFFSET(CameraSetting, exposure, 4);
VLTX_RECORD_OFFSET(CameraSetting, effect, 56);
VLTX_RECORD_OFFSET(CameraSetting, videoOverlay, 140);
VLTX_RECORD_OFFSET(CameraSetting, autoIris, 252);
VLTX_RECORD_OFFSET(CameraSetting, shutterSpeed, 312);
VLTX_RECORD_OFFSET(CameraSetting, meteringMode, 340);

/* Its image parts are a subset: exposure, autoIris, shutterSpeed, gain, lightSensor, deNoise and
   meteringMode are found only in CameraSetting. Offsets therefore differ between the two records,
   and neither can be copied over the other as a block. */
struct DeviceSetting { /* most settings in one record */
    DeviceBasicInfo deviceBasicInfo;
    ChannelSetSetting channels;
    WhiteBalanceSetting whiteBalance;
    BrightnessSetting brightness;
    ColorSaturationSetting colorSaturation;
    MirrorFlip mirrorFlip;
    SharpnessSetting sharpness;
    ContrastSetting contrast;
    FrequencySetting frequency;
    EffectSetting effect;
    EnvModeSetting envMode;
    IRCutFilterSetting irCutFilter;
    IRLEDSetting irLed;
    VideoOverlaySetting videoOverlay;
    AudioDeviceSetting audioDevice;
    BasicNetworkSetting basicNetwork;
    UPnPSetting upnp;
    DDNSSetting ddns;
    ETHSetting ethernet;
    WIFISetting wifi;
    IPFilterSetting ipFilter;
    TimeSetting time;
    SyslogSetting syslog;
    UserSetSetting users;
    HTTPSetting http;
    HTTPSSetting https;
    ComplexityPWDSetting complexity;
    MDSetting motionDetection;
    /* By far the largest part: a 4-byte count plus 15 rules of 2056 bytes gives 30844 of the 42104
       bytes. Changing the rule capacity moves samba and everything after it. */
    EventPolicySetting eventPolicy;
    SambaSetting samba;
    AlarmMediaInfo alarmMedia;
    FTPSetting ftp;
    EmailSetting email;
    GPIOSetting gpio;
    Msnbot msnbot;
};
VLTX_RECORD_SIZE(DeviceSetting, 42104);
VLTX_RECORD_OFFSET(DeviceSetting, channels, 956);
VLTX_RECORD_OFFSET(DeviceSetting, whiteBalance, 2280);
VLTX_RECORD_OFFSET(DeviceSetting, mirrorFlip, 2292);
VLTX_RECORD_OFFSET(DeviceSetting, effect, 2312);
VLTX_RECORD_OFFSET(DeviceSetting, videoOverlay, 2396);
VLTX_RECORD_OFFSET(DeviceSetting, audioDevice, 2508);
VLTX_RECORD_OFFSET(DeviceSetting, basicNetwork, 2528);
VLTX_RECORD_OFFSET(DeviceSetting, upnp, 3232);
VLTX_RECORD_OFFSET(DeviceSetting, ddns, 3364);
VLTX_RECORD_OFFSET(DeviceSetting, ethernet, 4540);
VLTX_RECORD_OFFSET(DeviceSetting, wifi, 4544);
VLTX_RECORD_OFFSET(DeviceSetting, ipFilter, 5624);
VLTX_RECORD_OFFSET(DeviceSetting, time, 6792);
VLTX_RECORD_OFFSET(DeviceSetting, syslog, 7028);
VLTX_RECORD_OFFSET(DeviceSetting, users, 7176);
VLTX_RECORD_OFFSET(DeviceSetting, http, 7860);
VLTX_RECORD_OFFSET(DeviceSetting, https, 7868);
VLTX_RECORD_OFFSET(DeviceSetting, complexity, 7876);
VLTX_RECORD_OFFSET(DeviceSetting, motionDetection, 7888);
VLTX_RECORD_OFFSET(DeviceSetting, eventPolicy, 8672);
/* Follows from the rule list: 8672 + 30844 = 39516. */
VLTX_RECORD_OFFSET(DeviceSetting, samba, 39516);
VLTX_RECORD_OFFSET(DeviceSetting, alarmMedia, 39752);
VLTX_RECORD_OFFSET(DeviceSetting, ftp, 39764);
VLTX_RECORD_OFFSET(DeviceSetting, email, 40396);
VLTX_RECORD_OFFSET(DeviceSetting, gpio, 40804);
VLTX_RECORD_OFFSET(DeviceSetting, msnbot, 40900);

/* ---- encoder tables ---------------------------------------------------- */

struct AudioEncoderConfiguration {
    char codec[16];
    int32_t sampleRate; /* Hz */
    int32_t bitRate;    /* bit/s */
    int32_t enabled;    /* 1 in every row */
    /* Fills the row to 92 bytes (16 + 3 * 4 + 64), the stride at which the 8-row table is indexed. */
    uint8_t reserved[64];
};
VLTX_RECORD_SIZE(AudioEncoderConfiguration, 92);

struct VideoEncoderConfiguration {
    char codec[16];
    char aspectRatio[8];
    int32_t group;
    char resolution[16];
    int32_t frameRate;
    int32_t enabled; /* 1 in every row */
    /* Brings the row from 52 to 124 bytes; a new field should take its space from here to keep the
       stride. */
    uint8_t reserved[72];
};
VLTX_RECORD_SIZE(VideoEncoderConfiguration, 124);
/* Codec, aspect ratio and group come first: 16 + 8 + 4 = 28. */
VLTX_RECORD_OFFSET(VideoEncoderConfiguration, resolution, 28);

#endif
