// Save-stream overlap test: kind and time keys of a rule pair, week maps.
#include "save_stream_overlap.h"

#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "record_field.h"
#include "settings/accessors.h"

namespace params {
namespace {

// Decides whether a new or changed event rule conflicts with the stored ones. overlap_test reduces
// each pair of rules to a kind answer and a time answer; some pairs are settled by these alone,
// and the others are compared minute by minute on week maps with one byte per minute. The maps
// only gain marks, so they must be zero before week_map_mark fills them.
const int kSaveStreamConflict = 5037;
const int kHexDigitsPerWeek = 42;  // 4 hours a digit

bool scheduled(const EventRuleSetting &r) { return field_text(r.eventName).find("SCHEDULE") != std::string::npos; }
bool saves_stream(const EventRuleSetting &r) { return field_text(r.actions).find("SAVESTREAM") != std::string::npos; }

bool key_in(const char *key, std::initializer_list<const char *> set)
{
    for (const char *k : set)
        if (strcmp(key, k) == 0)
            return true;
    return false;
}

// 1: both save the stream and the pair can be refused; 2: both save the
// stream, triggered by other events; 0: no conflict possible.
int kind_answer(const EventRuleSetting &fresh, const EventRuleSetting &stored)
{
    // The four digits are scheduled and saves for the fresh rule, then the same for the stored
    // one. 0111 means a fresh unscheduled saver against a stored scheduled saver; a 0 in the
    // second or fourth place gives 0.
    char key[64];
    snprintf(key, sizeof key, "%d%d%d%d", scheduled(fresh), saves_stream(fresh), scheduled(stored),
             saves_stream(stored));
    if (key_in(key, {"0111", "1101", "1111"}))
        return 1;
    return strcmp(key, "0101") == 0 ? 2 : 0;
}

// 2: both enabled and one always active; 1: both enabled with schedules.
int time_answer(const EventRuleSetting &fresh, const EventRuleSetting &stored)
{
    char key[64];
    // Digits one and three are the enabled flags, two and four the schedule types. Type 0 stands
    // for always active: 1012 is an always active rule against a type 2 schedule, so no map is
    // needed.
    snprintf(key, sizeof key, "%d%d%d%d", fresh.enabled, fresh.sched.type, stored.enabled, stored.sched.type);
    if (key_in(key, {"1010", "1011", "1012", "1110", "1210"}))
        return 2;
    return key_in(key, {"1111", "1112", "1211", "1212"}) ? 1 : 0;
}

void mark_minutes(uint8_t *map, long start, long count)
{
    // A period that runs past the week's end is cut off there and does not wrap to day 0.
    for (long m = start; m < kWeekMinutes && m - start < count; m++)
        map[m] = 1;
}

void mark_hex_hours(const std::string &text, uint8_t *map)
{
    int digit = 0;
    for (char c : text) {
        if (digit >= kHexDigitsPerWeek)
            return;
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else
            continue;
        // The top bit is the earliest hour: c (1100) as the first digit marks minutes 0..119, and
        // digit 6 begins day 1. Characters skipped above do not use up a digit position.
        for (int bit = 0; bit < 4; bit++)
            if (v & (8 >> bit))
                mark_minutes(map, (digit * 4L + bit) * 60, 60);
        digit++;
    }
}

void mark_periods(const std::string &text, uint8_t *map)
{
    const char *p = text.c_str();
    while (*p) {
        int day, hhmm, minutes;
        // An unreadable entry ends the parse, while a readable one outside the week is skipped.
        if (sscanf(p, "%d:%d-%d", &day, &hhmm, &minutes) != 3)
            return;
        int hour = hhmm / 100, minute = hhmm % 100;
        bool in_week = day >= 0 && day <= 6 && hhmm >= 0 && hour <= 23 && minute <= 59 && minutes > 0;
        // 1:0830-90 gives hhmm 830, hour 8, minute 30, start 1440 + 480 + 30 = 1950, and marks
        // 1950..2039.
        if (in_week)
            mark_minutes(map, day * 1440L + hour * 60L + minute, minutes);
        const char *comma = strchr(p, ',');
        if (!comma)
            return;
        p = comma + 1;
    }
}

bool share_a_minute(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b)
{
    for (int m = 0; m < kWeekMinutes; m++)
        if (a[m] && b[m])
            return true;
    return false;
}

int overlap_test(const EventRuleSetting &rule, bool update)
{
    ModuleInfo module;
    rl_getModuleinfo(&module);
    if (module.saveStreamLimited != 1)
        return 0;

    auto policy = std::make_unique<EventPolicySetting>();
    rl_getEventPolicySetting(policy.get());
    const int slots = static_cast<int>(sizeof policy->ruleList.cEntry / sizeof policy->ruleList.cEntry[0]);
    // The stored size is capped at the array's slots, so the loop stays inside cEntry.
    int count = policy->ruleList.size < slots ? policy->ruleList.size : slots;
    if (count <= 0 || (update && count == 1))
        return 0;

    std::vector<uint8_t> fresh_map(kWeekMinutes), stored_map(kWeekMinutes);
    bool attempted = false, built = false;
    const std::string token = field_text(rule.token);
    for (int i = 0; i < count; i++) {
        const EventRuleSetting &stored = policy->ruleList.cEntry[i];
        if (update && field_text(stored.token) == token)
            continue;
        int kind = kind_answer(rule, stored), time = time_answer(rule, stored);
        if (time == 0)
            continue;
        if (time == 2 && kind == 1)
            return kSaveStreamConflict;
        if (kind != 0 && !attempted) {
            attempted = true;
            if (rule.enabled) {
                week_map_mark(rule.sched, fresh_map.data());
                built = true;
            }
        }
        if (built && stored.enabled) {
            // stored_map is reused from rule to rule; marks left by the previous one would show
            // false overlaps.
            std::fill(stored_map.begin(), stored_map.end(), 0);
            week_map_mark(stored.sched, stored_map.data());
            if (kind == 1 && share_a_minute(fresh_map, stored_map))
                return kSaveStreamConflict;
        }
    }
    return 0;
}

}  // namespace

void week_map_mark(const EventSchedule &sched, uint8_t map[kWeekMinutes])
{
    std::string text = field_text(sched.time);
    if (sched.type == 1)
        mark_hex_hours(text, map);
    else
        mark_periods(text, map);
}

int save_stream_add_test(const EventRuleSetting &rule) { return overlap_test(rule, false); }
int save_stream_update_test(const EventRuleSetting &rule) { return overlap_test(rule, true); }

}  // namespace params
