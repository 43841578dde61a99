// A rule's stored schedule (type and text) as the schedule table reads it:
// parsed and merged into a group's intervals twice over (a second rule of
// the same action), then every interval that covers a week second must run
// on past it, and the stored text is matched against the weekday and time
// the next three bytes give.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "event_schedule.h"
#include "schedule_table.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The parsers print each interval; that output is not what is checked.
    return freopen("/dev/null", "w", stdout) == nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    if (size < 4)
        return 0;
    EventSchedule stored;
    memset(&stored, 0, sizeof stored);
    stored.type = data[0] % 4;  // 3: a type no schedule has
    const size_t textSize = size - 4 < sizeof stored.time ? size - 4 : sizeof stored.time;
    memcpy(stored.time, data + 4, textSize);  // not always terminated

    static SEventSchedule parsed;
    static ScheduleType entry;
    memset(&parsed, 0, sizeof parsed);
    memset(&entry, 0, sizeof entry);
    schedule_parse(&parsed, &stored);
    scheduleType_merge(&entry, &parsed);
    scheduleType_merge(&entry, &parsed);
    for (int32_t t : {0, 1, 3599, 86399, 86400, 300000, WEEK_SECONDS - 1}) {
        const int i = scheduleType_covering(&entry, t);
        if (i < 0)
            continue;
        const ScheduleInterval &v = entry.intervals[i];
        if (!v.valid || v.duration <= 0 || v.duration > WEEK_SECONDS || v.begin < 0 || v.begin >= WEEK_SECONDS)
            abort();
        const int32_t left = schedule_secondsLeft(v.begin, v.duration, t);
        if (left <= 0 || left > v.duration)
            abort();
    }
    (void)ruleSchedule_covers(&stored, (int8_t)data[1] % 8, (int8_t)data[2] % 25, (int8_t)data[3] % 61);
    return 0;
}
