// The rule list: built from the stored policy at init, then changed rule by
// rule as the commands arrive.
#include "event_policy.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "event_codes.h"
#include "record_field.h"
#include "settings/accessors.h"
#include "singly_list.h"

SEventRuleList eventPolicy = {0, nullptr, nullptr};

namespace {

struct EventType {
    const char *name;
    int32_t code;
};

const EventType eventTypeTable[] = {
    {"MD", EVENT_MD},       {"PIR", EVENT_PIR},     {"AD", EVENT_AD},
    {"DI", EVENT_DI},       {"DI2", EVENT_DI2},     {"SCHEDULE", EVENT_SCHEDULE},
    {"IVAMD", EVENT_IVAMD}, {"IVAPC", EVENT_IVAPC}, {"IVAFZ", EVENT_IVAFZ},
};

// Fills a node from a stored rule.  An updated node is not zeroed first:
// a rejected interval list keeps the intervals it had.
void build_node(SEventRule *node, const EventRuleSetting *rule)
{
    node->enabled = rule->enabled;
    field_copy(node->name, rule->token);
    node->eventCode = eventType_code(field_text(rule->eventName).c_str());
    schedule_parse(&node->schedule, &rule->sched);
    eventAction_parse(&node->actions, field_text(rule->actions).c_str());
    eventCond_parse(node->sources, field_text(rule->eventCondStr).c_str());
    memcpy(node->speakerClip, rule->speaker.name, sizeof node->speakerClip);
    node->mail = rule->mail;
    node->udp = rule->udp;
    node->multicast = rule->multicast;
    node->snapshotInterval = rule->snapshotInterval;
}

bool rule_matches(const SEventRule *node, const SEventPacket *packet)
{
    return node->eventCode == packet->type && node->enabled != 0 &&
           schedule_covers(&node->schedule, packet->time) == 1 && eventPolicy_regionPasses(node->sources, packet);
}

SEventRule *find(const char *token, SEventRule **before)
{
    return list_find(
        eventPolicy, [token](const SEventRule *node) { return strcmp(node->name, token) == 0; }, before);
}

void free_all()
{
    SEventRule *node = eventPolicy.head;
    while (node) {
        SEventRule *next = node->next;
        free(node);
        node = next;
    }
    eventPolicy = {0, nullptr, nullptr};
}

}  // namespace

int32_t eventType_code(const char *name)
{
    for (const EventType &t : eventTypeTable)
        if (strcmp(t.name, name) == 0)
            return t.code;
    return 0;
}

int eventPolicy_init()
{
    printf("eventPolicy: init\n");
    free_all();
    EventPolicySetting *policy = static_cast<EventPolicySetting *>(calloc(1, sizeof(EventPolicySetting)));
    if (!policy)
        return 1;
    int rc = rl_getEventPolicySetting(policy);
    if (rc == 0) {
        int count = policy->ruleList.size;
        if (count > 15)
            count = 15;
        for (int i = 0; i < count; i++)
            eventPolicy_addRule(&policy->ruleList.cEntry[i]);
    }
    free(policy);
    return rc == 0 ? 0 : 1;
}

int eventPolicy_deinit()
{
    printf("eventPolicy: deinit\n");
    free_all();
    return 0;
}

int eventPolicy_addRule(const EventRuleSetting *rule)
{
    printf("Adding rule - name: %s, enabled: %d, event: %s, sched: %d, actions: %s\n", field_text(rule->token).c_str(),
           rule->enabled, field_text(rule->eventName).c_str(), rule->sched.type, field_text(rule->actions).c_str());
    SEventRule *node = static_cast<SEventRule *>(calloc(1, sizeof(SEventRule)));
    if (!node) {
        perror("malloc(sizeof(SEventRule)");
        printf("Adding rule failed\n");
        return 1;
    }
    build_node(node, rule);
    list_append(eventPolicy, node);
    return 0;
}

int eventPolicy_updateRule(const EventRuleSetting *rule)
{
    std::string token = field_text(rule->token);
    SEventRule *node = find(token.c_str(), nullptr);
    if (!node) {
        fprintf(stderr, "Warning: no rule %s to update!\n", token.c_str());
        return 1;
    }
    build_node(node, rule);
    return 0;
}

int eventPolicy_removeRule(const char *token)
{
    SEventRule *prev = nullptr;
    SEventRule *node = find(token, &prev);
    if (!node)
        return 1;
    list_unlink(eventPolicy, prev, node);
    free(node);
    return 0;
}

int32_t eventPolicy_ruleCode(const char *token)
{
    SEventRule *node = find(token, nullptr);
    return node ? node->eventCode : 0;
}

bool eventPolicy_otherEnabled(int32_t eventCode, const char *token)
{
    for (SEventRule *node = eventPolicy.head; node; node = node->next)
        if (node->eventCode == eventCode && node->enabled && strcmp(node->name, token) != 0)
            return true;
    return false;
}

bool eventPolicy_regionPasses(const int32_t *sources, const SEventPacket *packet)
{
    if (packet->type != EVENT_MD)
        return true;
    int index = packet->source - EVENT_SOURCE_CH1;
    if (index < 0 || index > 15 || !sources[index])
        return false;
    if (packet->length != 4)
        return false;
    uint32_t mask;
    memcpy(&mask, packet->payload, sizeof mask);
    for (int r = 1; r <= 3; r++)
        if ((mask & (1u << (r - 1))) && sources[16 + 3 * index + r - 1])
            return true;
    return false;
}

// Every matching rule adds its actions to one set, which runs once, so an
// action asked for by several rules happens once per event.
int eventPolicy_handleEvent(const SEventPacket *packet)
{
    if (packet->type == EVENT_MD && mdLimiter_pass() == 0)
        return 0;
    SEventActionSet set;
    memset(&set, 0, sizeof set);
    for (const SEventRule *node = eventPolicy.head; node; node = node->next)
        if (rule_matches(node, packet))
            actionSet_merge(&set, &node->actions, node->speakerClip, &node->mail, &node->udp, &node->multicast);
    actionSet_execute(&set, packet);
    return 0;
}
