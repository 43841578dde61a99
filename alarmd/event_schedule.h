// Rule schedules (week intervals parsed from a rule's schedule text) and the
// condition table of a rule's channels and motion regions.
#ifndef ALARMD_EVENT_SCHEDULE_H
#define ALARMD_EVENT_SCHEDULE_H

#include <stdint.h>

#include "settings/records.h"

#define WEEK_SECONDS 604800
#define MAX_SCHEDULE_INTERVALS 256
#define EVENT_COND_ENTRIES 64

// One interval of a week, in seconds since Sunday 00:00 local time.  The
// start fields only serve the log; matching uses begin and duration.
struct SEventInterval {
    int32_t valid;
    int32_t sec;
    int32_t min;
    int32_t hour;
    int32_t day;
    int32_t duration;
    int32_t begin;
};

// type 0 covers always, 1 is the weekly hour text, 2 the interval list;
// any other type never covers.
struct SEventSchedule {
    int32_t type;
    SEventInterval intervals[MAX_SCHEDULE_INTERVALS];
};

// Stores the type and parses the text of types 1 and 2; 0.
int schedule_parse(SEventSchedule *schedule, const EventSchedule *sched);
// The two text forms; 0, or 1 when the text is rejected.
int schedule_parseHours(SEventSchedule *schedule, const char *text);
int schedule_parseList(SEventSchedule *schedule, const char *text);

// Whether the schedule covers `time` (seconds since the epoch, local time).
int schedule_covers(const SEventSchedule *schedule, int32_t time);
// Whether its intervals cover the week second t (0 to 604799).
bool schedule_coversWeekSecond(const SEventSchedule *schedule, int32_t t);

// Condition table: entry i (0..15) marks channel index i, entry
// 16 + 3 * i + (r - 1) region r of it.  0, or 1 with all entries cleared.
int eventCond_parse(int32_t *table, const char *text);

#endif
