// The event family's commands as alarmd serves them.
//
// One table lists every command: plain sets and gets of a settings record
// (with the record's size), the rule and subscription commands with their
// own handlers, and the ids that are always refused.  Trace lines go to
// stdout before the size test; error texts go to stderr.
#include "alarmd.h"

#include <stdio.h>
#include <string.h>

#include "event_commands.h"
#include "msgq_message.h"
#include "event_notify.h"
#include "event_packet.h"
#include "event_policy.h"
#include "process_run.h"
#include "result_codes.h"
#include "settings/accessors.h"
#include "record_field.h"

namespace {

enum class Kind { Set, Get, Custom, Refused };

// Handlers of custom commands get the request (zero past its length) and
// the reply buffer; they return the result and set the reply length.
struct Exchange {
    const void *request;
    uint32_t length;
    void *reply;
    uint32_t *replyLength;
};

struct Command {
    uint32_t id;
    const char *trace;  // printed on stdout first, or nullptr
    Kind kind;
    uint32_t size;                     // exact request size of a set, reply size of a get (0: unchecked)
    int (*record)(void *record);       // Set and Get: the store call
    int (*custom)(const Exchange &x);  // Custom
    void (*after)();                   // Set: runs whatever the store answered
};

template <typename T, int (*F)(T *)>
int on_record(void *record)
{
    return F(static_cast<T *>(record));
}

// The record a request carries; bytes past the request's length are zero.
template <typename T>
T request_copy(const Exchange &x)
{
    T record;
    memset(&record, 0, sizeof record);
    memcpy(&record, x.request, x.length < sizeof record ? x.length : sizeof record);
    return record;
}

// ---- rules ----------------------------------------------------------------

std::string token_of(const EventRuleSetting &rule) { return field_text(rule.token); }

std::string event_name_of(const EventRuleSetting &rule) { return field_text(rule.eventName); }

// Changes the rule list under schedule_mutex, raising schedule_changed when
// the change touches a scheduled rule; the list operation's result.
template <typename Touches, typename Change>
int change_list(Touches touchesSchedule, Change change)
{
    pthread_mutex_lock(&schedule_mutex);
    if (touchesSchedule())
        schedule_changed = 1;
    int rc = change();
    pthread_mutex_unlock(&schedule_mutex);
    return rc;
}

int rule_add(const Exchange &x)
{
    EventRuleSetting rule = request_copy<EventRuleSetting>(x);
    if (rule.udp.duration == 0)
        rule.udp.duration = 10;
    if (rule.multicast.duration == 0)
        rule.multicast.duration = 10;
    if (rule.multicast.ttl == 0)
        rule.multicast.ttl = 10;
    eventPolicy_switchSensor(event_name_of(rule).c_str(), rule.enabled);
    int rc = rl_addEventRuleSetting(&rule);
    if (rc != 0)
        return rc;
    return change_list([&] { return field_equals(rule.eventName, "SCHEDULE"); },
                       [&] { return eventPolicy_addRule(&rule); });
}

int rule_update(const Exchange &x)
{
    EventRuleSetting rule = request_copy<EventRuleSetting>(x);
    eventPolicy_switchSensor(event_name_of(rule).c_str(), rule.enabled);
    int rc = rl_updateEventRuleSetting(&rule);
    if (rc != 0)
        return rc;
    // A rule that becomes or stops being a schedule changes the table.
    return change_list(
        [&] {
            return field_equals(rule.eventName, "SCHEDULE") ||
                   eventPolicy_ruleCode(token_of(rule).c_str()) == EVENT_SCHEDULE;
        },
        [&] { return eventPolicy_updateRule(&rule); });
}

int rule_remove(const Exchange &x)
{
    EventRuleSetting rule = request_copy<EventRuleSetting>(x);
    std::string token = token_of(rule);
    std::string eventName = event_name_of(rule);
    int32_t code = eventPolicy_ruleCode(token.c_str());
    // The sensor stays on while another enabled rule still needs it.
    if (!eventPolicy_otherEnabled(eventType_code(eventName.c_str()), token.c_str()))
        eventPolicy_switchSensor(eventName.c_str(), 0);
    int rc = rl_removeEventRuleSetting(&rule);
    if (rc != 0)
        return rc;
    return change_list([&] { return code == EVENT_SCHEDULE; }, [&] { return eventPolicy_removeRule(token.c_str()); });
}

// The request names the rule by its token; bytes past a short request are
// zero, so nothing but the stored rule or the caller's own bytes come back.
int rule_get(const Exchange &x)
{
    EventRuleSetting rule = request_copy<EventRuleSetting>(x);
    int rc = rl_getEventRuleSetting(&rule);
    if (rc == 0) {
        memcpy(x.reply, &rule, sizeof rule);
        *x.replyLength = sizeof rule;
    }
    return rc;
}

// ---- subscriptions ----------------------------------------------------------

int subscription_add(const Exchange &x)
{
    SEventSubscription s = request_copy<SEventSubscription>(x);
    return eventNotify_add(&s);
}

int subscription_renew(const Exchange &x)
{
    SEventSubscription s = request_copy<SEventSubscription>(x);
    return eventNotify_renew(&s);
}

int subscription_cancel(const Exchange &x)
{
    SEventSubscription s = request_copy<SEventSubscription>(x);
    return eventNotify_cancel(&s);
}

// ---- follow-ups of sets -----------------------------------------------------

void reload_limiter() { mdLimiter_load(); }

void restart_alarm_recorder() { run_program({"alarmvr", "restart"}); }

#define SET(id, trace, T, fn, after)                                      \
    {                                                                     \
        id, trace, Kind::Set, sizeof(T), on_record<T, fn>, nullptr, after \
    }
#define GET(id, trace, T, fn)                                               \
    {                                                                       \
        id, trace, Kind::Get, sizeof(T), on_record<T, fn>, nullptr, nullptr \
    }
#define CUSTOM(id, size, fn)                                  \
    {                                                         \
        id, nullptr, Kind::Custom, size, nullptr, fn, nullptr \
    }
#define REFUSED(id)                                              \
    {                                                            \
        id, nullptr, Kind::Refused, 0, nullptr, nullptr, nullptr \
    }

constexpr Command commands[] = {
    SET(MSG_SET_EVENT_POLICY, nullptr, EventPolicySetting, rl_setEventPolicySetting, nullptr),
    GET(MSG_GET_EVENT_POLICY, nullptr, EventPolicySetting, rl_getEventPolicySetting),
    CUSTOM(MSG_ADD_EVENT_RULE, sizeof(EventRuleSetting), rule_add),
    CUSTOM(MSG_UPDATE_EVENT_RULE, sizeof(EventRuleSetting), rule_update),
    CUSTOM(MSG_REMOVE_EVENT_RULE, sizeof(EventRuleSetting), rule_remove),
    CUSTOM(MSG_GET_EVENT_RULE, 0, rule_get),
    REFUSED(MSG_REMOVE_ALL_EVENT_RULES),
    SET(MSG_SET_MD_POLICY, nullptr, MDPolicySetting, rl_setMDPolicySetting, reload_limiter),
    GET(MSG_GET_MD_POLICY, nullptr, MDPolicySetting, rl_getMDPolicySetting),
    SET(MSG_SET_EMAIL_SETTING, "MSG_SET_EMAIL_SETTING", EmailSetting, rl_setEmailSetting, nullptr),
    GET(MSG_GET_EMAIL_SETTING, "MSG_GET_EMAIL_SETTING", EmailSetting, rl_getEmailSetting),
    SET(MSG_SET_FTP_SETTING, "MSG_SET_FTP_SETTING", FTPSetting, rl_setFTPSetting, nullptr),
    GET(MSG_GET_FTP_SETTING, "MSG_GET_FTP_SETTING", FTPSetting, rl_getFTPSetting),
    SET(MSG_SET_ALARM_MEDIA_INFO, nullptr, AlarmMediaInfo, rl_setAlarmMediaInfo, restart_alarm_recorder),
    GET(MSG_GET_ALARM_MEDIA_INFO, nullptr, AlarmMediaInfo, rl_getAlarmMediaInfo),
    SET(MSG_SET_SAMBA, "MSG_SET_SAMBA", SambaSetting, rl_setSambaSetting, nullptr),
    GET(MSG_GET_SAMBA, "MSG_GET_SAMBA", SambaSetting, rl_getSambaSetting),
    SET(MSG_SET_EVENTHTTP, "MSG_SET_EVENTHTTP", EventHttpSetting, rl_setEventHttpSetting, nullptr),
    GET(MSG_GET_EVENTHTTP, "MSG_GET_EVENTHTTP", EventHttpSetting, rl_getEventHttpSetting),
    SET(MSG_SET_CONSUMER_EVENT, nullptr, ConsumerEventSetting, rl_setConsumerEventSetting, nullptr),
    GET(MSG_GET_CONSUMER_EVENT, nullptr, ConsumerEventSetting, rl_getConsumerEventSetting),
    REFUSED(MSG_EVENT_RESERVED_C301),
    CUSTOM(MSG_ADD_EVENT_SUBSCRIPTION, 0, subscription_add),
    CUSTOM(MSG_RENEW_EVENT_SUBSCRIPTION, sizeof(SEventSubscription), subscription_renew),
    CUSTOM(MSG_CANCEL_EVENT_SUBSCRIPTION, sizeof(SEventSubscription), subscription_cancel),
};

#undef SET
#undef GET
#undef CUSTOM
#undef REFUSED

constexpr bool fits_buffer()
{
    for (const Command &c : commands)
        if (c.size > sizeof(EventPolicySetting))
            return false;
    return true;
}
static_assert(fits_buffer(), "a record is larger than the record buffer");

const Command *command_of(uint32_t id)
{
    for (const Command &c : commands)
        if (c.id == id)
            return &c;
    return nullptr;
}

// Records go to the store from an aligned copy, never from the message.  It
// holds the largest record of the table, so no size in a row can overrun it.
alignas(8) unsigned char recordBuffer[sizeof(EventPolicySetting)];

int run_send(const Command &c, const Exchange &x, uint32_t capacity)
{
    if (c.trace)
        printf("%s\n", c.trace);
    switch (c.kind) {
    case Kind::Refused: return RC_FAILURE;
    case Kind::Set:
    case Kind::Custom:
        if (c.size != 0 && x.length != c.size) {
            fprintf(stderr, "Error: invalid input\n");
            return RC_FAILURE;
        }
        break;
    case Kind::Get:
        if (capacity < c.size) {
            fprintf(stderr, "Error: invalid output\n");
            return RC_FAILURE;
        }
        break;
    }
    if (c.kind == Kind::Custom)
        return c.custom(x);
    if (c.kind == Kind::Set) {
        memcpy(recordBuffer, x.request, c.size);
        int rc = c.record(recordBuffer);
        if (c.after)
            c.after();
        return rc;
    }
    memset(recordBuffer, 0, c.size);
    int rc = c.record(recordBuffer);
    if (rc == RC_OK) {
        memcpy(x.reply, recordBuffer, c.size);
        *x.replyLength = c.size;
    }
    return rc;
}

int run_post(uint32_t id, const void *request, uint32_t length)
{
    if (id != MSG_POST_EVENT) {
        fprintf(stderr, "alarmd: unsupported POST msg\n");
        return RC_FAILURE;
    }
    if (length < EVENT_PACKET_HEADER_SIZE) {
        fprintf(stderr, "Error: invalid input\n");
        return RC_FAILURE;
    }
    SEventPacket packet;
    memcpy(&packet, request, EVENT_PACKET_HEADER_SIZE);
    if (packet.length > EVENT_PACKET_MAX_PAYLOAD || length != EVENT_PACKET_HEADER_SIZE + packet.length) {
        fprintf(stderr, "Error: event payload size not matched input\n");
        return RC_FAILURE;
    }
    memcpy(packet.payload, static_cast<const unsigned char *>(request) + EVENT_PACKET_HEADER_SIZE, packet.length);
    return eventPolicy_handleEvent(&packet);
}

}  // namespace

int32_t alarmd_dispatch(uint32_t id, const void *request, uint32_t length, void *reply, uint32_t capacity,
                        uint32_t *replyLength, int32_t *result, int32_t needReply)
{
    *replyLength = 0;
    int32_t rc;
    if (needReply == 0) {
        rc = run_post(id, request, length);
    } else if (const Command *c = command_of(id)) {
        rc = run_send(*c, Exchange{request, length, reply, replyLength}, capacity);
    } else {
        fprintf(stderr, "alarmd: unsupported SEND msg\n");
        rc = RC_FAILURE;
    }
    if (rc != RC_OK)
        *replyLength = 0;
    *result = rc;
    return rc;
}
