// Schema rows of the video, image, analytics, audio, motion and I/O
// records.  Included once, by repository_table.cpp.
#include "schema_rows.h"
#include "settings/media.h"

namespace records {

// ---- ChannelSetSetting -------------------------------------------------------
// The three "format" groups share a name and are told apart by their path.
const FieldDesc kChannelSetSetting[] = {R_LIST(ChannelSetSetting, channelList)};
// Wraps the channel array, with channels as the name that leads to the category of one channel.
const FieldDesc kChannelList[] = {R_ELEMS(ChannelList, channels)};
// Five values belong to the channel itself and three groups hold its streams. Walking one channel
// gives 39 values: 5, then video 16, audio 12 and meta 6. The array of channels is not reached by
// the plain save, which skips the channelList row.
const FieldDesc kChannel[] = {R_INT(ChannelSetting, enabled),       R_INT(ChannelSetting, index),
                              R_STR(ChannelSetting, token),         R_STR(ChannelSetting, name),
                              R_INT(ChannelSetting, transportType), R_NEST(ChannelSetting, video),
                              R_NEST(ChannelSetting, audio),        R_NEST(ChannelSetting, meta)};
// The stream's enabled flag is separate from the channel's. format and transport are resolved
// again by name, and here format has to lead to the video rows, which is why the path takes part
// in the lookup.
const FieldDesc kVideoStream[] = {R_INT(VideoStream, enabled), R_NEST(VideoStream, format),
                                  R_NEST(VideoStream, transport)};
// Same three rows as the video stream, but from AudioStream, because the size of the format group
// ahead of transport may differ and shift its offset.
const FieldDesc kAudioStream[] = {R_INT(AudioStream, enabled), R_NEST(AudioStream, format),
                                  R_NEST(AudioStream, transport)};
// Keeps the shape of the other two streams even though its format group holds a single value.
const FieldDesc kMetaStream[] = {R_INT(MetaStream, enabled), R_NEST(MetaStream, format), R_NEST(MetaStream, transport)};
// Eleven rows, with codecType and codecSubType as text and the rest as numbers. constantBitrate,
// bitrateInKbps and quality are stored together, so changing the rate mode does not drop the
// values of the other mode.
const FieldDesc kVideoFormat[] = {R_INT(VideoFormat, sourceDevice),     R_STR(VideoFormat, codecType),
                                  R_STR(VideoFormat, codecSubType),     R_INT(VideoFormat, constantBitrate),
                                  R_INT(VideoFormat, bitrateInKbps),    R_INT(VideoFormat, resolutionWidth),
                                  R_INT(VideoFormat, resolutionHeight), R_INT(VideoFormat, quality),
                                  R_INT(VideoFormat, frameRate),        R_INT(VideoFormat, gop),
                                  R_INT(VideoFormat, customQt)};
// Seven rows. sourceDevice, codecType and codecSubType repeat key names from the video format; the
// parent group in the path keeps the stored keys apart.
const FieldDesc kAudioFormat[] = {R_INT(AudioFormat, sourceDevice), R_STR(AudioFormat, codecType),
                                  R_STR(AudioFormat, codecSubType), R_INT(AudioFormat, numberOfChannel),
                                  R_INT(AudioFormat, sampleRate),   R_INT(AudioFormat, frameIntervalMS),
                                  R_INT(AudioFormat, sampleSizeBit)};
// The only value of the meta format; its key ends up below meta and format, not directly under the
// channel.
const FieldDesc kMetaFormat[] = {R_INT(MetaFormat, mdAlarmEnabled)};
// Used for video, audio and meta alike. The address is text, while port and ttl are numbers.
const FieldDesc kStreamTransport[] = {R_INT(StreamTransport, multicastEnabled),
                                      R_STR(StreamTransport, multicastAddress), R_INT(StreamTransport, multicastPort),
                                      R_INT(StreamTransport, ttl)};
// The path suffix in the format entries is the parent group plus the group itself, so a walk that
// has entered audio and then format picks the seven audio rows and not the eleven video ones.
// transport needs a single entry, since the three streams use the same StreamTransport struct. A
// fourth stream with its own format struct would need another entry with a path.
const CategoryInfo kChannelSetSettingCats[] = {R_CAT("ChannelSetSetting", kChannelSetSetting, ChannelSetSetting),
                                               R_CAT("channelList", kChannelList, ChannelList),
                                               R_CAT("channels", kChannel, ChannelSetting),
                                               R_CAT("video", kVideoStream, VideoStream),
                                               SCHEMA_CATEGORY_AT("format", kVideoFormat, VideoFormat, "video.format"),
                                               R_CAT("transport", kStreamTransport, StreamTransport),
                                               R_CAT("audio", kAudioStream, AudioStream),
                                               SCHEMA_CATEGORY_AT("format", kAudioFormat, AudioFormat, "audio.format"),
                                               R_CAT("meta", kMetaStream, MetaStream),
                                               SCHEMA_CATEGORY_AT("format", kMetaFormat, MetaFormat, "meta.format")};

// Four values of its own and four groups of three, so a save writes 16 values. displayString is
// stored even when useText is 0.
const FieldDesc kOverlay[] = {R_INT(VideoOverlaySetting, useTimestamp), R_STR(VideoOverlaySetting, displayString),
                              R_INT(VideoOverlaySetting, useImage),     R_INT(VideoOverlaySetting, useText),
                              R_NEST(VideoOverlaySetting, osdPalette1), R_NEST(VideoOverlaySetting, osdPalette2),
                              R_NEST(VideoOverlaySetting, osdWindow1),  R_NEST(VideoOverlaySetting, osdWindow2)};
// Key case follows the members: y is lower case while Cb and Cr begin with a capital.
const FieldDesc kOsdPalette[] = {R_INT(OsdPalette, y), R_INT(OsdPalette, Cb), R_INT(OsdPalette, Cr)};
// The position is kept per window, so moving osdWindow1 does not alter the keys of osdWindow2.
const FieldDesc kOsdWindow[] = {R_INT(OsdWindow, XPos), R_INT(OsdWindow, YPos), R_INT(OsdWindow, transparent)};
// Four group names map to two row tables. The numbered names are needed because they are both the
// keys in the path and the names the nested rows look up.
const CategoryInfo kVideoOverlayCats[] = {
    R_CAT("VideoOverlaySetting", kOverlay, VideoOverlaySetting), R_CAT("osdPalette1", kOsdPalette, OsdPalette),
    R_CAT("osdPalette2", kOsdPalette, OsdPalette), R_CAT("osdWindow1", kOsdWindow, OsdWindow),
    R_CAT("osdWindow2", kOsdWindow, OsdWindow)};

// ---- image tuning --------------------------------------------------------------
const FieldDesc kLevel[] = {R_INT(LevelSetting, level)};
// kLevel takes its offset from LevelSetting and is used here with BrightnessSetting, so level has
// to sit at the same place in both. The same holds for the next four records; one whose layout
// changes needs rows of its own.
const CategoryInfo kBrightnessCats[] = {R_CAT("BrightnessSetting", kLevel, BrightnessSetting)};
const CategoryInfo kContrastCats[] = {R_CAT("ContrastSetting", kLevel, ContrastSetting)};
const CategoryInfo kSharpnessCats[] = {R_CAT("SharpnessSetting", kLevel, SharpnessSetting)};
// The record name goes into the path, so this level and the brightness level are separate keys in
// spite of the shared row.
const CategoryInfo kColorSaturationCats[] = {R_CAT("ColorSaturationSetting", kLevel, ColorSaturationSetting)};
// The category is DeNoise, without the Setting ending of its neighbours, and must stay equal to
// the name in repositoryTable.
const CategoryInfo kDeNoiseCats[] = {R_CAT("DeNoise", kLevel, DeNoise)};

// mode is a plain number. Metering below also calls its value mode, yet has a separate table
// because the offset comes from a different struct.
const FieldDesc kWhiteBalance[] = {R_INT(WhiteBalanceSetting, mode)};
const CategoryInfo kWhiteBalanceCats[] = {R_CAT("WhiteBalanceSetting", kWhiteBalance, WhiteBalanceSetting)};
// The key is freq, after the member, under the longer record name FrequencySetting.
const FieldDesc kFrequency[] = {R_INT(FrequencySetting, freq)};
const CategoryInfo kFrequencyCats[] = {R_CAT("FrequencySetting", kFrequency, FrequencySetting)};
const FieldDesc kEnvMode[] = {R_INT(EnvModeSetting, envMode)};
const CategoryInfo kEnvModeCats[] = {R_CAT("EnvModeSetting", kEnvMode, EnvModeSetting)};
// Its category is MeteringMode, so the stored value lies under MeteringMode and not under a name
// ending in Setting.
const FieldDesc kMetering[] = {R_INT(MeteringMode, mode)};
const CategoryInfo kMeteringModeCats[] = {R_CAT("MeteringMode", kMetering, MeteringMode)};

// Two independent flags: with mirrorEnabled 1 and flipEnabled 0 both are written, the zero as
// well.
const FieldDesc kMirrorFlip[] = {R_INT(MirrorFlip, mirrorEnabled), R_INT(MirrorFlip, flipEnabled)};
const CategoryInfo kMirrorFlipCats[] = {R_CAT("MirrorFlip", kMirrorFlip, MirrorFlip)};

// Shared by the daytime group of the effect record and the schedule groups of the two infrared
// records. A window is four separate numbers: 18:30 to 6:15 is stored as 18, 30, 6 and 15. Nothing
// here requires the end to be later than the beginning.
const FieldDesc kTimeWindow[] = {R_INT(TimeWindow, beginHour), R_INT(TimeWindow, beginMin), R_INT(TimeWindow, endHour),
                                 R_INT(TimeWindow, endMin)};

// colorMode is stored next to effectMode whatever the mode is; the day and night choices sit one
// level down in scene.
const FieldDesc kEffect[] = {R_INT(EffectSetting, effectMode), R_INT(EffectSetting, colorMode),
                             R_NEST(EffectSetting, scene)};
// This group nests another one, so a save recurses three deep, from EffectSetting to scene to
// daytime. The result is 2 plus 2 plus 4, or 8 values.
const FieldDesc kEffectScene[] = {R_INT(EffectScene, daytimeOption), R_INT(EffectScene, nightOption),
                                  R_NEST(EffectScene, daytime)};
// The inner groups are listed flat beside the root. The tree comes from the nested rows, not from
// the order or position of these entries.
const CategoryInfo kEffectCats[] = {R_CAT("EffectSetting", kEffect, EffectSetting),
                                    R_CAT("scene", kEffectScene, EffectScene),
                                    R_CAT("daytime", kTimeWindow, TimeWindow)};

// The threshold and the schedule are stored together with the mode, giving 2 values at the root
// and 4 under schedule.
const FieldDesc kIRCut[] = {R_INT(IRCutFilterSetting, mode), R_INT(IRCutFilterSetting, thresholdLevel),
                            R_NEST(IRCutFilterSetting, schedule)};
const CategoryInfo kIRCutFilterCats[] = {R_CAT("IRCutFilterSetting", kIRCut, IRCutFilterSetting),
                                         R_CAT("schedule", kTimeWindow, TimeWindow)};
// Reuses the rows made from IRCutFilterSetting, so IRLEDSetting must keep mode, thresholdLevel and
// schedule at the same offsets. A member moved in only one of the two structs would make this
// record read the wrong bytes.
const CategoryInfo kIRLEDCats[] = {R_CAT("IRLEDSetting", kIRCut, IRLEDSetting),
                                   R_CAT("schedule", kTimeWindow, TimeWindow)};

// Serves two places: the gain group inside ExposureSetting and the standalone GainSetting record.
const FieldDesc kModeLevel[] = {R_INT(ModeLevel, mode), R_INT(ModeLevel, level)};
// Rows are handled in order, so both groups are written between mode and AELockEnabled. In total
// that is 6 values: 2 at the root and 2 in each group.
const FieldDesc kExposure[] = {R_INT(ExposureSetting, mode), R_NEST(ExposureSetting, ShutterSpeed),
                               R_NEST(ExposureSetting, gain), R_INT(ExposureSetting, AELockEnabled)};
// Here enabled has a key, unlike in the standalone shutter record below. The two therefore cannot
// share a table.
const FieldDesc kShutterSpeedGroup[] = {R_INT(ShutterSpeedGroup, enabled), R_INT(ShutterSpeedGroup, level)};
// The group name is ShutterSpeed with a capital S and gain with a small g, as in the struct. The
// names have to match the rows letter for letter.
const CategoryInfo kExposureCats[] = {R_CAT("ExposureSetting", kExposure, ExposureSetting),
                                      R_CAT("ShutterSpeed", kShutterSpeedGroup, ShutterSpeedGroup),
                                      R_CAT("gain", kModeLevel, ModeLevel)};

// Only level is stored; the enabled word has no key.
const FieldDesc kShutterSpeed[] = {R_INT(ShutterSpeedSetting, level)};
// This record and the ShutterSpeed group of ExposureSetting have separate keys, so saving one does
// not update the other.
const CategoryInfo kShutterSpeedCats[] = {R_CAT("ShutterSpeedSetting", kShutterSpeed, ShutterSpeedSetting)};
// The offsets come from ModeLevel, which means mode and level must lie at the same places in
// GainSetting.
const CategoryInfo kGainCats[] = {R_CAT("GainSetting", kModeLevel, GainSetting)};

// The key openlevel is all lower case, unlike thresholdLevel in the next record.
const FieldDesc kAutoIris[] = {R_INT(AutoIris, enabled), R_INT(AutoIris, openlevel)};
const CategoryInfo kAutoIrisCats[] = {R_CAT("AutoIris", kAutoIris, AutoIris)};

const FieldDesc kLightSensor[] = {R_INT(LightSensorSetting, thresholdLevel)};
const CategoryInfo kLightSensorCats[] = {R_CAT("LightSensorSetting", kLightSensor, LightSensorSetting)};

// level and off are stored independently, so switching off does not lose the level.
const FieldDesc kLED[] = {R_INT(LEDSetting, level), R_INT(LEDSetting, off)};
const CategoryInfo kLEDSettingCats[] = {R_CAT("LEDSetting", kLED, LEDSetting)};

// ---- analytics ---------------------------------------------------------------
const FieldDesc kVisionMode[] = {R_INT(VisionMode, Mode), R_INT(VisionMode, ICExist), R_INT(VisionMode, VisionEnabled)};
// The key names keep the capital letters of the struct members, Mode rather than mode as in the
// image records.
const CategoryInfo kVisionModeCats[] = {R_CAT("VisionMode", kVisionMode, VisionMode)};

// Sixteen rows. The six SensePara values are text and the other ten are numbers, so a numeric
// reading of a SensePara member would not match its row type.
const FieldDesc kVisionMD[] = {R_INT(VisionMD, Enabled),     R_INT(VisionMD, DrawFlag),    R_INT(VisionMD, FrameWidth),
                               R_INT(VisionMD, FrameHeight), R_INT(VisionMD, UpdateFrame), R_INT(VisionMD, EffWidth),
                               R_INT(VisionMD, EffHeight),   R_INT(VisionMD, SenseMode),   R_STR(VisionMD, SensePara1),
                               R_STR(VisionMD, SensePara2),  R_STR(VisionMD, SensePara3),  R_STR(VisionMD, SensePara4),
                               R_STR(VisionMD, SensePara5),  R_STR(VisionMD, SensePara6),  R_INT(VisionMD, NIRSense),
                               R_INT(VisionMD, NIRAreaRatio)};
const CategoryInfo kVisionMDCats[] = {R_CAT("VisionMD", kVisionMD, VisionMD)};

// A plain save writes Enabled and DrawFlag and passes over RegionList, so the stored regions keep
// their previous values.
const FieldDesc kVisionFZ[] = {R_INT(VisionFZ, Enabled), R_INT(VisionFZ, DrawFlag), R_LIST(VisionFZ, RegionList)};
// Connects RegionList to the rows of one Region, through the element name Region.
const FieldDesc kVisionFZRegionList[] = {R_ELEMS(VisionFZRegionList, Region)};
// RegionX and RegionY are text members while Point is a number. The schema treats the coordinates
// as opaque strings and does not compare them with Point.
const FieldDesc kVisionFZRegion[] = {R_INT(VisionFZRegion, Index), R_INT(VisionFZRegion, Point),
                                     R_STR(VisionFZRegion, RegionX), R_STR(VisionFZRegion, RegionY)};
// The three entries follow the path from record to list to element. RegionList and Region have to
// be present for the list to be described, although the plain save never enters them.
const CategoryInfo kVisionFZCats[] = {R_CAT("VisionFZ", kVisionFZ, VisionFZ),
                                      R_CAT("RegionList", kVisionFZRegionList, VisionFZRegionList),
                                      R_CAT("Region", kVisionFZRegion, VisionFZRegion)};

// Nineteen numbers and no groups or lists, so the plain save covers the whole described record.
// Related values such as UpLine and DownLine are written one after the other, with no check
// between them.
const FieldDesc kVisionPC[] = {
    R_INT(VisionPC, Enabled),      R_INT(VisionPC, DrawFlag),        R_INT(VisionPC, SendFlag),
    R_INT(VisionPC, ShowScanLine), R_INT(VisionPC, ShowTrackResult), R_INT(VisionPC, FrameWidth),
    R_INT(VisionPC, FrameHeight),  R_INT(VisionPC, UpLine),          R_INT(VisionPC, DownLine),
    R_INT(VisionPC, ObjWidth),     R_INT(VisionPC, ObjHeight),       R_INT(VisionPC, HeadMinWH),
    R_INT(VisionPC, HeadMaxWH),    R_INT(VisionPC, UVThresh),        R_INT(VisionPC, YThresh),
    R_INT(VisionPC, SearchRange),  R_INT(VisionPC, RemoveRatioW),    R_INT(VisionPC, RemoveRatioH),
    R_INT(VisionPC, BinaryMap)};
const CategoryInfo kVisionPCCats[] = {R_CAT("VisionPC", kVisionPC, VisionPC)};

// ---- audio -----------------------------------------------------------------------
const FieldDesc kAudioDevice[] = {R_INT(AudioDeviceSetting, muted), R_INT(AudioDeviceSetting, level),
                                  R_INT(AudioDeviceSetting, mediaType), R_INT(AudioDeviceSetting, voiceSource),
                                  R_INT(AudioDeviceSetting, echo)};
// muted and level are stored here under AudioDeviceSetting as well as in the two smaller records
// below. The paths differ, so a save of this record does not refresh theirs.
const CategoryInfo kAudioDeviceCats[] = {R_CAT("AudioDeviceSetting", kAudioDevice, AudioDeviceSetting)};
// The volume and mute records store one word each of the device layout.
const FieldDesc kAudioVolume[] = {R_INT(AudioVolumeSetting, level)};
// The offset is taken from AudioVolumeSetting itself, so the row follows that struct even if level
// is not its first word.
const CategoryInfo kAudioVolumeCats[] = {R_CAT("AudioVolumeSetting", kAudioVolume, AudioVolumeSetting)};
const FieldDesc kAudioMute[] = {R_INT(AudioMuteStateSetting, muted)};
// Writes muted only; the other words of the struct, if changed, are not stored through this
// record.
const CategoryInfo kAudioMuteCats[] = {R_CAT("AudioMuteStateSetting", kAudioMute, AudioMuteStateSetting)};

// Only the name is stored, as text.
const FieldDesc kAudioTrigger[] = {R_STR(AudioTriggerSetting, name)};
const CategoryInfo kAudioTriggerCats[] = {R_CAT("AudioTriggerSetting", kAudioTrigger, AudioTriggerSetting)};

// sensitivity is written even when enabled is 0, so it survives turning detection off.
const FieldDesc kAudioDetection[] = {R_INT(AudioDetection, enabled), R_INT(AudioDetection, sensitivity)};
const CategoryInfo kAudioDetectionCats[] = {R_CAT("AudioDetection", kAudioDetection, AudioDetection)};

// ---- motion detection ------------------------------------------------------------
const FieldDesc kMD[] = {R_LIST(MDSetting, MDList)};
// First of two list levels: MDList holds entries, and an entry in turn holds a list of regions.
const FieldDesc kMDEntryList[] = {R_ELEMS(MDEntryList, MDEntry)};
// Three numbers and an inner list. saveNVObject applied to one entry would store the three numbers
// and leave MDRList to the list actions.
const FieldDesc kMDEntry[] = {R_INT(MDEntry, enabled), R_INT(MDEntry, channelIndex), R_INT(MDEntry, detectionInterval),
                              R_LIST(MDEntry, MDRList)};
// The element name is regionEntry, while the struct is MDRegionEntry. The category below uses the
// member name.
const FieldDesc kMDRegionList[] = {R_ELEMS(MDRegionList, regionEntry)};
// Seven numbers per region. x, y, x1 and y1 are stored as given, with no check that the second
// pair lies beyond the first.
const FieldDesc kMDRegion[] = {R_INT(MDRegionEntry, enabled),   R_INT(MDRegionEntry, sensitivity),
                               R_INT(MDRegionEntry, threshold), R_INT(MDRegionEntry, x),
                               R_INT(MDRegionEntry, y),         R_INT(MDRegionEntry, x1),
                               R_INT(MDRegionEntry, y1)};
// Five categories for the chain MD, MDList, MDEntry, MDRList and regionEntry. Leaving out one in
// the middle would cut off what lies below it.
const CategoryInfo kMDCats[] = {R_CAT("MD", kMD, MDSetting), R_CAT("MDList", kMDEntryList, MDEntryList),
                                R_CAT("MDEntry", kMDEntry, MDEntry), R_CAT("MDRList", kMDRegionList, MDRegionList),
                                R_CAT("regionEntry", kMDRegion, MDRegionEntry)};

// Same layout; only the first three words of an entry have keys.
const FieldDesc kMD1Entry[] = {R_INT(MDEntry, enabled), R_INT(MDEntry, channelIndex),
                               R_INT(MDEntry, detectionInterval)};
// Shares kMD and kMDEntryList with the record above, so MD1Setting has to place MDList where
// MDSetting does. The name MDEntry leads to kMD1Entry here and to kMDEntry there, because each
// repository searches its own categories. There is no MDRList entry, since no row of this record
// refers to it.
const CategoryInfo kMD1Cats[] = {R_CAT("MD1", kMD, MD1Setting), R_CAT("MDList", kMDEntryList, MDEntryList),
                                 R_CAT("MDEntry", kMD1Entry, MDEntry)};

// ---- digital inputs and outputs --------------------------------------------------
const FieldDesc kGPIO[] = {R_LIST(GPIOSetting, DIList), R_LIST(GPIOSetting, DOList)};
// Inputs and outputs have separate list structs and separate element names, so DIEntry and DOEntry
// can have different rows.
const FieldDesc kGPIOInputList[] = {R_ELEMS(GPIOInputList, DIEntry)};
// Five numbers per input. status is stored along with the configuration values, so the saved copy
// is the one in the struct at the time of saving.
const FieldDesc kDIEntry[] = {R_INT(DIEntry, port), R_INT(DIEntry, status), R_INT(DIEntry, triggerType),
                              R_INT(DIEntry, resetIntervalAfterTriggered), R_INT(DIEntry, enabled)};
// Same pattern as the input list, leading to DOEntry.
const FieldDesc kGPIOOutputList[] = {R_ELEMS(GPIOOutputList, DOEntry)};
// Outputs have actionType and time where inputs have resetIntervalAfterTriggered. port, status,
// triggerType and enabled are common to both, but their offsets are derived separately.
const FieldDesc kDOEntry[] = {R_INT(DOEntry, port),       R_INT(DOEntry, status), R_INT(DOEntry, triggerType),
                              R_INT(DOEntry, actionType), R_INT(DOEntry, time),   R_INT(DOEntry, enabled)};
// The root holds two lists and nothing else, so a plain save of GPIOSetting writes no values.
const CategoryInfo kGPIOCats[] = {R_CAT("GPIOSetting", kGPIO, GPIOSetting),
                                  R_CAT("DIList", kGPIOInputList, GPIOInputList), R_CAT("DIEntry", kDIEntry, DIEntry),
                                  R_CAT("DOList", kGPIOOutputList, GPIOOutputList),
                                  R_CAT("DOEntry", kDOEntry, DOEntry)};

}  // namespace records
