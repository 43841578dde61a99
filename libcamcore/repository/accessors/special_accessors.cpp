// Accessors that do more than one load, save or list action.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <memory>

#include "list_action.h"
#include "nvram.h"
#include "record_engine.h"
#include "record_field.h"
#include "settings/accessors.h"
#include "result_codes.h"

namespace {

// Loads a record on the heap (event policy and friends are too large for
// small thread stacks).  Null when memory is short.
template <class T>
struct Loaded {
    // The memory comes from calloc, so the deleter has to be free; the default delete would not
    // match it.
    std::unique_ptr<T, void (*)(void *)> rec{static_cast<T *>(calloc(1, sizeof(T))), free};
    // Stays at failure when the allocation fails, because the getter is then not called.
    int result = RC_FAILURE;
};

// Callers must test rec before use, and can read the getter's own answer from result.
template <class T>
Loaded<T> load(int (*getter)(T *))
{
    Loaded<T> l;
    if (l.rec)
        l.result = getter(l.rec.get());
    return l;
}

// Entries a loaded list may hold: its count, cut to the record's slots.
template <size_t N>
int storedEntries(int32_t size)
{
    // The count comes from the store and may be out of range. With N = 5, a size of 7 gives 5 and
    // a size of -1 gives 0, so loops stay inside the array. N is given by hand at each call and
    // must not exceed the array's length.
    return size < 0 ? 0 : (size > (int32_t)N ? (int)N : (int)size);
}

int setInt(const char *key, int32_t value)
{
    // Fits the longest value, "-2147483648", which is 11 characters plus the terminating NUL.
    char text[12];
    snprintf(text, sizeof text, "%d", (int)value);
    return nvram_set(key, text);
}

// Does what runListMethod does for a whole record, but lets the caller choose the identifying
// fields, since the reset below runs without them.
int runVisionFZ(VisionFZ *record, int action, const MapIdName *ids, int idCount)
{
    MapinfoTable *table = static_cast<MapinfoTable *>(calloc(1, sizeof(MapinfoTable)));
    if (!table)
        return RC_FAILURE;
    initMapinfoTable(table, action, 10, idCount, ids, "VisionFZ");
    table->depthCapacity[0] = 10;
    int result = rl_utilitybyExtraAction("VisionFZ", record, (int)sizeof(VisionFZ), table, 1);
    free(table);
    return result;
}

}  // namespace

extern "C" int rl_setMotionDetection(MDEntry *entry)
{
    // Nothing stored yet for this channel is a first save, not a fault: only
    // the add's result counts.
    rl_ActionMethodMD1(entry, LIST_DELETE);
    // Returning here keeps a refused entry from reaching the direct writes, which would otherwise
    // replace the count and slot 0 for an entry that was not stored.
    int added = rl_ActionMethodMD(entry, LIST_ADD);
    if (added != 0)
        return added;
    // The store describes exactly this entry, in slot 0.
    if (nvram_set("MD.MDList.size", "1") != 0 || setInt("MD.MDList.MDEntry0.channelIndex", entry->channelIndex) != 0 ||
        setInt("MD.MDList.MDEntry0.detectionInterval", entry->detectionInterval) != 0 ||
        setInt("MD.MDList.MDEntry0.enabled", entry->enabled) != 0)
        return RC_FAILURE;
    return RC_OK;
}

extern "C" int rl_setVisionFZSetting(VisionFZ *record)
{
    VisionFZ empty = {};
    // The reset gets an empty record of its own, so the zones the caller wants stored are still
    // intact for the add.
    runVisionFZ(&empty, LIST_RESET, nullptr, 0);
    return runVisionFZ(record, LIST_ADD, _VisionFZ_MapID, _VisionFZ_MapID_size);
}

extern "C" int rl_updateChannels(ChannelSetSetting *record)
{
    // A copy on the heap keeps the large record off the stack, and nothrow turns a lack of memory
    // into an error code instead of an exception leaving a C function.
    std::unique_ptr<ChannelSetSetting> saved(new (std::nothrow) ChannelSetSetting(*record));
    if (!saved)
        return RC_FAILURE;
    // The action works directly on the caller's record, so that record is put back afterwards
    // whether or not the update succeeded.
    int result = rl_ActionMethodChannels(record, LIST_UPDATE);
    *record = *saved;
    return result;
}

extern "C" int rl_setInboundChannel(InboundChannel *channel)
{
    InboundSetting list = {};
    rl_ActionMethodInboundChannels(&list, LIST_RESET);
    // The reset ran on this same record, so it is cleared again to keep anything left in it out of
    // the add.
    list = InboundSetting{};
    list.inboundList.channels[0] = *channel;
    rl_ActionMethodInboundChannels(&list, LIST_ADD);
    return RC_OK;
}

// The index in the record is the search key, and the whole record is overwritten on a match.
// Without a match it stays untouched and the answer is still RC_OK, so callers can't tell the two
// apart by the result. Should an index occur twice, the later entry wins.
extern "C" int rl_getChannel(ChannelSetting *channel)
{
    auto all = load(rl_getChannels);
    if (!all.rec)
        return RC_OK;
    const ChannelList &l = all.rec->channelList;
    for (int i = 0; i < storedEntries<5>(l.size); ++i)
        if (l.channels[i].index == channel->index)
            *channel = l.channels[i];
    return RC_OK;
}

extern "C" int rl_getMotionDetection(MDEntry *entry)
{
    auto all = load(rl_getMotionDetections);
    if (!all.rec)
        return RC_OK;
    const MDEntryList &l = all.rec->MDList;
    for (int i = 0; i < storedEntries<5>(l.size); ++i)
        if (l.MDEntry[i].channelIndex == entry->channelIndex) {
            *entry = l.MDEntry[i];
            // The first entry for a channel wins here, unlike in rl_getChannel.
            break;
        }
    return RC_OK;
}

extern "C" int rl_getEventRuleSetting(EventRuleSetting *rule)
{
    auto all = load(rl_getEventPolicySetting);
    if (!all.rec)
        return RC_OK;
    const EventRuleList &l = all.rec->ruleList;
    for (int i = 0; i < storedEntries<15>(l.size); ++i)
        if (field_equals(l.cEntry[i].token, rule->token))
            *rule = l.cEntry[i];
    // Also reached when no token matched; the rule then keeps the caller's values.
    return RC_OK;
}

extern "C" int rl_getSchedule(ScheduleSetting *schedule)
{
    auto all = load(rl_getSchedules);
    if (!all.rec)
        return RC_FAILURE;
    const ScheduleList &l = all.rec->sList;
    for (int i = 0; i < storedEntries<20>(l.size); ++i)
        if (field_equals(l.sEntry[i].name, schedule->name))
            *schedule = l.sEntry[i];
    // Passes on the load's result, so a schedule list that can't be loaded is reported, while a
    // name that isn't found is not.
    return all.result;
}

extern "C" int rl_getWhiteLEDSetting(LightEntry *light)
{
    auto all = load(rl_getsWhiteLEDSetting);
    if (!all.rec)
        return RC_OK;
    const LightList &l = all.rec->lightList;
    for (int i = 0; i < storedEntries<3>(l.size); ++i)
        if (field_equals(l.lightEntry[i].name, light->name))
            *light = l.lightEntry[i];
    return RC_OK;
}

// Both halves are saved even if the first fails, and the HTTP error takes precedence over the
// HTTPS one.
extern "C" int rl_setAllHTTP(AllHTTPSetting *both)
{
    int http = rl_setHTTP(&both->http);
    int https = rl_setHTTPS(&both->https);
    return http != RC_OK ? http : https;
}

// A null key, a missing text and a text that doesn't start with a number give 0, the same as a
// stored 0.
extern "C" int rl_getStoredInt(const char *key)
{
    const char *text = key ? nvram_safe_get(key) : nullptr;
    return text ? atoi(text) : 0;
}

extern "C" int rl_getPreAlarmEnabled(void) { return rl_getStoredInt("ModuleInfo.preAlarmEnabled"); }

extern "C" int rl_addRegion(void *) { return RC_OK; }
extern "C" int rl_deleteRegion(void *) { return RC_OK; }
extern "C" int rl_updateRegion(void *) { return RC_OK; }
extern "C" int rl_ActionMethodDay(void *, int) { return RC_OK; }
extern "C" int rl_upgradeFirmware(const char *) { return RC_OK; }
extern "C" int rl_reboot(void) { return RC_OK; }

extern "C" int rl_importConfigFile(const char *)
{
    fputs("\n:rl_ADIMIN import file\n", stdout);
    return RC_OK;
}

extern "C" int rl_exportConfigFile(const char *)
{
    fputs("\rl_ADIMIN export file\n", stdout);
    return RC_OK;
}
