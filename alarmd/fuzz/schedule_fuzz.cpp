// A rule's schedule text in both forms, then the week seconds it covers, and
// its condition text.  The first byte picks the form.
#include <cstdint>
#include <cstring>
#include <string>

#include "event_schedule.h"

#include <cstdio>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The parsers print each interval; that output is not what is checked.
    return freopen("/dev/null", "w", stdout) == nullptr;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    if (size == 0)
        return 0;
    std::string text((char const *)data + 1, size - 1);
    static SEventSchedule schedule;
    memset(&schedule, 0, sizeof schedule);
    int rc;
    switch (data[0] % 3) {
    case 0: rc = schedule_parseHours(&schedule, text.c_str()); break;
    case 1: rc = schedule_parseList(&schedule, text.c_str()); break;
    default: {
        int32_t table[EVENT_COND_ENTRIES];
        (void)eventCond_parse(table, text.c_str());
        return 0;
    }
    }
    if (rc == 0) {
        for (int32_t t : {0, 1, 3599, 86400, 300000, WEEK_SECONDS - 1})
            (void)schedule_coversWeekSecond(&schedule, t);
        schedule.type = 1 + data[0] % 2;
        (void)schedule_covers(&schedule, 1700000000);
    }
    return 0;
}
