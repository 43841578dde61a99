// Merging SCHEDULE rules into one type's intervals, the time left in the
// covering interval, and the snapshot cycle's test of a rule's schedule.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "schedule_table.h"

namespace {

const int32_t kDay = 86400, kHour = 3600;

EventSchedule sched(int type, const char *text)
{
    EventSchedule s{};
    s.type = type;
    strcpy(s.time, text);
    return s;
}

// The entry's valid intervals as "begin+duration".
std::vector<std::string> merged(const std::vector<EventSchedule> &rules)
{
    ScheduleType entry{};
    for (const EventSchedule &r : rules) {
        SEventSchedule parsed{};
        schedule_parse(&parsed, &r);
        scheduleType_merge(&entry, &parsed);
    }
    std::vector<std::string> out;
    for (const ScheduleInterval &v : entry.intervals)
        if (v.valid)
            out.push_back(std::to_string(v.begin) + "+" + std::to_string(v.duration));
    return out;
}

std::string at(int32_t begin, int32_t duration)
{
    return std::to_string(begin) + "+" + std::to_string(duration);
}

TEST(ScheduleMerge, RulesOfOneTypeBecomeOneListOfIntervals)
{
    struct {
        const char *what;
        std::vector<EventSchedule> rules;
        std::vector<std::string> intervals;
    } cases[] = {
        {"Mon 08-10 and Mon 09-12 overlap", {sched(2, "1:0800-120"), sched(2, "1:0900-180")},
         {at(kDay + 8 * kHour, 4 * kHour)}},
        {"always", {sched(2, "1:0800-120"), sched(0, "")}, {at(0, 604800)}},
        {"apart", {sched(2, "1:0800-60"), sched(2, "3:0800-60")},
         {at(kDay + 8 * kHour, kHour), at(3 * kDay + 8 * kHour, kHour)}},
        {"touching ends join", {sched(2, "1:0800-60"), sched(2, "1:0900-60")}, {at(kDay + 8 * kHour, 2 * kHour)}},
        {"across the week's end", {sched(2, "6:2300-120"), sched(2, "0:0030-90")},
         {at(6 * kDay + 23 * kHour, 3 * kHour)}},
        {"across the week's end, the other order", {sched(2, "0:0030-90"), sched(2, "6:2300-120")},
         {at(6 * kDay + 23 * kHour, 3 * kHour)}},
        {"an unknown type adds nothing", {sched(2, "1:0800-60"), sched(5, "2:0800-60")}, {at(kDay + 8 * kHour, kHour)}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(merged(c.rules), c.intervals);
    }
}

TEST(ScheduleEvaluation, CoveringIntervalAndSecondsLeft)
{
    ScheduleType entry{};
    SEventSchedule parsed{};
    EventSchedule weekend = sched(2, "6:2300-120");
    schedule_parse(&parsed, &weekend);
    scheduleType_merge(&entry, &parsed);
    EventSchedule monday = sched(2, "1:0800-120");
    schedule_parse(&parsed, &monday);
    scheduleType_merge(&entry, &parsed);
    struct {
        const char *what;
        int32_t t;
        int32_t secondsLeft;  // -1: not covered
    } cases[] = {
        {"Mon 08:00:00", kDay + 8 * kHour, 7200},
        {"Mon 09:59:59", kDay + 10 * kHour - 1, 1},
        {"Mon 10:00:00", kDay + 10 * kHour, -1},
        {"Mon 07:59:59", kDay + 8 * kHour - 1, -1},
        {"Sat 23:30", 6 * kDay + 23 * kHour + 1800, 5400},
        {"Sun 00:30, begun last week", 1800, 1800},
        {"Sun 01:00", kHour, -1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        int i = scheduleType_covering(&entry, c.t);
        if (c.secondsLeft < 0) {
            EXPECT_EQ(i, -1);
            continue;
        }
        ASSERT_GE(i, 0);
        EXPECT_EQ(schedule_secondsLeft(entry.intervals[i].begin, entry.intervals[i].duration, c.t), c.secondsLeft);
    }
}

TEST(SnapshotRuleSchedule, HourBitsAndListTokens)
{
    struct {
        const char *what;
        EventSchedule s;
        int weekday, hour, minute;
        bool covers;
    } cases[] = {
        {"always", sched(0, ""), 3, 12, 0, true},
        {"hex: Monday 00:00", sched(1, "0,ff0000"), 1, 0, 0, true},
        {"hex: Monday 07:59", sched(1, "0,ff0000"), 1, 7, 59, true},
        {"hex: Monday 08:00", sched(1, "0,ff0000"), 1, 8, 0, false},
        {"hex: Sunday", sched(1, "0,ff0000"), 0, 3, 0, false},
        {"hex: a day without a token", sched(1, "0,ff0000"), 4, 3, 0, false},
        {"list: its first minute", sched(2, "1:0800-60"), 1, 8, 0, true},
        {"list: 08:59", sched(2, "1:0800-60"), 1, 8, 59, true},
        {"list: 09:00", sched(2, "1:0800-60"), 1, 9, 0, false},
        {"list: another day", sched(2, "1:0800-60"), 2, 8, 30, false},
        {"list: the second token", sched(2, "1:0800-60,3:1200-30"), 3, 12, 10, true},
        {"list: a short token", sched(2, "1:08"), 1, 8, 0, false},
        {"list: a length past the int range", sched(2, "1:0830-2147483647"), 1, 23, 59, true},
        {"list: a length past every range", sched(2, "1:0830-99999999999999999999"), 1, 8, 30, true},
        {"list: a negative length", sched(2, "1:0830--5"), 1, 8, 30, false},
        {"unknown type", sched(4, "1:0800-60"), 1, 8, 30, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ruleSchedule_covers(&c.s, c.weekday, c.hour, c.minute), c.covers);
    }
}

}  // namespace
