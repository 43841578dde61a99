/* The parameter layer: the calls through which the web front end reads and
 * changes settings.
 *
 * A setter runs its check (param_checks.h) and returns the check's code
 * when it fails; setters with a change test then compare the record with
 * the stored one and answer without sending when nothing changed (0 for the
 * image settings, RC_UNCHANGED 15 for channels and motion detection);
 * otherwise they make exactly one system-layer call and return its result
 * (the daemon's code, or RC_MSGQ_ERROR 5 when the queue exchange failed).
 * Getters return the system-layer getter's result.  The session and flags
 * arguments are passed on or accepted unread.  Calls for features the
 * model lacks answer RC_NOT_SUPPORTED (12) without doing anything.
 */
#ifndef PARAM_LAYER_H
#define PARAM_LAYER_H

#include "param_records.h"
#include "result_codes.h"
#include "settings/records.h"

/* Getters: X(function, system-layer function, its form, record type).
 * Form SR passes (session, record), R the record alone. */
#define PL_GETTERS(X)                                                                    \
    X(pl_getUsers, sysl_getUsers, SR, UserSetSetting)                                    \
    X(pl_getHTTP, sysl_getHTTP, SR, HTTPSetting)                                         \
    X(pl_getHTTPS, sysl_getHTTPS, SR, HTTPSSetting)                                      \
    X(pl_getComplexitySetting, sysl_getComplexitySetting, SR, ComplexityPWDSetting)      \
    X(pl_getAudioDevice, sysl_getAudioDevice, SR, AudioDeviceSetting)                    \
    X(pl_getAudioMuteState, sysl_getAudioMuteState, SR, AudioMuteStateSetting)           \
    X(pl_getAudioVolume, sysl_getAudioVolume, SR, AudioVolumeSetting)                    \
    X(pl_get_AudioDetection, sysl_get_AudioDetection, R, AudioDetection)                 \
    X(pl_getWhiteBalance, sysl_getWhiteBalance, SR, WhiteBalanceSetting)                 \
    X(pl_getBrightness, sysl_getBrightness, SR, BrightnessSetting)                       \
    X(pl_getColorSaturation, sysl_getColorSaturation, SR, ColorSaturationSetting)        \
    X(pl_getMirrorFlip, sysl_getMirrorFlip, SR, MirrorFlip)                              \
    X(pl_getSharpness, sysl_getSharpness, SR, SharpnessSetting)                          \
    X(pl_getContrast, sysl_getContrast, SR, ContrastSetting)                             \
    X(pl_getFrequency, sysl_getFrequency, SR, FrequencySetting)                          \
    X(pl_getEffect, sysl_getEffect, SR, EffectSetting)                                   \
    X(pl_getEnvMode, sysl_getEnvMode, SR, EnvModeSetting)                                \
    X(pl_getIRCutFilter, sysl_getIRCutFilter, SR, IRCutFilterSetting)                    \
    X(pl_getIRLED, sysl_getIRLED, SR, IRLEDSetting)                                      \
    X(pl_getExp, sysl_getExp, SR, ExposureSetting)                                       \
    X(pl_getAutoIris, sysl_getAutoIris, SR, AutoIris)                                    \
    X(pl_getVideoOverlay, sysl_getVideoOverlay, SR, VideoOverlaySetting)                 \
    X(pl_getShutterSpeed, sysl_getShutterSpeed, R, ShutterSpeedSetting)                  \
    X(pl_getGain, sysl_getGain, R, GainSetting)                                          \
    X(pl_getlightSensor, sysl_getlightSensor, R, LightSensorSetting)                     \
    X(pl_getDeNoise, sysl_getDeNoiseSetting, R, DeNoise)                                 \
    X(pl_getMeteringMode, sysl_getMeteringModeSetting, R, MeteringMode)                  \
    X(pl_getBasicNetwork, sysl_getBasicNetwork, SR, BasicNetworkSetting)                 \
    X(pl_getBr0BasicNetwork, sysl_getBr0BasicNetwork, SR, BasicNetworkSetting)           \
    X(pl_getUPnP, sysl_getUPnP, SR, UPnPSetting)                                         \
    X(pl_getQos, sysl_getQos, SR, QosSetting)                                            \
    X(pl_getDDNS, sysl_getDDNS, SR, DDNSSetting)                                         \
    X(pl_getEthernetSetting, sysl_getEthernetSetting, SR, ETHSetting)                    \
    X(pl_getIPFilter, sysl_getIPFilter, SR, IPFilterSetting)                             \
    X(pl_get3GRSSIStatus, sysl_get3GRSSIStatus, SR, BasicNetworkSetting)                 \
    X(pl_getChannels, sysl_getChannels, SR, ChannelSetSetting)                           \
    X(pl_getChannel, sysl_getChannel, SR, ChannelSetting)                                \
    X(pl_getRtsp, sysl_getRtsp, SR, RTSPSetting)                                         \
    X(pl_getSessionID, sysl_getSessionID, SR, void)                                      \
    X(pl_getInboundChannelSetting, sysl_getInboundChannelSetting, SR, InboundChannel)    \
    X(pl_getInboundChannels, sysl_getInboundChannels, SR, InboundSetting)                \
    X(pl_getVideoRecord, sysl_getVideoRecord, R, VideoRecord)                            \
    X(pl_getRtmpInform, sysl_getRtmpInform, R, RtmpInform)                               \
    X(pl_getSyslogSetting, sysl_getSyslogSetting, SR, SyslogSetting)                     \
    X(pl_getDeviceInfo, sysl_getDeviceInfo, SR, DeviceBasicInfo)                         \
    X(pl_getTimeSetting, sysl_getTimeSetting, SR, TimeSetting)                           \
    X(pl_getOperationSetting, sysl_getOperationSetting, R, OperationSetting)             \
    X(pl_getWIFI, sysl_getWIFI, SR, WIFISetting)                                         \
    X(pl_getMotionDetection, sysl_getMotionDetection, R, MDEntry)                        \
    X(pl_getMotionDetections, sysl_getMotionDetections, R, MDSetting)                    \
    X(pl_getFZ, sysl_getFZ, R, VisionFZ)                                                 \
    X(pl_getMD, sysl_getMD, R, VisionMD)                                                 \
    X(pl_getVisionMode, sysl_getVisionMode, R, VisionMode)                               \
    X(pl_getViPC, sysl_getViPC, R, VisionPC)                                             \
    X(pl_getEventPolicySetting, sysl_getEventPolicySetting, R, EventPolicySetting)       \
    X(pl_getEmailSetting, sysl_getEmailSetting, R, EmailSetting)                         \
    X(pl_getFTPSetting, sysl_getFTPSetting, R, FTPSetting)                               \
    X(pl_getAlarmMediaInfo, sysl_getAlarmMediaInfo, R, AlarmMediaInfo)                   \
    X(pl_getSambaSetting, sysl_getSambaSetting, R, SambaSetting)                         \
    X(pl_getEventHttpSetting, sysl_getEventHttpSetting, R, EventHttpSetting)             \
    X(pl_getConsumerEventSetting, sysl_getConsumerEventSetting, R, ConsumerEventSetting) \
    X(pl_getGPIOSetting, sysl_getGPIOSetting, SR, GPIOSetting)                           \
    X(pl_getGPIOStatus, sysl_getGPIOStatus, SR, GPIOSetting)                             \
    X(pl_getMsnbot, sysl_getMsnbot, SR, Msnbot)                                          \
    X(pl_getDiscovery, sysl_getDiscovery, SR, DiscoveryonInternetSetting)                \
    X(pl_getIEEE_802_1X, sysl_getIEEE_802_1X, SR, IEEE_802_1xSetting)                    \
    X(pl_getLEDSetting, sysl_getwhiteLED, R, LEDSetting)

/* Setters without a check, taking (session, record, flags):
 * X(function, system-layer function, its form, record type). */
#define PL_PLAIN_SETTERS(X)                                                              \
    X(pl_setHTTP, sysl_setHTTP, SR, HTTPSetting)                                         \
    X(pl_Shutdown_Process, sysl_Shutdown_Process, SR, void)                              \
    X(pl_set_AudioDetection, sysl_set_AudioDetection, R, AudioDetection)                 \
    X(pl_setIRLED, sysl_setIRLED, SR, IRLEDSetting)                                      \
    X(pl_setExp, sysl_setExp, SR, ExposureSetting)                                       \
    X(pl_setWIFI, sysl_setWIFI, SR, WIFISetting)                                         \
    X(pl_setWPSBtn, sysl_setWPSBtn, SR, WIFISetting)                                     \
    X(pl_setConsumerEventSetting, sysl_setConsumerEventSetting, R, ConsumerEventSetting) \
    X(pl_setDiscovery, sysl_setDiscovery, SR, DiscoveryonInternetSetting)                \
    X(pl_setIEEE_802_1X, sysl_setIEEE_802_1X, SR, IEEE_802_1xSetting)                    \
    X(pl_resetToVGADefault, sysl_resetToVGA, SR, void)                                   \
    X(pl_reboot, sysl_Reboot, SR, void)

/* Setters without a check that take the record alone:
 * X(function, system-layer function, record type). */
#define PL_RECORD_SETTERS(X)                                                    \
    X(pl_setOperationSetting, sysl_setOperationSetting, OperationSetting)       \
    X(pl_setFZ, sysl_setFZ, VisionFZ)                                           \
    X(pl_setMD, sysl_setMD, VisionMD)                                           \
    X(pl_setVisionMode, sysl_setVisionMode, VisionMode)                         \
    X(pl_setViPC, sysl_setViPC, VisionPC)                                       \
    X(pl_addEventSubscription, sysl_addEventSubscription, EventHttpSetting)     \
    X(pl_renewEventSubscription, sysl_renewEventSubscription, EventHttpSetting) \
    X(pl_cancelEventSubscription, sysl_cancelEventSubscription, EventHttpSetting)

/* Setters with a check, taking (session, record, flags):
 * X(function, check, system-layer function, its form, record type). */
#define PL_CHECKED_SETTERS(X)                                                                                   \
    X(pl_addUser, pl_addUser_check, sysl_addUser, SR, UserSetting)                                              \
    X(pl_deleteUser, pl_deleteUser_check, sysl_deleteUser, SR, UserSetting)                                     \
    X(pl_updateUser, pl_updateUser_check, sysl_updateUser, SR, UserSetting)                                     \
    X(pl_setHTTPS, pl_HTTPS_check, sysl_setHTTPS, SR, HTTPSSetting)                                             \
    X(pl_resetToDefault, pl_resetToDefault_check, sysl_resetToDefault, SR, void)                                \
    X(pl_importFile, pl_importFile_check, sysl_importConfigFile, SR, FileNameRecord)                            \
    X(pl_upgradeFirmware, pl_upgradeFirmware_check, sysl_upgradeFirmware, SR, FirmwareUpgradeRecord)            \
    X(pl_setComplexitySetting, pl_ComplexitySetting_check, sysl_setComplexitySetting, SR, ComplexityPWDSetting) \
    X(pl_setAudioDevice, pl_AudioDevice_check, sysl_setAudioDevice, SR, AudioDeviceSetting)                     \
    X(pl_setAudioMuteState, pl_AudioMuteState_check, sysl_setAudioMuteState, SR, AudioMuteStateSetting)         \
    X(pl_setAudioVolume, pl_AudioVolume_check, sysl_setAudioVolume, SR, AudioVolumeSetting)                     \
    X(pl_setIRCutFilter, pl_IRCutFilter_check, sysl_setIRCutFilter, SR, IRCutFilterSetting)                     \
    X(pl_setBasicNetwork, pl_BasicNetwork_check, sysl_setBasicNetwork, SR, BasicNetworkSetting)                 \
    X(pl_setUPnP, pl_UPnP_check, sysl_setUPnP, SR, UPnPSetting)                                                 \
    X(pl_setQos, pl_Qos_check, sysl_setQos, SR, QosSetting)                                                     \
    X(pl_setDDNS, pl_DDNS_check, sysl_setDDNS, SR, DDNSSetting)                                                 \
    X(pl_setEthernetSetting, pl_EthernetSetting_check, sysl_setEthernetSetting, SR, ETHSetting)                 \
    X(pl_setIPFilter, pl_IPFilter_check, sysl_setIPFilter, SR, IPFilterSetting)                                 \
    X(pl_addChannel, pl_addChannel_check, sysl_addChannel, SR, ChannelSetting)                                  \
    X(pl_deleteChannel, pl_deleteChannel_check, sysl_deleteChannel, SR, ChannelSetting)                         \
    X(pl_setRtsp, pl_setRtsp_check, sysl_setRtsp, SR, RTSPSetting)                                              \
    X(pl_setInboundChannelSetting, pl_setInboundChannelSetting_check, sysl_setInboundChannelSetting, SR,        \
      InboundChannel)                                                                                           \
    X(pl_setSyslogSetting, pl_SyslogSetting_check, sysl_setSyslogSetting, SR, SyslogSetting)                    \
    X(pl_setTimeSetting, pl_TimeSetting_check, sysl_setTimeSetting, SR, TimeSetting)                            \
    X(pl_setGPIOSetting, pl_GPIOSetting_check, sysl_setGPIOSetting, SR, GPIOSetting)                            \
    X(pl_setMsnbot, pl_Msnbot_check, sysl_setMsnbot, SR, Msnbot)

/* Setters with a check that take the record first, (record, session,
 * flags), and send the record alone:
 * X(function, check, system-layer function, record type). */
#define PL_RECORD_FIRST_SETTERS(X)                                                                     \
    X(pl_setShutterSpeed, pl_setShutterSpeed_check, sysl_setShutterSpeed, ShutterSpeedSetting)         \
    X(pl_setGain, pl_setGain_check, sysl_setGain, GainSetting)                                         \
    X(pl_setlightSensor, pl_lightSensor_check, sysl_setlightSensor, LightSensorSetting)                \
    X(pl_setDeNoise, pl_DeNoise_check, sysl_setDeNoiseSetting, DeNoise)                                \
    X(pl_setMeteringMode, pl_MeteringMode_check, sysl_setMeteringModeSetting, MeteringMode)            \
    X(pl_setVideoRecord, pl_setVideoRecord_check, sysl_setVideoRecord, VideoRecord)                    \
    X(pl_setRtmpInform, pl_setRtmpInform_check, sysl_setRtmpInform, RtmpInform)                        \
    X(pl_setLEDSetting, pl_LEDSetting_check, sysl_setwhiteLED, LEDSetting)                             \
    X(pl_setEventPolicySetting, pl_EventPolicySetting, sysl_setEventPolicySetting, EventPolicySetting) \
    X(pl_setEmailSetting, pl_EmailSetting_check, sysl_setEmailSetting, EmailSetting)                   \
    X(pl_setFTPSetting, pl_FTPSetting_check, sysl_setFTPSetting, FTPSetting)                           \
    X(pl_setAlarmMediaInfo, pl_AlarmMediaInfo_check, sysl_setAlarmMediaInfo, AlarmMediaInfo)           \
    X(pl_setSambaSetting, pl_Samba_check, sysl_setSambaSetting, SambaSetting)                          \
    X(pl_setEventHttpSetting, pl_EventHttp_check, sysl_setEventHttpSetting, EventHttpSetting)          \
    X(pl_setDOStatus, pl_setDOStatus_check, sysl_setDOStatus, DOStatusSetting)

/* Image setters with a change test, taking (session, record, flags): an
 * unchanged value answers 0 without sending.
 * X(function, check or NONE, change test, system-layer function, record type). */
#define PL_IMAGE_SETTERS(X)                                                                                      \
    X(pl_setWhiteBalance, pl_WhiteBalance_check, pl_cmp_WhiteBalance, sysl_setWhiteBalance, WhiteBalanceSetting) \
    X(pl_setBrightness, pl_Brightness_check, pl_cmp_Brightness, sysl_setBrightness, BrightnessSetting)           \
    X(pl_setColorSaturation, pl_ColorSaturation_check, pl_cmp_ColorSaturation, sysl_setColorSaturation,          \
      ColorSaturationSetting)                                                                                    \
    X(pl_setMirrorFlip, pl_MirrorFlip_check, pl_cmp_MirrorFlip, sysl_setMirrorFlip, MirrorFlip)                  \
    X(pl_setSharpness, pl_Sharpness_check, pl_cmp_Sharpness, sysl_setSharpness, SharpnessSetting)                \
    X(pl_setContrast, pl_Contrast_check, pl_cmp_Contrast, sysl_setContrast, ContrastSetting)                     \
    X(pl_setFrequency, pl_Frequency_check, pl_cmp_Frequency, sysl_setFrequency, FrequencySetting)                \
    X(pl_setEffect, pl_Effect_check, pl_cmp_Effect, sysl_setEffect, EffectSetting)                               \
    X(pl_setEnvMode, pl_EnvMode_check, pl_cmp_EnvMode, sysl_setEnvMode, EnvModeSetting)                          \
    X(pl_setAutoIris, NONE, pl_cmp_AutoIris, sysl_setAutoIris, AutoIris)

/* Change tests: 1 when a compared field of the record differs from the
 * stored one (a store without the record compares against zeros), else 0.
 * X(change test, record type). */
#define PL_CHANGE_TESTS(X)                            \
    X(pl_cmp_WhiteBalance, WhiteBalanceSetting)       \
    X(pl_cmp_Brightness, BrightnessSetting)           \
    X(pl_cmp_ColorSaturation, ColorSaturationSetting) \
    X(pl_cmp_MirrorFlip, MirrorFlip)                  \
    X(pl_cmp_Sharpness, SharpnessSetting)             \
    X(pl_cmp_Contrast, ContrastSetting)               \
    X(pl_cmp_Frequency, FrequencySetting)             \
    X(pl_cmp_Effect, EffectSetting)                   \
    X(pl_cmp_EnvMode, EnvModeSetting)                 \
    X(pl_cmp_AutoIris, AutoIris)                      \
    X(pl_cmp_IRCutFilter, IRCutFilterSetting)         \
    X(pl_cmp_IRLED, IRLEDSetting)                     \
    X(pl_cmp_VideoOverlay, VideoOverlaySetting)       \
    X(pl_cmp_MotionDetection, MDEntry)

/* Calls for features the model lacks: RC_NOT_SUPPORTED. */
#define PL_UNSUPPORTED(X)        \
    X(pl_setPrivacy)             \
    X(pl_getPrivacy)             \
    X(pl_setPirsensorSetting)    \
    X(pl_getPirsensorSetting)    \
    X(pl_addWhiteLEDSetting)     \
    X(pl_setWhiteLEDSetting)     \
    X(pl_updateWhiteLEDSetting)  \
    X(pl_deleteWhiteLEDSetting)  \
    X(pl_getWhiteLEDSetting)     \
    X(pl_getsWhiteLEDSetting)    \
    X(pl_setWhiteLedCTL)         \
    X(pl_getWhiteLedCTL)         \
    X(pl_setLiveViewWLEDSetting) \
    X(pl_getLiveViewWLEDSetting)

extern "C" {

#define PL_DECLARE_GETTER(fn, sysl, form, T) int fn(int session, T *record);
PL_GETTERS(PL_DECLARE_GETTER)
#undef PL_DECLARE_GETTER
#define PL_DECLARE_SETTER(fn, sysl, form, T) int fn(int session, T *record, int flags);
PL_PLAIN_SETTERS(PL_DECLARE_SETTER)
#undef PL_DECLARE_SETTER
#define PL_DECLARE_RECORD_SETTER(fn, sysl, T) int fn(T *record);
PL_RECORD_SETTERS(PL_DECLARE_RECORD_SETTER)
#undef PL_DECLARE_RECORD_SETTER
#define PL_DECLARE_CHECKED(fn, check, sysl, form, T) int fn(int session, T *record, int flags);
PL_CHECKED_SETTERS(PL_DECLARE_CHECKED)
#undef PL_DECLARE_CHECKED
#define PL_DECLARE_RECORD_FIRST(fn, check, sysl, T) int fn(T *record, int session, int flags);
PL_RECORD_FIRST_SETTERS(PL_DECLARE_RECORD_FIRST)
#undef PL_DECLARE_RECORD_FIRST
#define PL_DECLARE_IMAGE(fn, check, cmp, sysl, T) int fn(int session, T *record, int flags);
PL_IMAGE_SETTERS(PL_DECLARE_IMAGE)
#undef PL_DECLARE_IMAGE
#define PL_DECLARE_CMP(fn, T) int fn(const T *record);
PL_CHANGE_TESTS(PL_DECLARE_CMP)
#undef PL_DECLARE_CMP
#define PL_DECLARE_UNSUPPORTED(fn) int fn(int session, void *record, int flags);
PL_UNSUPPORTED(PL_DECLARE_UNSUPPORTED)
#undef PL_DECLARE_UNSUPPORTED

/* Commits the store when *flag is 1 (sysl_apply). */
int pl_apply(int *flag);

/* HTTP then HTTPS, each checked, then the pair (pl_HTTP_HTTPS_Port_check). */
int pl_setAllHTTP(int session, AllHTTPSetting *record, int flags);
/* The check runs only when the timestamp, image or text is in use. */
int pl_setVideoOverlay(int session, VideoOverlaySetting *record, int flags);
/* Checks the texts that flags selects, then posts the record (0 or 1). */
int pl_ImageQualitySetting(ImageQualitySetting *record, ImageQualityFlags *flags);

/* Channels: the check (which may revise the resolution in place), then the
 * change test against the stored channel of the same index; 15 unchanged. */
int pl_cmp_updateChannel(const ChannelSetting *fresh, const ChannelSetting *stored);
int pl_updateChannel(int session, ChannelSetting *record, int flags);
/* Channel slots 0 and 1; 15 when neither changed. */
int pl_updateChannels(int session, ChannelSetSetting *record, int flags);
/* Compared with the stored entry of the same channelIndex; 15 unchanged. */
int pl_setMotionDetection(MDEntry *record);

/* Regions are not served: the check's result (0), nothing sent. */
int pl_addRegion(int session, void *record, int flags);
int pl_deleteRegion(int session, void *record, int flags);
int pl_updateRegion(int session, void *record, int flags);

/* Event rules: an added or updated rule is refused with 5037 when it would
 * save the stream in a minute another save-stream rule does (on models that
 * save one stream at a time). */
int pl_addEventRuleSetting(EventRuleSetting *rule, int session, int flags);
int pl_updateEventRuleSetting(EventRuleSetting *rule, int session, int flags);
int pl_removeEventRuleSetting(EventRuleSetting *rule, int session, int flags);
int pl_removeAllEventRuleSetting(int session, int unused, int flags);
int pl_getEventRuleSetting(EventRuleSetting *rule);

} /* extern "C" */

#endif
