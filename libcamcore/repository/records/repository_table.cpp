// The repository table: every settings record the store knows, in the
// order lookups search it.  The rows of each record are derived from its
// struct in include/settings, so keys, offsets and widths cannot drift from
// the layout other programs read.
#include "event_rows.h"
#include "media_rows.h"
#include "system_rows.h"

using namespace records;

// Each entry pairs a repository name with its category array. The name must equal that of the root
// category, because saveObjectData passes it both as the category to look up and as the start of
// the key path: "Samba" finds the category "Samba" and stores userName below it. A renamed entry
// would miss its root category, and stored keys would no longer be found under the old path.
// extern is needed because a const object at namespace scope is otherwise visible only in its own
// source file.
extern "C" const DataInfo repositoryTable[] = {
    SCHEMA_REPOSITORY("UserSetSetting", kUserSetSettingCats),
    SCHEMA_REPOSITORY("UPnPSetting", kUPnPSettingCats),
    SCHEMA_REPOSITORY("HTTPSSetting", kHTTPSSettingCats),
    SCHEMA_REPOSITORY("HTTPSetting", kHTTPSettingCats),
    SCHEMA_REPOSITORY("QosSetting", kQosSettingCats),
    SCHEMA_REPOSITORY("AudioDeviceSetting", kAudioDeviceCats),
    SCHEMA_REPOSITORY("AudioVolumeSetting", kAudioVolumeCats),
    SCHEMA_REPOSITORY("AudioMuteStateSetting", kAudioMuteCats),
    SCHEMA_REPOSITORY("WhiteBalanceSetting", kWhiteBalanceCats),
    SCHEMA_REPOSITORY("BrightnessSetting", kBrightnessCats),
    SCHEMA_REPOSITORY("WIFISetting", kWIFISettingCats),
    SCHEMA_REPOSITORY("DDNSSetting", kDDNSSettingCats),
    SCHEMA_REPOSITORY("BasicNetworkSetting", kBasicNetworkCats),
    SCHEMA_REPOSITORY("IRCutFilterSetting", kIRCutFilterCats),
    SCHEMA_REPOSITORY("ContrastSetting", kContrastCats),
    SCHEMA_REPOSITORY("SharpnessSetting", kSharpnessCats),
    SCHEMA_REPOSITORY("MirrorFlip", kMirrorFlipCats),
    SCHEMA_REPOSITORY("ColorSaturationSetting", kColorSaturationCats),
    SCHEMA_REPOSITORY("DeviceBasicInfo", kDeviceBasicInfoCats),
    SCHEMA_REPOSITORY("ChannelSetSetting", kChannelSetSettingCats),
    SCHEMA_REPOSITORY("ETHSetting", kETHSettingCats),
    SCHEMA_REPOSITORY("VideoOverlaySetting", kVideoOverlayCats),
    SCHEMA_REPOSITORY("SyslogSetting", kSyslogSettingCats),
    SCHEMA_REPOSITORY("TimeSetting", kTimeSettingCats),
    SCHEMA_REPOSITORY("IRLEDSetting", kIRLEDCats),
    SCHEMA_REPOSITORY("ExposureSetting", kExposureCats),
    SCHEMA_REPOSITORY("AutoIris", kAutoIrisCats),
    SCHEMA_REPOSITORY("DeNoise", kDeNoiseCats),
    SCHEMA_REPOSITORY("MeteringMode", kMeteringModeCats),
    SCHEMA_REPOSITORY("AudioTriggerSetting", kAudioTriggerCats),
    SCHEMA_REPOSITORY("EmailSetting", kEmailCats),
    SCHEMA_REPOSITORY("FTPSetting", kFTPCats),
    SCHEMA_REPOSITORY("AlarmMediaInfo", kAlarmMediaCats),
    SCHEMA_REPOSITORY("EffectSetting", kEffectCats),
    SCHEMA_REPOSITORY("EnvModeSetting", kEnvModeCats),
    SCHEMA_REPOSITORY("FrequencySetting", kFrequencyCats),
    SCHEMA_REPOSITORY("Samba", kSambaCats),
    SCHEMA_REPOSITORY("ComplexityPWDSetting", kComplexityCats),
    SCHEMA_REPOSITORY("IPFilterSetting", kIPFilterSettingCats),
    SCHEMA_REPOSITORY("MD", kMDCats),
    SCHEMA_REPOSITORY("MD1", kMD1Cats),
    SCHEMA_REPOSITORY("Event", kEventCats),
    SCHEMA_REPOSITORY("EventHttp", kEventHttpCats),
    SCHEMA_REPOSITORY("GPIOSetting", kGPIOCats),
    SCHEMA_REPOSITORY("Msnbot", kMsnbotCats),
    SCHEMA_REPOSITORY("RTSPSetting", kRTSPSettingCats),
    SCHEMA_REPOSITORY("InboundSetting", kInboundSettingCats),
    SCHEMA_REPOSITORY("ShutterSpeedSetting", kShutterSpeedCats),
    SCHEMA_REPOSITORY("GainSetting", kGainCats),
    SCHEMA_REPOSITORY("RtmpInform", kRtmpInformCats),
    SCHEMA_REPOSITORY("LEDSetting", kLEDSettingCats),
    SCHEMA_REPOSITORY("VisionFZ", kVisionFZCats),
    SCHEMA_REPOSITORY("VisionMD", kVisionMDCats),
    SCHEMA_REPOSITORY("VisionPC", kVisionPCCats),
    SCHEMA_REPOSITORY("VisionMode", kVisionModeCats),
    SCHEMA_REPOSITORY("DiscoveryonInternetSetting", kDiscoveryCats),
    SCHEMA_REPOSITORY("IEEE_802_1xSetting", kIEEE8021xCats),
    SCHEMA_REPOSITORY("AudioDetection", kAudioDetectionCats),
    SCHEMA_REPOSITORY("ConsumerEventSetting", kConsumerEventCats),
    SCHEMA_REPOSITORY("OperationSetting", kOperationSettingCats),
    SCHEMA_REPOSITORY("LightSensorSetting", kLightSensorCats),
    SCHEMA_REPOSITORY("ModuleInfo", kModuleInfoCats),
    SCHEMA_REPOSITORY("MDPolicySetting", kMDPolicyCats),
};

// The count is taken here because the array bound is known only where the initializer is visible;
// code that sees just a declaration without a bound cannot use sizeof on it. Dividing by the size
// of one element makes it follow the table when entries come or go, so loops over the table should
// use this value and not a number of their own.
extern "C" const uint32_t repositoryTableSize = static_cast<uint32_t>(sizeof(repositoryTable) /
                                                                      sizeof(repositoryTable[0]));
// Stops the build when an entry is added or removed without changing the number, so a lost line in
// the long list is noticed. Adding one record means raising 63 to 64. It checks only the count: a
// duplicate name, a wrong category array or a changed order still compiles.
static_assert(sizeof(repositoryTable) / sizeof(repositoryTable[0]) == 63, "the store knows 63 repositories");
