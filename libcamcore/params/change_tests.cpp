// Change tests: compare a record with the stored one, field by field.
#include <string.h>

#include "param_layer.h"
#include "record_field.h"
#include "settings/accessors.h"

namespace {

// The stored record, loaded by its getter into a zeroed buffer.
template <class T>
T stored(int (*get)(T *))
{
    T r;
    // The getter's result is ignored below, so whatever it leaves unset must read as zero and not
    // as stack garbage.
    memset(&r, 0, sizeof r);
    get(&r);
    return r;
}

// Upper bound of the region loop in pl_cmp_MotionDetection, whatever count the record carries.
const int kMotionRegions = 5;

// Coordinates are compared exactly, so moving a region by a single unit counts as a change.
int region_differs(const MDRegionEntry &a, const MDRegionEntry &b)
{
    return a.enabled != b.enabled || a.sensitivity != b.sensitivity || a.threshold != b.threshold || a.x != b.x ||
           a.y != b.y || a.x1 != b.x1 || a.y1 != b.y1;
}

}  // namespace

extern "C" {

// The result is 1 for a difference and 0 for a match: with a stored level of 50, a new level of 60
// gives 1 and 50 gives 0. Each call loads the stored record afresh, so nothing is cached between
// calls.
int pl_cmp_WhiteBalance(const WhiteBalanceSetting *r) { return r->mode != stored(rl_getWhiteBalance).mode; }
int pl_cmp_Brightness(const BrightnessSetting *r) { return r->level != stored(rl_getBrightness).level; }
int pl_cmp_ColorSaturation(const ColorSaturationSetting *r) { return r->level != stored(rl_getColorSaturation).level; }
int pl_cmp_Sharpness(const SharpnessSetting *r) { return r->level != stored(rl_getSharpness).level; }
int pl_cmp_Contrast(const ContrastSetting *r) { return r->level != stored(rl_getContrast).level; }
int pl_cmp_Frequency(const FrequencySetting *r) { return r->freq != stored(rl_getFrequency).freq; }
int pl_cmp_EnvMode(const EnvModeSetting *r) { return r->envMode != stored(rl_getEnvMode).envMode; }

int pl_cmp_MirrorFlip(const MirrorFlip *r)
{
    // Kept in a local so that the getter runs once for both fields and they come from the same
    // load.
    MirrorFlip s = stored(rl_getMirrorFlip);
    return r->mirrorEnabled != s.mirrorEnabled || r->flipEnabled != s.flipEnabled;
}

// The scene is not compared.
int pl_cmp_Effect(const EffectSetting *r)
{
    EffectSetting s = stored(rl_getEffect);
    return r->effectMode != s.effectMode || r->colorMode != s.colorMode;
}

// The open level counts even while enabled is 0, so adjusting it on a disabled iris is still
// reported as a change.
int pl_cmp_AutoIris(const AutoIris *r)
{
    AutoIris s = stored(rl_getAutoIris);
    return r->enabled != s.enabled || r->openlevel != s.openlevel;
}

// Threshold and schedule are compared in every mode, so editing the hours is a change even if the
// chosen mode stays the same.
int pl_cmp_IRCutFilter(const IRCutFilterSetting *r)
{
    IRCutFilterSetting s = stored(rl_getIRCutFilter);
    return r->mode != s.mode || r->thresholdLevel != s.thresholdLevel ||
           r->schedule.beginHour != s.schedule.beginHour || r->schedule.beginMin != s.schedule.beginMin ||
           r->schedule.endHour != s.schedule.endHour || r->schedule.endMin != s.schedule.endMin;
}

int pl_cmp_IRLED(const IRLEDSetting *r)
{
    IRLEDSetting s = stored(rl_getIRLED);
    return r->mode != s.mode || r->thresholdLevel != s.thresholdLevel;
}

// The text is compared whatever the two flags say, so a new string alone is enough to report a
// change.
int pl_cmp_VideoOverlay(const VideoOverlaySetting *r)
{
    VideoOverlaySetting s = stored(rl_getVideoOverlay);
    return r->useImage != s.useImage || r->useTimestamp != s.useTimestamp ||
           !field_equals(r->displayString, s.displayString);
}

// Against the stored entry of the same channel; only as many regions as
// the new entry lists (and the entry can hold) are compared.
int pl_cmp_MotionDetection(const MDEntry *r)
{
    MDEntry s;
    memset(&s, 0, sizeof s);
    // The index has to be set after the memset and before the getter, because the same struct
    // carries the wanted channel in and the stored entry out.
    s.channelIndex = r->channelIndex;
    rl_getMotionDetection(&s);
    if (r->channelIndex != s.channelIndex || r->detectionInterval != s.detectionInterval || r->enabled != s.enabled)
        return 1;
    // A list size of 3 compares entries 0 to 2, a size of 8 is cut to 5, and a size of zero or
    // less skips the loop.
    int regions = r->MDRList.size < kMotionRegions ? r->MDRList.size : kMotionRegions;
    for (int i = 0; i < regions; i++)
        if (region_differs(r->MDRList.regionEntry[i], s.MDRList.regionEntry[i]))
            return 1;
    return 0;
}

// Both records come from the caller; nothing is loaded here. The test goes down by enable flags: a
// flag that differs is a change at once, and a section that is off on both sides is passed over,
// so leftover values in it do not count.
int pl_cmp_updateChannel(const ChannelSetting *n, const ChannelSetting *s)
{
    if (n->enabled != s->enabled)
        return 1;
    // The flags are equal by now, so this means off on both sides and ends the comparison before
    // any other field is read.
    if (!n->enabled)
        return 0;

    const AudioStream &na = n->audio, &sa = s->audio;
    if (na.enabled != sa.enabled)
        return 1;
    // Testing the new side's flag is enough, since unequal flags have already returned.
    if (na.enabled &&
        (!field_equals(na.format.codecType, sa.format.codecType) ||
         !field_equals(na.format.codecSubType, sa.format.codecSubType) ||
         na.transport.multicastEnabled != sa.transport.multicastEnabled ||
         !field_equals(na.transport.multicastAddress, sa.transport.multicastAddress) ||
         na.transport.multicastPort != sa.transport.multicastPort || na.transport.ttl != sa.transport.ttl))
        return 1;

    const MetaStream &nm = n->meta, &sm = s->meta;
    if (nm.enabled != sm.enabled)
        return 1;
    if (nm.enabled &&
        (nm.format.mdAlarmEnabled != sm.format.mdAlarmEnabled ||
         nm.transport.multicastEnabled != sm.transport.multicastEnabled ||
         nm.transport.multicastPort != sm.transport.multicastPort || nm.transport.ttl != sm.transport.ttl ||
         !field_equals(nm.transport.multicastAddress, sm.transport.multicastAddress)))
        return 1;

    // Name, token and transport type belong to the channel itself, so they are compared before the
    // video flag can end the test early.
    if (!field_equals(n->name, s->name) || !field_equals(n->token, s->token) || n->transportType != s->transportType ||
        n->video.enabled != s->video.enabled)
        return 1;
    if (!n->video.enabled)
        return 0;

    const VideoFormat &nf = n->video.format, &sf = s->video.format;
    const StreamTransport &nt = n->video.transport, &st = s->video.transport;
    // Bitrate and quality are both compared, whichever of them constantBitrate puts to use.
    return nf.bitrateInKbps != sf.bitrateInKbps || nf.constantBitrate != sf.constantBitrate ||
           nf.frameRate != sf.frameRate || nf.gop != sf.gop || nf.quality != sf.quality ||
           nf.resolutionHeight != sf.resolutionHeight || nf.resolutionWidth != sf.resolutionWidth ||
           !field_equals(nf.codecType, sf.codecType) || nt.multicastEnabled != st.multicastEnabled ||
           !field_equals(nt.multicastAddress, st.multicastAddress) || nt.multicastPort != st.multicastPort ||
           nt.ttl != st.ttl || nf.customQt != sf.customQt;
}

}  // extern "C"
