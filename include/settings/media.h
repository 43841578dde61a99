/* Settings records of the video channels, image tuning, analytics, audio,
 * motion detection and the digital inputs and outputs.
 *
 * Integers are 32-bit little-endian; char fields are NUL-terminated text
 * padded with zeros.  Member names are the NVRAM key components.  libvenc
 * reads ChannelSetSetting and VisionMode as laid out here. */
#ifndef VLTX_SETTINGS_MEDIA_H
#define VLTX_SETTINGS_MEDIA_H

#include "settings/layout.h"

/* ---- video channels -------------------------------------------------- */

struct StreamTransport { /* multicast target of one stream */
    int32_t multicastEnabled;
    char multicastAddress[16];
    int32_t multicastPort;
    int32_t ttl;
};
VLTX_RECORD_SIZE(StreamTransport, 28);

struct VideoFormat {
    int32_t sourceDevice;
    char codecType[16];
    char codecSubType[16];
    int32_t constantBitrate;
    int32_t bitrateInKbps;
    int32_t resolutionWidth;
    int32_t resolutionHeight;
    int32_t quality;
    int32_t frameRate;
    int32_t gop;
    int32_t customQt;
};
/* Both texts are a multiple of four bytes wide, so the integers behind them stay aligned and the
   compiler inserts no padding: 4 + 16 + 16 + 8 * 4 = 68. A codec text of 17 bytes would bring in
   padding and shift the fields after it. */
VLTX_RECORD_SIZE(VideoFormat, 68);

struct AudioFormat {
    int32_t sourceDevice;
    char codecType[16];
    char codecSubType[16];
    int32_t numberOfChannel;
    int32_t sampleRate;
    int32_t frameIntervalMS;
    int32_t sampleSizeBit;
};
VLTX_RECORD_SIZE(AudioFormat, 52);

struct MetaFormat {
    int32_t mdAlarmEnabled;
};

struct VideoStream {
    /* The three stream structs repeat the order enabled, format, transport, but their formats
       differ in width. The transport therefore starts at byte 72 of a VideoStream, 56 of an
       AudioStream and 8 of a MetaStream, and code for one kind cannot be pointed at another. */
    int32_t enabled;
    VideoFormat format;
    StreamTransport transport;
};
struct AudioStream {
    int32_t enabled;
    AudioFormat format;
    StreamTransport transport;
};
struct MetaStream {
    int32_t enabled;
    MetaFormat format;
    StreamTransport transport;
};

struct ChannelSetting { /* one channel */
    int32_t enabled;
    int32_t index;
    char token[16];
    char name[16];
    int32_t transportType;
    VideoStream video;
    AudioStream audio;
    MetaStream meta;
};
VLTX_RECORD_SIZE(ChannelSetting, 264);
/* The size check alone would still pass if two fields of equal width changed places, so these
   lines pin fields inside the nested structs too. For example, video starts at 44, its format 4
   bytes later at 48, and bitrateInKbps 40 bytes into that, at 88. */
VLTX_RECORD_OFFSET(ChannelSetting, video, 44);
VLTX_RECORD_OFFSET(ChannelSetting, video.format.codecType, 52);
VLTX_RECORD_OFFSET(ChannelSetting, video.format.bitrateInKbps, 88);
VLTX_RECORD_OFFSET(ChannelSetting, video.format.resolutionWidth, 92);
VLTX_RECORD_OFFSET(ChannelSetting, video.format.frameRate, 104);
VLTX_RECORD_OFFSET(ChannelSetting, video.format.gop, 108);
VLTX_RECORD_OFFSET(ChannelSetting, video.transport, 116);
VLTX_RECORD_OFFSET(ChannelSetting, audio, 144);
VLTX_RECORD_OFFSET(ChannelSetting, audio.format.codecType, 152);
VLTX_RECORD_OFFSET(ChannelSetting, audio.transport, 200);
VLTX_RECORD_OFFSET(ChannelSetting, meta, 228);
VLTX_RECORD_OFFSET(ChannelSetting, meta.transport.ttl, 260);

struct ChannelList {
    int32_t size;
    /* The array is part of the record at full length, whatever size holds, so a copy of the record
       carries five channels. Channel i starts at 4 + i * 264: the last one, i = 4, runs from 1060
       to 1324. */
    ChannelSetting channels[5];
};

struct ChannelSetSetting {
    ChannelList channelList;
};
VLTX_RECORD_SIZE(ChannelSetSetting, 1324);

struct OsdPalette {
    int32_t y;
    int32_t Cb;
    int32_t Cr;
};
struct OsdWindow {
    int32_t XPos;
    int32_t YPos;
    int32_t transparent;
};

struct VideoOverlaySetting {
    int32_t useTimestamp;
    /* The text takes bytes 4 to 55, which leaves room for 51 characters and the NUL and puts
       useImage on the aligned offset 56. */
    char displayString[52];
    int32_t useImage;
    int32_t useText;
    OsdPalette osdPalette1;
    OsdPalette osdPalette2;
    OsdWindow osdWindow1;
    OsdWindow osdWindow2;
};
VLTX_RECORD_SIZE(VideoOverlaySetting, 112);
VLTX_RECORD_OFFSET(VideoOverlaySetting, osdPalette1, 64);
VLTX_RECORD_OFFSET(VideoOverlaySetting, osdWindow2, 100);

/* ---- image tuning ----------------------------------------------------- */

struct WhiteBalanceSetting {
    int32_t mode;
};
struct LevelSetting {
    int32_t level;
};
/* These aliases name one and the same C++ type. Functions cannot be overloaded on them, the
   compiler accepts a contrast record where a brightness record is meant, and a field added to
   LevelSetting would grow all five. */
typedef LevelSetting BrightnessSetting;
typedef LevelSetting ContrastSetting;
typedef LevelSetting SharpnessSetting;
typedef LevelSetting ColorSaturationSetting;
typedef LevelSetting DeNoise;
struct FrequencySetting {
    int32_t freq;
};
struct EnvModeSetting {
    int32_t envMode;
};
struct MeteringMode {
    int32_t mode;
};
VLTX_RECORD_SIZE(WhiteBalanceSetting, 4);
VLTX_RECORD_SIZE(LevelSetting, 4);
VLTX_RECORD_SIZE(FrequencySetting, 4);
VLTX_RECORD_SIZE(EnvModeSetting, 4);
VLTX_RECORD_SIZE(MeteringMode, 4);

struct MirrorFlip {
    int32_t mirrorEnabled;
    int32_t flipEnabled;
};
VLTX_RECORD_SIZE(MirrorFlip, 8);

struct TimeWindow { /* hour and minute bounds of a daily period */
    int32_t beginHour;
    int32_t beginMin;
    int32_t endHour;
    int32_t endMin;
};

struct EffectScene {
    int32_t daytimeOption;
    int32_t nightOption;
    /* TimeWindow is embedded here and in IRCutFilterSetting, so a change to it alters both
       records, and IRLEDSetting through its alias. Here it adds 16 bytes to the two options, which
       makes the scene 24 bytes and EffectSetting 32. */
    TimeWindow daytime;
};

struct EffectSetting {
    int32_t effectMode;
    int32_t colorMode;
    EffectScene scene;
};
VLTX_RECORD_SIZE(EffectSetting, 32);

struct IRCutFilterSetting { /* IRLEDSetting has the same layout */
    int32_t mode;
    int32_t thresholdLevel;
    TimeWindow schedule;
};
VLTX_RECORD_SIZE(IRCutFilterSetting, 24);
typedef IRCutFilterSetting IRLEDSetting;

struct ModeLevel {
    int32_t mode;
    int32_t level;
};
typedef ModeLevel GainSetting;
VLTX_RECORD_SIZE(ModeLevel, 8);

struct ShutterSpeedGroup {
    int32_t enabled;
    int32_t level;
};

struct ExposureSetting {
    int32_t mode;
    /* ShutterSpeedGroup has the same two words as ShutterSpeedSetting but is a separate type, so
       neither can be assigned to the other. It lies at offset 4, gain follows at 12 and
       AELockEnabled at 20. */
    ShutterSpeedGroup ShutterSpeed;
    ModeLevel gain;
    int32_t AELockEnabled;
};
VLTX_RECORD_SIZE(ExposureSetting, 24);

/* Only level has a key: the enabled word is never stored. */
struct ShutterSpeedSetting {
    int32_t enabled;
    int32_t level;
};
VLTX_RECORD_SIZE(ShutterSpeedSetting, 8);

struct AutoIris {
    int32_t enabled;
    int32_t openlevel;
};
VLTX_RECORD_SIZE(AutoIris, 8);

/* Only thresholdLevel has a key. */
struct LightSensorSetting {
    int32_t thresholdLevel;
    /* This filler is named after its offset and keeps the record at 8 bytes. Dropping it would
       shorten the record to 4 and stop the build at the size check. */
    uint8_t unmapped4[4];
};
VLTX_RECORD_SIZE(LightSensorSetting, 8);

struct LEDSetting {
    int32_t level;
    int32_t off;
};
VLTX_RECORD_SIZE(LEDSetting, 8);

/* ---- analytics -------------------------------------------------------- */

struct VisionMode {
    int32_t Mode;
    int32_t ICExist;
    int32_t VisionEnabled;
};
VLTX_RECORD_SIZE(VisionMode, 12);

struct VisionMD {
    int32_t Enabled;
    int32_t DrawFlag;
    int32_t FrameWidth;
    int32_t FrameHeight;
    int32_t UpdateFrame;
    int32_t EffWidth;
    int32_t EffHeight;
    int32_t SenseMode;
    /* The six texts are separate members rather than an array because member names serve as keys.
       They fill bytes 32 to 223, 32 bytes each, so NIRSense lands on 224. */
    char SensePara1[32];
    char SensePara2[32];
    char SensePara3[32];
    char SensePara4[32];
    char SensePara5[32];
    char SensePara6[32];
    int32_t NIRSense;
    int32_t NIRAreaRatio;
};
VLTX_RECORD_SIZE(VisionMD, 232);
VLTX_RECORD_OFFSET(VisionMD, NIRSense, 224);

struct VisionFZRegion { /* one forbidden zone; points as texts */
    int32_t Index;
    int32_t Point;
    char RegionX[64];
    char RegionY[64];
};
VLTX_RECORD_SIZE(VisionFZRegion, 136);

struct VisionFZRegionList {
    int32_t size;
    /* Ten zones are always present in the record. Zone i starts at 12 + i * 136 within VisionFZ,
       after Enabled, DrawFlag and size; zone 2 is therefore at 284. */
    VisionFZRegion Region[10];
};

struct VisionFZ {
    int32_t Enabled;
    int32_t DrawFlag;
    VisionFZRegionList RegionList;
};
VLTX_RECORD_SIZE(VisionFZ, 1372);

struct VisionPC { /* people counting */
    int32_t Enabled;
    int32_t DrawFlag;
    int32_t SendFlag;
    int32_t ShowScanLine;
    int32_t ShowTrackResult;
    int32_t FrameWidth;
    int32_t FrameHeight;
    int32_t UpLine;
    int32_t DownLine;
    int32_t ObjWidth;
    int32_t ObjHeight;
    int32_t HeadMinWH;
    int32_t HeadMaxWH;
    int32_t UVThresh;
    int32_t YThresh;
    int32_t SearchRange;
    int32_t RemoveRatioW;
    int32_t RemoveRatioH;
    int32_t BinaryMap;
};
/* The record is nineteen 32-bit words in a row. This check notices a field added or removed, but
   not two that trade places, so the order has to be kept by hand. */
VLTX_RECORD_SIZE(VisionPC, 76);

/* ---- audio -------------------------------------------------------------- */

/* AudioVolumeSetting and AudioMuteStateSetting share this layout, but only
 * level (volume) or muted (mute state) is stored for them. */
struct AudioDeviceSetting {
    int32_t muted;
    int32_t level;
    int32_t mediaType;
    int32_t voiceSource;
    int32_t echo;
};
VLTX_RECORD_SIZE(AudioDeviceSetting, 20);
/* Both aliases are the same type as AudioDeviceSetting, so the compiler cannot tell a volume
   record from a mute record. Code that handles one has to know from elsewhere which field is
   meaningful. */
typedef AudioDeviceSetting AudioVolumeSetting;
typedef AudioDeviceSetting AudioMuteStateSetting;

struct AudioTriggerSetting {
    char name[64];
};
VLTX_RECORD_SIZE(AudioTriggerSetting, 64);

struct AudioDetection {
    int32_t enabled;
    int32_t sensitivity;
};
VLTX_RECORD_SIZE(AudioDetection, 8);

/* ---- motion detection ------------------------------------------------- */

struct MDRegionEntry {
    int32_t enabled;
    int32_t sensitivity;
    int32_t threshold;
    int32_t x;
    int32_t y;
    int32_t x1;
    int32_t y1;
};
VLTX_RECORD_SIZE(MDRegionEntry, 28);

struct MDRegionList {
    int32_t size;
    MDRegionEntry regionEntry[5];
};

struct MDEntry { /* motion detection of one channel */
    int32_t enabled;
    int32_t channelIndex;
    int32_t detectionInterval;
    /* Regions are nested inside each channel's entry. In an MDSetting, region 2 of entry 1 is
       found at 4 + 156 for the entry, + 12 for this list, + 4 for its size, + 2 * 28 for the
       regions before it, which gives 232. */
    MDRegionList MDRList;
};
VLTX_RECORD_SIZE(MDEntry, 156);

struct MDEntryList {
    /* The array below carries the name of its element type, because the name is also the key. The
       leading :: makes the type come from the global scope; without it the name would change its
       meaning within the struct, which C++ does not allow. The GPIO lists do the same. */
    int32_t size;
    ::MDEntry MDEntry[5];
};

/* Repository "MD".  "MD1" has the same layout; only the first three
 * fields of its entries have keys. */
struct MDSetting {
    MDEntryList MDList;
};
VLTX_RECORD_SIZE(MDSetting, 784);
typedef MDSetting MD1Setting;

/* ---- digital inputs and outputs -------------------------------------- */

struct DIEntry {
    int32_t port;
    int32_t status;
    int32_t triggerType;
    int32_t resetIntervalAfterTriggered;
    int32_t enabled;
};
VLTX_RECORD_SIZE(DIEntry, 20);

struct DOEntry {
    int32_t port;
    int32_t status;
    int32_t triggerType;
    int32_t actionType;
    int32_t time;
    int32_t enabled;
};
VLTX_RECORD_SIZE(DOEntry, 24);

struct GPIOInputList {
    int32_t size;
    ::DIEntry DIEntry[2];
};
struct GPIOOutputList {
    int32_t size;
    ::DOEntry DOEntry[2];
};

struct GPIOSetting {
    GPIOInputList DIList;
    GPIOOutputList DOList;
};
VLTX_RECORD_SIZE(GPIOSetting, 96);
/* The input list takes 4 + 2 * 20 = 44 bytes, so a third input would push the outputs back by 20.
   This check and the size check would both stop the build. */
VLTX_RECORD_OFFSET(GPIOSetting, DOList, 44);

#endif
