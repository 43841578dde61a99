// List-action methods: each runs one list action on its repository with a
// fixed capacity, depth slots, identifying fields and list path.  Methods
// that take one element place it in slot 0 of an otherwise zeroed record.
#include <stdlib.h>
#include <string.h>

#include "list_action.h"
#include "record_engine.h"
#include "settings/accessors.h"
#include "result_codes.h"

namespace {

// Describes one list method as constant data, so that runListMethod can serve them all. The table
// further down supplies a row per method, and the macros turn each row into a function holding its
// own static ListMethod. The members are filled by position, so their order here must match the
// initialiser in RL_DEFINE_METHOD and the values produced by the layout and id macros.
struct ListMethod {
    const char *repository;
    int recordSize;
    int entryOffset;  // where an incoming element goes; -1: the whole record comes in
    int entrySize;
    int capacity;
    int depth1, depth2;  // slots walked at list depths 1 and 2 (0: unset)
    const MapIdName *mapIds;
    // A pointer, so the count is read when the method runs and the description itself can stay
    // constant. Null stands for no identifying fields.
    const int *mapIdCount;
    const char *listPath;
};

// Sets up the table for the engine, wraps a single element in a full record if needed, runs the
// action and frees what it allocated. The engine's result is passed on unchanged; RC_FAILURE is
// also the answer when memory runs out.
int runListMethod(const ListMethod &m, void *incoming, int action)
{
    // Zeroed, so that table members not set below start at 0.
    MapinfoTable *table = static_cast<MapinfoTable *>(calloc(1, sizeof(MapinfoTable)));
    if (!table)
        return RC_FAILURE;
    initMapinfoTable(table, action, m.capacity, m.mapIdCount ? *m.mapIdCount : 0, m.mapIds, m.listPath);
    table->depthCapacity[0] = m.depth1;
    table->depthCapacity[1] = m.depth2;

    // With a whole-record method the engine works straight on the caller's memory and may change
    // it; rl_updateChannels keeps a copy for that reason.
    void *record = incoming;
    if (m.entryOffset >= 0) {
        // The other slots and the list's own size stay zero. For a user this means a
        // UserSetSetting with the account in users[0] and userList.size still 0.
        record = calloc(1, (size_t)m.recordSize);
        if (!record) {
            free(table);
            return RC_FAILURE;
        }
        // The element is copied in but not back out, so the caller's single element is left as it
        // was passed.
        memcpy(static_cast<char *>(record) + m.entryOffset, incoming, (size_t)m.entrySize);
    }
    int result = rl_utilitybyExtraAction(m.repository, record, m.recordSize, table, 1);
    // Only the wrapper record belongs to this function; an incoming record stays with the caller.
    if (record != incoming)
        free(record);
    free(table);
    return result;
}

// Yields three values, for recordSize, entryOffset and entrySize. The slot names the array itself,
// so its offset is that of element 0. E must be the method's incoming type, because that many
// bytes are read from the caller's pointer.
#define ENTRY(R, slot, E) (int)sizeof(R), (int)offsetof(R, slot), (int)sizeof(E)
// The -1 offset makes runListMethod skip the wrapping; the third value only keeps the member count
// equal to that of ENTRY.
#define WHOLE(R) (int)sizeof(R), -1, (int)sizeof(R)
// Pastes _size onto the array's name, so an id array can be used here only if a matching count
// variable exists.
#define IDS(t) t, &t##_size
#define NO_IDS nullptr, nullptr

// method, incoming type, repository, layout, capacity, depth 1/2, identifying fields, list path
#define LIST_METHOD_TABLE(X)                                                                                           \
    X(rl_ActionMethodUser, UserSetting, "UserSetSetting", ENTRY(UserSetSetting, userList.users, UserSetting), 10, 10,  \
      0, IDS(_UserSetting_MapID), "UserSetSetting.userList")                                                           \
    X(rl_ActionMethodChannel, ChannelSetting, "ChannelSetSetting",                                                     \
      ENTRY(ChannelSetSetting, channelList.channels, ChannelSetting), 2, 2, 0, IDS(_ChannelSetSetting_MapID),          \
      "ChannelSetSetting.channelList")                                                                                 \
    X(rl_ActionMethodChannels, ChannelSetSetting, "ChannelSetSetting", WHOLE(ChannelSetSetting), 2, 2, 0,              \
      IDS(_ChannelSetSetting_MapID), "ChannelSetSetting.channelList")                                                  \
    X(rl_ActionMethodInboundChannels, InboundSetting, "InboundSetting", WHOLE(InboundSetting), 2, 2, 0,                \
      IDS(_SInboundChannelSetSetting_MapID), "InboundSetting") /* the record's 2 slots */                              \
    X(rl_ActionMethodSchedule, ScheduleSetting, "ScheduleSetSetting",                                                  \
      ENTRY(ScheduleSetSetting, sList.sEntry, ScheduleSetting), 10, 10, 0, IDS(_ScheduleSetting_MapID),                \
      "ScheduleSetSetting.sList")                                                                                      \
    X(rl_ActionMethodMD, MDEntry, "MD", ENTRY(MDSetting, MDList.MDEntry, MDEntry), 2, 2, 3, IDS(_MD_MapID),            \
      "MD.MDList.MDEntry")                                                                                             \
    X(rl_ActionMethodMD1, MDEntry, "MD", ENTRY(MDSetting, MDList.MDEntry, MDEntry), 2, 2, 3, IDS(_MD1_MapID),          \
      "MD.MDList")                                                                                                     \
    X(rl_ActionMethodMD2, MDEntry, "MD1", ENTRY(MD1Setting, MDList.MDEntry, MDEntry), 2, 2, 3, IDS(_MD1_MapID),        \
      "MD.MDList")                                                                                                     \
    X(rl_ActionMethodEventRule, EventRuleSetting, "Event",                                                             \
      ENTRY(EventPolicySetting, ruleList.cEntry, EventRuleSetting), 15, 15, 0, IDS(_EventRule_MapID),                  \
      "Event.ruleList")                                                                                                \
    X(rl_ActionMethodWhiteLED, LightEntry, "Light", ENTRY(Light, lightList.lightEntry, LightEntry), 1, 1, 0,           \
      IDS(_LightSetting_MapID), "Light.lightList")                                                                     \
    X(rl_ActionMethodIPFilter, IPFilterSetting, "IPFilterSetting", WHOLE(IPFilterSetting), 10, 10, 0, NO_IDS, nullptr) \
    X(rl_ActionMethodWIFI, WIFISetting, "WIFISetting", WHOLE(WIFISetting), 4, 4, 0, NO_IDS, nullptr)                   \
    X(rl_ActionMethodEmail, EmailSetting, "EmailSetting", WHOLE(EmailSetting), 2, 2, 0, NO_IDS, nullptr)               \
    X(rl_ActionMethodFTP, FTPSetting, "FTPSetting", WHOLE(FTPSetting), 2, 2, 0, NO_IDS, nullptr)                       \
    X(rl_ActionMethodConsumerEvent, ConsumerEventSetting, "ConsumerEventSetting", WHOLE(ConsumerEventSetting), 2, 2,   \
      0, NO_IDS, nullptr)                                                                                              \
    X(rl_ActionMethodEventPolicy, EventPolicySetting, "Event", WHOLE(EventPolicySetting), 10, 10, 7, NO_IDS, nullptr)  \
    X(rl_ActionMethodGPIOSetting, GPIOSetting, "GPIOSetting", WHOLE(GPIOSetting), 10, 1, 0, NO_IDS, nullptr)           \
    X(rl_ActionMethodMsnbot, Msnbot, "Msnbot", WHOLE(Msnbot), 10, 5, 0, NO_IDS, nullptr)

}  // namespace

// The layout and ids arguments expand to three and two values, so these seven arguments fill the
// ten members of ListMethod. The description is static and constant, so calls share it without
// writing to it.
#define RL_DEFINE_METHOD(method, T, repo, layout, cap, d1, d2, ids, path)   \
    extern "C" int method(T *incoming, int action)                          \
    {                                                                       \
        static const ListMethod m = {repo, layout, cap, d1, d2, ids, path}; \
        return runListMethod(m, incoming, action);                          \
    }
// Generates the methods that take an action; the calls generated after it are thin wrappers that
// pass a fixed action to one of them.
LIST_METHOD_TABLE(RL_DEFINE_METHOD)
#undef RL_DEFINE_METHOD

#define RL_DEFINE_CALL(fn, method, T, action) \
    extern "C" int fn(T *incoming) { return method(incoming, action); }
RL_LIST_CALLS(RL_DEFINE_CALL)
#undef RL_DEFINE_CALL
