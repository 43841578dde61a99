// Parameter-layer setters that do more than check and forward: the paired
// web ports, the overlay, image-quality texts, channels, motion detection,
// regions and event rules.
#include <string.h>

#include <memory>

#include "param_checks.h"
#include "param_layer.h"
#include "save_stream_overlap.h"
#include "settings/accessors.h"
#include "sysl.h"

namespace {

// Takes requests through their checks, then through a change test where there is one, before
// handing them to the system layer. The first non-zero check result ends the call and is returned
// as it is, so a refused request is not sent. The channel setters read the stored record through
// the rl_ getters to compare it with the new one. Adding or updating an event rule puts a
// stream-overlap test between check and send, and the region calls end at their check.
const int kComparedChannelSlots = 2;

// The stored channel of the same index (zeros when none is stored).
ChannelSetting stored_channel(const ChannelSetting &fresh)
{
    ChannelSetting s;
    memset(&s, 0, sizeof s);
    // The index must be set before the read, since it tells rl_getChannel which channel to fetch.
    s.index = fresh.index;
    rl_getChannel(&s);
    return s;
}

// Slots 0 and 1, each against the stored channel among stored slots 0 and
// 1 with the same index; a channel without one counts as unchanged.
bool channels_changed(const ChannelSetSetting &fresh)
{
    auto stored = std::make_unique<ChannelSetSetting>();
    memset(stored.get(), 0, sizeof *stored);
    rl_getChannels(stored.get());
    for (int i = 0; i < kComparedChannelSlots; i++) {
        const ChannelSetting &n = fresh.channelList.channels[i];
        for (int j = 0; j < kComparedChannelSlots; j++) {
            const ChannelSetting &s = stored->channelList.channels[j];
            // Pairs are matched by index, not by slot, so two channels stored in the opposite
            // order are still compared with their own counterparts.
            if (s.index == n.index && pl_cmp_updateChannel(&n, &s))
                return true;
        }
    }
    return false;
}

}  // namespace

extern "C" {

// Each half is checked alone before the pair is compared, and the two ports are sent together or
// not at all.
int pl_setAllHTTP(int session, AllHTTPSetting *both, int flags)
{
    if (int rc = pl_HTTP_check(session, &both->http, flags))
        return rc;
    if (int rc = pl_HTTPS_check(session, &both->https, flags))
        return rc;
    if (int rc = pl_HTTP_HTTPS_Port_check(&both->http, &both->https))
        return rc;
    return sysl_setAllHTTP(session, both);
}

int pl_setVideoOverlay(int session, VideoOverlaySetting *r, int flags)
{
    // With all three parts off the check is skipped, so the overlay can be switched off whatever
    // its other fields hold.
    if (r->useTimestamp || r->useImage || r->useText)
        if (int rc = pl_VideoOverlay_check(session, r, flags))
            return rc;
    return sysl_setVideoOverlay(session, r);
}

int pl_ImageQualitySetting(ImageQualitySetting *r, ImageQualityFlags *flags)
{
    const struct {
        int32_t selected;
        int (*check)(const ImageQualitySetting *, int);
    } parts[] = {
        {flags->basic, pl_ImageQualityBasic_check},
        {flags->color, pl_ImageQualityColor_check},
        {flags->shadding, pl_ImageQualityShadding_check},
        {flags->gamma, pl_ImageQualityGamma_check},
    };
    int checked = 0;
    for (int i = 0; i < 4; i++) {
        if (!parts[i].selected)
            continue;
        if (int rc = parts[i].check(r, 0))
            return rc;
        // Bit i marks part i as checked: basic and gamma selected give 1 | 8 = 9. With nothing
        // selected the mask stays 0 and the call is still sent.
        checked |= 1 << i;
    }
    return sysl_ImageQualitySetting(r, checked);
}

int pl_updateChannel(int session, ChannelSetting *r, int flags)
{
    if (int rc = pl_updateChannel_check(session, r, flags))
        return rc;
    ChannelSetting s = stored_channel(*r);
    // The comparison runs only on a record that passed its check. An equal channel answers
    // RC_UNCHANGED, where the image setters answer RC_OK.
    if (!pl_cmp_updateChannel(r, &s))
        return RC_UNCHANGED;
    return sysl_updateChannel(session, r);
}

int pl_updateChannels(int session, ChannelSetSetting *r, int flags)
{
    for (int i = 0; i < kComparedChannelSlots; i++)
        if (int rc = pl_updateChannel_check(session, &r->channelList.channels[i], flags))
            return rc;
    if (!channels_changed(*r))
        return RC_UNCHANGED;
    // One changed slot is enough to send the whole set, including a slot that did not change.
    return sysl_updateChannels(session, r);
}

int pl_setMotionDetection(MDEntry *r)
{
    if (!pl_cmp_MotionDetection(r))
        return RC_UNCHANGED;
    return sysl_setMotionDetection(r);
}

int pl_addRegion(int session, void *r, int flags) { return pl_addRegion_check(session, r, flags); }
int pl_deleteRegion(int session, void *r, int flags) { return pl_deleteRegion_check(session, r, flags); }
int pl_updateRegion(int session, void *r, int flags) { return pl_updateRegion_check(session, r, flags); }

int pl_addEventRuleSetting(EventRuleSetting *rule, int, int flags)
{
    if (int rc = pl_addEventRule_check(rule, flags))
        return rc;
    // The overlap test takes the rule by reference, so the pointer must not be null here; a
    // non-zero result keeps the rule from being sent.
    if (int rc = params::save_stream_add_test(*rule))
        return rc;
    return sysl_addEventRuleSetting(rule);
}

int pl_updateEventRuleSetting(EventRuleSetting *rule, int, int flags)
{
    if (int rc = pl_updateEventRule_check(rule, flags))
        return rc;
    if (int rc = params::save_stream_update_test(*rule))
        return rc;
    return sysl_updateEventRuleSetting(rule);
}

// Removal goes straight from its check to the system layer, with no overlap test.
int pl_removeEventRuleSetting(EventRuleSetting *rule, int, int flags)
{
    if (int rc = pl_removeEventRule_check(rule, flags))
        return rc;
    return sysl_removeEventRuleSetting(rule);
}

int pl_removeAllEventRuleSetting(int, int, int) { return sysl_removeAllEventRuleSetting(nullptr); }

int pl_getEventRuleSetting(EventRuleSetting *rule) { return sysl_getEventRuleSetting(rule); }

}  // extern "C"
