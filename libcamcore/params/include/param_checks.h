/* Parameter checks: each validates one record field by field, in a fixed
 * order, and returns 0 or the result code of the first failing field.
 *
 * Checks never change the record, except pl_updateChannel_check, which may
 * replace the requested resolution by the one the sensor booted with.  The
 * int arguments are accepted for the callers' sake and not read.  A text
 * field without a NUL inside its width fails with that field's code.
 */
#ifndef PARAM_CHECKS_H
#define PARAM_CHECKS_H

#include "param_records.h"
#include "settings/records.h"

extern "C" {

/* users, web ports, files */
int pl_addUser_check(int, const UserSetting *user, int);
int pl_updateUser_check(int, const UserSetting *user, int);
int pl_deleteUser_check(int, const UserSetting *user, int);
int pl_HTTP_check(int, const HTTPSetting *http, int);
int pl_HTTPS_check(int, const HTTPSSetting *https, int);
int pl_HTTP_HTTPS_Port_check(const HTTPSetting *http, const HTTPSSetting *https);
int pl_setRtsp_check(int, const RTSPSetting *rtsp, int);
/* A base name only: no '/', not "." or "..". */
int pl_importFile_check(int, const FileNameRecord *file, int);
int pl_upgradeFirmware_check(int, const FirmwareUpgradeRecord *file, int);

/* audio and image */
int pl_AudioDevice_check(int, const AudioDeviceSetting *device, int);
int pl_WhiteBalance_check(int, const WhiteBalanceSetting *r, int);
int pl_Brightness_check(int, const BrightnessSetting *r, int);
int pl_ColorSaturation_check(int, const ColorSaturationSetting *r, int);
int pl_Sharpness_check(int, const SharpnessSetting *r, int);
int pl_Contrast_check(int, const ContrastSetting *r, int);
int pl_MirrorFlip_check(int, const MirrorFlip *r, int);
int pl_Frequency_check(int, const FrequencySetting *r, int);
int pl_EnvMode_check(int, const EnvModeSetting *r, int);
int pl_IRCutFilter_check(int, const IRCutFilterSetting *r, int);
int pl_IRLED_check(int, const IRLEDSetting *r, int);
int pl_VideoOverlay_check(int, const VideoOverlaySetting *r, int);
int pl_setShutterSpeed_check(const ShutterSpeedSetting *r, int);
int pl_setGain_check(const GainSetting *r, int);
int pl_lightSensor_check(const LightSensorSetting *r, int);
int pl_DeNoise_check(const DeNoise *r, int);
int pl_MeteringMode_check(const MeteringMode *r, int);
int pl_ImageQualityBasic_check(const ImageQualitySetting *r, int);
int pl_ImageQualityColor_check(const ImageQualitySetting *r, int);
int pl_ImageQualityShadding_check(const ImageQualitySetting *r, int);
int pl_ImageQualityGamma_check(const ImageQualitySetting *r, int);

/* network */
int formatCheckSBasicNetworkSetting(const BasicNetworkSetting *r);
int pl_BasicNetwork_check(int, const BasicNetworkSetting *r, int);
int pl_UPnP_check(int, const UPnPSetting *r, int);
int pl_Qos_check(int, const QosSetting *r, int);
int pl_DDNS_check(int, const DDNSSetting *r, int);
int pl_EthernetSetting_check(int, const ETHSetting *r, int);
int pl_IPFilter_check(int, const IPFilterSetting *r, int);
int formatcheckSWIFISetting(const WIFISetting *r);
int pl_WIFI_check(int, const WIFISetting *r, int);

/* channels, services, time */
int reviseISVresolution(int32_t *width, int32_t *height);
int pl_updateChannel_check(int, ChannelSetting *channel, int);
int pl_SyslogSetting_check(int, const SyslogSetting *r, int);
int formatCheckSTimeSetting(const TimeSetting *r);
int pl_TimeSetting_check(int, const TimeSetting *r, int);
int pl_setVideoRecord_check(const VideoRecord *r, int);
int pl_setRtmpInform_check(const RtmpInform *r, int);
int pl_LEDSetting_check(const LEDSetting *r, int);

/* events, notification targets, I/O */
int pl_EmailSetting_check(const EmailSetting *r, int);
int pl_FTPSetting_check(const FTPSetting *r, int);
int pl_AlarmMediaInfo_check(const AlarmMediaInfo *r, int);
int pl_Samba_check(const SambaSetting *r, int);
int pl_EventHttp_check(const EventHttpSetting *r, int);
int pl_updateEventRule_check(const EventRuleSetting *rule, int);
int pl_GPIOSetting_check(int, const GPIOSetting *r, int);
int pl_setDOStatus_check(const DOStatusSetting *r, int);
int pl_MotionDetection_check(const MDEntry *r, int);
int pl_setPirsensorSetting_check(const PIRSensor *r, int);
int pl_updateWhiteLEDSetting_check(const LightEntry *r, int);
int pl_setWhiteLedCTL_check(const LightCTL *r, int);

/* Checks that accept every record: 0. */
int pl_resetToDefault_check(int, const void *, int);
int pl_ComplexitySetting_check(int, const void *, int);
int pl_AudioMuteState_check(int, const void *, int);
int pl_AudioVolume_check(int, const void *, int);
int pl_Effect_check(int, const void *, int);
int pl_setPrivacy_check(int, const void *, int);
int pl_addChannel_check(int, const void *, int);
int pl_deleteChannel_check(int, const void *, int);
int pl_setInboundChannelSetting_check(int, const void *, int);
int pl_addRegion_check(int, const void *, int);
int pl_deleteRegion_check(int, const void *, int);
int pl_updateRegion_check(int, const void *, int);
int pl_Msnbot_check(int, const void *, int);
int pl_EventPolicySetting(const void *, int);
int pl_addEventRule_check(const void *, int);
int pl_removeEventRule_check(const void *, int);
int pl_addWhiteLEDSetting_check(const void *, int);
int pl_setWhiteLEDSetting_check(const void *, int);
int pl_deleteWhiteLEDSetting_check(const void *, int);
int pl_setLiveViewWLEDSetting_check(const void *, int);

} /* extern "C" */

#endif
