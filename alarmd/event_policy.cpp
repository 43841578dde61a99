// The rule list: built from the stored policy at init, then changed rule by
// rule as the commands arrive.
#include "event_policy.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "event_codes.h"
#include "settings/accessors.h"
#include "singly_list.h"
#include "text_field.h"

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

void build_node(SEventRule *node, const EventRuleSetting *rule)
{
    node->enabled = rule->enabled;
    field_copy(node->name, rule->token);
    node->eventCode = eventType_code(field_text(rule->eventName).c_str());
}

SEventRule *find(const char *token, SEventRule **before)
{
    return list_find(eventPolicy, [token](const SEventRule *node) { return strcmp(node->name, token) == 0; }, before);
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
    printf("Adding rule - name: %s, enabled: %d, event: %s, sched: %d, actions: %s\n",
           field_text(rule->token).c_str(), rule->enabled, field_text(rule->eventName).c_str(),
           rule->sched.type, field_text(rule->actions).c_str());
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

// Matching events to rules and running their actions is not in this module
// yet: an accepted event changes nothing.
int eventPolicy_handleEvent(const SEventPacket *packet)
{
    (void)packet;
    return 0;
}
