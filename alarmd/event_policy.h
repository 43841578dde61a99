// The in-memory event rules, kept in step with the store by the rule
// commands, and the event path that consults them.
//
// Only the main thread changes the list, and only while holding
// schedule_mutex; the schedule thread reads it under the same mutex.
#ifndef ALARMD_EVENT_POLICY_H
#define ALARMD_EVENT_POLICY_H

#include <stdint.h>

#include "event_action.h"
#include "event_packet.h"
#include "event_schedule.h"
#include "settings/records.h"

// One rule with everything its actions need, so that matching an event
// never reads the store.
struct SEventRule {
    SEventRule *next;
    char name[128];  // the rule's token
    int32_t enabled;
    int32_t eventCode;  // from the event type table, 0 when the name is not in it
    int32_t sources[EVENT_COND_ENTRIES];
    SEventSchedule schedule;
    SEventActionList actions;
    char speakerClip[64];
    MailInfo mail;
    EventUdpTarget udp;
    EventMulticastTarget multicast;
    int32_t snapshotInterval;
};

struct SEventRuleList {
    int32_t count;
    SEventRule *head;
    SEventRule *tail;
};

extern SEventRuleList eventPolicy;

// Code of an event type name ("MD", "PIR", ...), 0 when unknown.
int32_t eventType_code(const char *name);

int eventPolicy_init();
int eventPolicy_deinit();
int eventPolicy_addRule(const EventRuleSetting *rule);
int eventPolicy_updateRule(const EventRuleSetting *rule);
int eventPolicy_removeRule(const char *token);
int32_t eventPolicy_ruleCode(const char *token);
// Whether a listed rule other than `token` is enabled for the event code.
bool eventPolicy_otherEnabled(int32_t eventCode, const char *token);
int eventPolicy_handleEvent(const SEventPacket *packet);
// Whether a rule's channel and regions admit the packet (motion only).
bool eventPolicy_regionPasses(const int32_t *sources, const SEventPacket *packet);

// The motion rate limiter's settings, reloaded when the policy changes.
struct MdLimiterSettings {
    int32_t threshold;
    int32_t windowMs;
};
extern MdLimiterSettings mdLimiter;
int mdLimiter_load();
// Whether one motion event passes, now or at a given monotonic millisecond.
int mdLimiter_pass();
int mdLimiter_passAt(int64_t nowMs);

// The schedule thread: a 500 ms tick that rebuilds its table when
// schedule_changed is set.
int scheduleEvent_init();
int scheduleEvent_deinit();

#endif
