// The schedule table: SCHEDULE rules grouped by the action of their first
// item, each group's week intervals merged into one list, and the tests the
// schedule thread and the snapshot cycle make against the current time.
#ifndef ALARMD_SCHEDULE_TABLE_H
#define ALARMD_SCHEDULE_TABLE_H

#include <stdint.h>
#include <time.h>

#include "event_policy.h"
#include "event_schedule.h"
#include "settings/records.h"

#define MAX_SCHEDULE_TYPES 10

struct ScheduleInterval {
    int32_t valid;
    int32_t duration;  // seconds
    int32_t begin;     // week seconds
};

struct ScheduleType {
    int32_t active;
    int32_t actionId;
    ScheduleInterval intervals[MAX_SCHEDULE_INTERVALS];
    int32_t running;
    int32_t runBegin;
    int32_t runDuration;
};

// One tick's decisions: the type index of each, the evaluation's local time
// and the seconds from now to the end of the covering interval.
struct ScheduleRequest {
    int32_t recordIndex;
    int32_t snapshotIndex;
    int32_t startSnapshot;
    int32_t stopSnapshot;
    int32_t startRecording;
    int32_t recordingActive;
    int32_t stopRecording;
    struct tm startTime;
    int32_t secondsLeft;
};

// Groups the list's enabled SCHEDULE rules by the action of their first item
// into a zeroed table; rules past MAX_SCHEDULE_TYPES groups are skipped with
// a message.
void scheduleTable_build(ScheduleType *table, const SEventRuleList *list);

// Hands each running action of the old table over to the new one when the
// new table still has its interval (same begin and duration); otherwise
// prints why and calls stop with the action id.
void scheduleTable_carryOver(const ScheduleType *old, ScheduleType *fresh, void (*stop)(int32_t actionId));

// Prints each active entry and its valid intervals.
void scheduleTable_print(const ScheduleType *table);

// One tick's evaluation at week second t: fills the request and marks the
// entries it starts running and those it stops idle.
void scheduleTable_evaluate(ScheduleType *table, int32_t t, ScheduleRequest *request);

// Merges a rule's parsed schedule into the entry: type 0 makes it the whole
// week; each interval of types 1 and 2 absorbs the entry's intervals it
// overlaps or touches, across the week's end too.
void scheduleType_merge(ScheduleType *entry, const SEventSchedule *schedule);

// The first valid interval covering week second t, or -1.
int scheduleType_covering(const ScheduleType *entry, int32_t t);

// Seconds from week second t to the end of the interval covering it.
int32_t schedule_secondsLeft(int32_t begin, int32_t duration, int32_t t);

// Whether a rule's stored schedule covers the local weekday (0 Sunday), hour
// and minute: type 0 always; type 1 the hour bits of the day's hexadecimal
// token; type 2 a "D:HHMM-N" token from its first minute to before N minutes.
bool ruleSchedule_covers(const EventSchedule *sched, int weekday, int hour, int minute);

#endif
