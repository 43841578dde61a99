/* Repository accessors: the typed face of the settings store.
 *
 * Every call runs in the caller's process and reads or writes the NVRAM
 * store through the record and list-action engines.  A getter zeroes the
 * caller's record and loads it; a plain setter writes every plain field of
 * the record (never a list).  Results (result_codes.h): RC_OK, RC_FAILURE
 * for a repository the store does not know (a getter's record is then all
 * zero), RC_SCHEMA_ERROR for a schema fault; list actions add
 * RC_REPOSITORY_ERROR, RC_NO_MAPID, RC_NAME_EXISTS, RC_NOT_FOUND and
 * RC_LIST_FULL.
 *
 * The lists below declare the accessors once; libcamcore defines them from
 * the same lists. */
#ifndef VLTX_SETTINGS_ACCESSORS_H
#define VLTX_SETTINGS_ACCESSORS_H

#include "settings/records.h"

/* Plain getter and setter pairs: X(record type, repository, setter, getter). */
#define RL_PLAIN_ACCESSORS(X)                                                                         \
    X(HTTPSetting, "HTTPSetting", rl_setHTTP, rl_getHTTP)                                             \
    X(HTTPSSetting, "HTTPSSetting", rl_setHTTPS, rl_getHTTPS)                                         \
    X(ComplexityPWDSetting, "ComplexityPWDSetting", rl_setComplexitySetting, rl_getComplexitySetting) \
    X(AudioDeviceSetting, "AudioDeviceSetting", rl_setAudioDevice, rl_getAudioDevice)                 \
    X(AudioMuteStateSetting, "AudioMuteStateSetting", rl_setAudioMuteState, rl_getAudioMuteState)     \
    X(AudioVolumeSetting, "AudioVolumeSetting", rl_setAudioVolume, rl_getAudioVolume)                 \
    X(AudioTriggerSetting, "AudioTriggerSetting", rl_set_audio_trigger, rl_get_audio_trigger)         \
    X(AudioDetection, "AudioDetection", rl_set_AudioDetection, rl_get_AudioDetection)                 \
    X(WhiteBalanceSetting, "WhiteBalanceSetting", rl_setWhiteBalance, rl_getWhiteBalance)             \
    X(BrightnessSetting, "BrightnessSetting", rl_setBrightness, rl_getBrightness)                     \
    X(ColorSaturationSetting, "ColorSaturationSetting", rl_setColorSaturation, rl_getColorSaturation) \
    X(MirrorFlip, "MirrorFlip", rl_setMirrorFlip, rl_getMirrorFlip)                                   \
    X(SharpnessSetting, "SharpnessSetting", rl_setSharpness, rl_getSharpness)                         \
    X(ContrastSetting, "ContrastSetting", rl_setContrast, rl_getContrast)                             \
    X(FrequencySetting, "FrequencySetting", rl_setFrequency, rl_getFrequency)                         \
    X(EffectSetting, "EffectSetting", rl_setEffect, rl_getEffect)                                     \
    X(EnvModeSetting, "EnvModeSetting", rl_setEnvMode, rl_getEnvMode)                                 \
    X(IRCutFilterSetting, "IRCutFilterSetting", rl_setIRCutFilter, rl_getIRCutFilter)                 \
    X(IRLEDSetting, "IRLEDSetting", rl_setIRLED, rl_getIRLED)                                         \
    X(ExposureSetting, "ExposureSetting", rl_setExp, rl_getExp)                                       \
    X(AutoIris, "AutoIris", rl_setAutoIris, rl_getAutoIris)                                           \
    X(VideoOverlaySetting, "VideoOverlaySetting", rl_setVideoOverlay, rl_getVideoOverlay)             \
    X(ShutterSpeedSetting, "ShutterSpeedSetting", rl_setShutterSpeed, rl_getShutterSpeed)             \
    X(GainSetting, "GainSetting", rl_setGain, rl_getGain)                                             \
    X(LightSensorSetting, "LightSensorSetting", rl_setlightSensor, rl_getlightSensor)                 \
    X(DeNoise, "DeNoise", rl_setDeNoise, rl_getDeNoise)                                               \
    X(MeteringMode, "MeteringMode", rl_setMeteringMode, rl_getMeteringMode)                           \
    X(BasicNetworkSetting, "BasicNetworkSetting", rl_setBasicNetwork, rl_getBasicNetwork)             \
    X(UPnPSetting, "UPnPSetting", rl_setUPnP, rl_getUPnP)                                             \
    X(QosSetting, "QosSetting", rl_setQos, rl_getQos)                                                 \
    X(DDNSSetting, "DDNSSetting", rl_setDDNS, rl_getDDNS)                                             \
    X(ETHSetting, "ETHSetting", rl_setEthernetSetting, rl_getEthernetSetting)                         \
    X(RTSPSetting, "RTSPSetting", rl_setRtsp, rl_getRtsp)                                             \
    X(VideoRecord, "VideoRecord", rl_setVideoRecord, rl_getVideoRecord)                               \
    X(RtmpInform, "RtmpInform", rl_setRtmpInformSetting, rl_getRtmpInformSetting)                     \
    X(SyslogSetting, "SyslogSetting", rl_setSyslogSetting, rl_getSyslogSetting)                       \
    X(TimeSetting, "TimeSetting", rl_setTimeSetting, rl_getTimeSetting)                               \
    X(DeviceBasicInfo, "DeviceBasicInfo", rl_setdevicebasicinfo, rl_getdevicebasicinfo)               \
    X(LEDSetting, "LEDSetting", rl_setLEDSetting, rl_getLEDSetting)                                   \
    X(OperationSetting, "OperationSetting", rl_setOperationSetting, rl_getOperationSetting)           \
    X(VisionMD, "VisionMD", rl_setVisionMDSetting, rl_getVisionMDSetting)                             \
    X(VisionMode, "VisionMode", rl_setVisionMode, rl_getVisionMode)                                   \
    X(VisionPC, "VisionPC", rl_setVisionPCSetting, rl_getVisionPCSetting)                             \
    X(AlarmMediaInfo, "AlarmMediaInfo", rl_setAlarmMediaInfo, rl_getAlarmMediaInfo)                   \
    X(SambaSetting, "Samba", rl_setSambaSetting, rl_getSambaSetting)                                  \
    X(EventHttpSetting, "EventHttp", rl_setEventHttpSetting, rl_getEventHttpSetting)                  \
    X(MDPolicySetting, "MDPolicySetting", rl_setMDPolicySetting, rl_getMDPolicySetting)               \
    X(PIRSensor, "PIRSensor", rl_setPirsensorSetting, rl_getPirsensorSetting)                         \
    X(LightCTL, "LightCTL", rl_setWhiteLedCTL, rl_getWhiteLedCTL)                                     \
    X(LiveViewLight, "LiveViewLight", rl_setLiveViewWLEDSetting, rl_getLiveViewWLEDSetting)           \
    X(DiscoveryonInternetSetting, "DiscoveryonInternetSetting", rl_setDiscovery, rl_getDiscovery)     \
    X(IEEE_802_1xSetting, "IEEE_802_1xSetting", rl_setIEEE_802_1X, rl_getIEEE_802_1X)

/* Getters of records whose lists are written by list actions:
 * X(record type, repository, getter). */
#define RL_LIST_GETTERS(X)                                                      \
    X(UserSetSetting, "UserSetSetting", rl_getUsers)                            \
    X(ChannelSetSetting, "ChannelSetSetting", rl_getChannels)                   \
    X(InboundSetting, "InboundSetting", rl_getInboundChannels)                  \
    X(ScheduleSetSetting, "ScheduleSetSetting", rl_getSchedules)                \
    X(ModuleInfo, "ModuleInfo", rl_getModuleinfo)                               \
    X(MDSetting, "MD", rl_getMotionDetections)                                  \
    X(VisionFZ, "VisionFZ", rl_getVisionFZSetting)                              \
    X(Light, "Light", rl_getsWhiteLEDSetting)                                   \
    X(IPFilterSetting, "IPFilterSetting", rl_getIPFilter)                       \
    X(WIFISetting, "WIFISetting", rl_getWIFI)                                   \
    X(EventPolicySetting, "Event", rl_getEventPolicySetting)                    \
    X(EmailSetting, "EmailSetting", rl_getEmailSetting)                         \
    X(FTPSetting, "FTPSetting", rl_getFTPSetting)                               \
    X(ConsumerEventSetting, "ConsumerEventSetting", rl_getConsumerEventSetting) \
    X(GPIOSetting, "GPIOSetting", rl_getGPIOSetting)                            \
    X(Msnbot, "Msnbot", rl_getMsnbot)

/* List-action methods: X(method, what it takes: one element or the whole
 * record).  Each runs one action (0 whole save, 2 add, 3 update, 4 delete,
 * 8 reset) with the method's fixed capacity and identifying fields. */
#define RL_LIST_METHODS(X)                                \
    X(rl_ActionMethodUser, UserSetting)                   \
    X(rl_ActionMethodChannel, ChannelSetting)             \
    X(rl_ActionMethodChannels, ChannelSetSetting)         \
    X(rl_ActionMethodInboundChannels, InboundSetting)     \
    X(rl_ActionMethodSchedule, ScheduleSetting)           \
    X(rl_ActionMethodMD, MDEntry)                         \
    X(rl_ActionMethodMD1, MDEntry)                        \
    X(rl_ActionMethodMD2, MDEntry)                        \
    X(rl_ActionMethodEventRule, EventRuleSetting)         \
    X(rl_ActionMethodWhiteLED, LightEntry)                \
    X(rl_ActionMethodIPFilter, IPFilterSetting)           \
    X(rl_ActionMethodWIFI, WIFISetting)                   \
    X(rl_ActionMethodEmail, EmailSetting)                 \
    X(rl_ActionMethodFTP, FTPSetting)                     \
    X(rl_ActionMethodConsumerEvent, ConsumerEventSetting) \
    X(rl_ActionMethodEventPolicy, EventPolicySetting)     \
    X(rl_ActionMethodGPIOSetting, GPIOSetting)            \
    X(rl_ActionMethodMsnbot, Msnbot)

/* Callers of the methods with a fixed action: X(function, method, type, action). */
#define RL_LIST_CALLS(X)                                                                 \
    X(rl_addUser, rl_ActionMethodUser, UserSetting, 2)                                   \
    X(rl_updateUser, rl_ActionMethodUser, UserSetting, 3)                                \
    X(rl_deleteUser, rl_ActionMethodUser, UserSetting, 4)                                \
    X(rl_addChannel, rl_ActionMethodChannel, ChannelSetting, 2)                          \
    X(rl_updateChannel, rl_ActionMethodChannel, ChannelSetting, 3)                       \
    X(rl_deleteChannel, rl_ActionMethodChannel, ChannelSetting, 4)                       \
    X(rl_addInboundChannels, rl_ActionMethodInboundChannels, InboundSetting, 2)          \
    X(rl_updateInboundChannels, rl_ActionMethodInboundChannels, InboundSetting, 3)       \
    X(rl_deleteInboundChannels, rl_ActionMethodInboundChannels, InboundSetting, 4)       \
    X(rl_clearInboundChannels, rl_ActionMethodInboundChannels, InboundSetting, 8)        \
    X(rl_addSchedule, rl_ActionMethodSchedule, ScheduleSetting, 2)                       \
    X(rl_updateSchedule, rl_ActionMethodSchedule, ScheduleSetting, 3)                    \
    X(rl_deleteSchedule, rl_ActionMethodSchedule, ScheduleSetting, 4)                    \
    X(rl_addEventRuleSetting, rl_ActionMethodEventRule, EventRuleSetting, 2)             \
    X(rl_updateEventRuleSetting, rl_ActionMethodEventRule, EventRuleSetting, 3)          \
    X(rl_removeEventRuleSetting, rl_ActionMethodEventRule, EventRuleSetting, 4)          \
    X(rl_setWhiteLEDSetting, rl_ActionMethodWhiteLED, LightEntry, 0)                     \
    X(rl_addWhiteLEDSetting, rl_ActionMethodWhiteLED, LightEntry, 2)                     \
    X(rl_updateWhiteLEDSetting, rl_ActionMethodWhiteLED, LightEntry, 3)                  \
    X(rl_deleteWhiteLEDSetting, rl_ActionMethodWhiteLED, LightEntry, 4)                  \
    X(rl_setIPFilter, rl_ActionMethodIPFilter, IPFilterSetting, 0)                       \
    X(rl_setWIFI, rl_ActionMethodWIFI, WIFISetting, 0)                                   \
    X(rl_setEmailSetting, rl_ActionMethodEmail, EmailSetting, 0)                         \
    X(rl_setFTPSetting, rl_ActionMethodFTP, FTPSetting, 0)                               \
    X(rl_setConsumerEventSetting, rl_ActionMethodConsumerEvent, ConsumerEventSetting, 0) \
    X(rl_setGPIOSetting, rl_ActionMethodGPIOSetting, GPIOSetting, 0)                     \
    X(rl_setMsnbot, rl_ActionMethodMsnbot, Msnbot, 0)                                    \
    X(rl_setEventPolicySetting, rl_ActionMethodEventPolicy, EventPolicySetting, 0)

extern "C" {

#define RL_DECLARE_PLAIN(T, repo, set, get) \
    int set(T *record);                     \
    int get(T *record);
RL_PLAIN_ACCESSORS(RL_DECLARE_PLAIN)
#undef RL_DECLARE_PLAIN
#define RL_DECLARE_GETTER(T, repo, get) int get(T *record);
RL_LIST_GETTERS(RL_DECLARE_GETTER)
#undef RL_DECLARE_GETTER
#define RL_DECLARE_METHOD(method, T) int method(T *incoming, int action);
RL_LIST_METHODS(RL_DECLARE_METHOD)
#undef RL_DECLARE_METHOD
#define RL_DECLARE_CALL(fn, method, T, action) int fn(T *incoming);
RL_LIST_CALLS(RL_DECLARE_CALL)
#undef RL_DECLARE_CALL

/* ---- special accessors --------------------------------------------------- */

/* Stores one motion-detection entry: the stored entry of the same channel is
 * deleted, the given one added by its regions, and slot 0 and the count are
 * then written directly, so the store describes exactly this entry.  Returns
 * the add's result; nothing is written directly when the add was refused. */
int rl_setMotionDetection(MDEntry *entry);

/* Replaces all forbidden zones: reset, then add every region with a non-zero
 * Index.  Returns the add's result. */
int rl_setVisionFZSetting(VisionFZ *record);

/* Update of every channel; the caller's record is left as it was passed. */
int rl_updateChannels(ChannelSetSetting *record);

/* Empties the inbound list and stores `channel` as its only entry.  0. */
int rl_setInboundChannel(InboundChannel *channel);

/* One-entry lookups keyed by the caller's record: its index, channelIndex,
 * token or name selects the stored entry copied into it.  The record stays
 * as it was when none matches. */
int rl_getChannel(ChannelSetting *channel);         /* last match wins; 0 */
int rl_getMotionDetection(MDEntry *entry);          /* first match; 0 */
int rl_getEventRuleSetting(EventRuleSetting *rule); /* last match wins; 0 */
int rl_getSchedule(ScheduleSetting *schedule);      /* the load's result */
int rl_getWhiteLEDSetting(LightEntry *light);       /* 0 */

/* Saves HTTPSetting and HTTPSSetting; the first non-zero result of the two. */
int rl_setAllHTTP(AllHTTPSetting *both);

/* The stored "ModuleInfo.preAlarmEnabled" as a number (0 when unset). */
int rl_getPreAlarmEnabled(void);

/* One key's stored number, read as atoi reads it: 0 when the key is missing,
 * empty or not a number.  The one reader of numeric single keys. */
int rl_getStoredInt(const char *key);

/* Kept for callers; they do nothing. */
int rl_addRegion(void *region);
int rl_deleteRegion(void *region);
int rl_updateRegion(void *region);
int rl_ActionMethodDay(void *record, int action);
int rl_upgradeFirmware(const char *file);
int rl_reboot(void);
int rl_importConfigFile(const char *file); /* prints a notice; 0 */
int rl_exportConfigFile(const char *file); /* prints a notice; 0 */

/* ---- aggregates ------------------------------------------------------------ */

int rl_getCameraSetting(CameraSetting *all);
int rl_getDeviceSetting(DeviceSetting *all);

/* ---- commit request ---------------------------------------------------------- */

/* Asks the NVRAM daemon to commit the store: posts "wait_commit" (11 bytes,
 * no NUL) with command 0x4002 on the repository queue family, without
 * waiting.  The post's result. */
int RL_Nvram_Commit(void);

/* ---- encoder tables ------------------------------------------------------------ */

extern const AudioEncoderConfiguration audioEncoderConfigurationList[8];
extern const VideoEncoderConfiguration videoEncoderConfigurationList[42];
extern const char VGAList[6][16];

/* Gives the built-in audio encoder table and its row count, 0.  When
 * /data/audioEncoder.txt exists the built-in table does not apply: *table
 * becomes NULL, *count 0, and the result is 1. */
int getaudioEncoderInfo(const AudioEncoderConfiguration **table, int *count);

} /* extern "C" */

#endif
