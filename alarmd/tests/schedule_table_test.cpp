// Merging SCHEDULE rules into one type's intervals, the time left in the
// covering interval, and the snapshot cycle's test of a rule's schedule.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "event_codes.h"
#include "schedule_table.h"
#include "snapshot_schedule.h"

namespace {

// Times in these tests are seconds since Sunday 00:00, with Sunday as day 0. Monday 08:00 is 86400
// + 8 * 3600 = 115200, and a week has 604800.
const int32_t kDay = 86400, kHour = 3600;
// The hour form of every hour from Monday to Friday.
const char kMondayToFriday[] = "000000,ffffff,ffffff,ffffff,ffffff,ffffff,000000";

// Type 0 covers the whole week and takes no text, type 1 takes hour bits per day, and type 2 takes
// a list of day:HHMM-minutes tokens. The text must fit the time field, as strcpy does not check
// it.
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
    // The entry starts empty and takes the rules one after another, so the order of the list is
    // the order of merging. Several cases below give the same rules both ways round and expect the
    // same result.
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

// Writes an expected interval in the form that merged() and types_of() produce, so that the lists
// can be compared as strings.
std::string at(int32_t begin, int32_t duration) { return std::to_string(begin) + "+" + std::to_string(duration); }

// Intervals that overlap or just touch become one, also over the end of the week. Saturday 23:00
// is 601200 and its 120 minutes end at 608400; Sunday 00:30 to 02:00, moved on by one week, is
// 606600 to 612000. Joined they are 601200 plus 10800, three hours. When the union fills the week,
// the result is begin 0 with 604800 seconds, wherever the first interval began.
TEST(ScheduleMerge, RulesOfOneTypeBecomeOneListOfIntervals)
{
    struct {
        const char *what;
        std::vector<EventSchedule> rules;
        std::vector<std::string> intervals;
    } cases[] = {
        {"Mon 08-10 and Mon 09-12 overlap",
         {sched(2, "1:0800-120"), sched(2, "1:0900-180")},
         {at(kDay + 8 * kHour, 4 * kHour)}},
        {"always", {sched(2, "1:0800-120"), sched(0, "")}, {at(0, 604800)}},
        {"apart",
         {sched(2, "1:0800-60"), sched(2, "3:0800-60")},
         {at(kDay + 8 * kHour, kHour), at(3 * kDay + 8 * kHour, kHour)}},
        {"touching ends join", {sched(2, "1:0800-60"), sched(2, "1:0900-60")}, {at(kDay + 8 * kHour, 2 * kHour)}},
        {"across the week's end",
         {sched(2, "6:2300-120"), sched(2, "0:0030-90")},
         {at(6 * kDay + 23 * kHour, 3 * kHour)}},
        {"across the week's end, the other order",
         {sched(2, "0:0030-90"), sched(2, "6:2300-120")},
         {at(6 * kDay + 23 * kHour, 3 * kHour)}},
        // Each week shift of the interval already there is tried: the
        // nearest begin alone would pair Friday noon with next Monday.
        {"a Friday hour inside Monday to Friday",
         {sched(2, "5:1200-60"), sched(1, kMondayToFriday)},
         {at(kDay, 5 * kDay)}},
        {"Monday to Friday, then a Friday hour",
         {sched(1, kMondayToFriday), sched(2, "5:1200-60")},
         {at(kDay, 5 * kDay)}},
        {"Monday to Friday, then the Sunday evening before",
         {sched(1, kMondayToFriday), sched(2, "0:2200-120")},
         {at(22 * kHour, 5 * kDay + 2 * kHour)}},
        {"Monday to Saturday, then all Sunday: the whole week",
         {sched(1, kMondayToFriday), sched(2, "6:0000-1440"), sched(2, "0:0000-1440")},
         {at(0, 604800)}},
        {"an unknown type adds nothing", {sched(2, "1:0800-60"), sched(5, "2:0800-60")}, {at(kDay + 8 * kHour, kHour)}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(merged(c.rules), c.intervals);
    }
}

// The entry holds two separate intervals, one of which runs from Saturday 23:00 to Sunday 01:00
// and so passes the end of the week.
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
        // The end of an interval is not part of it: at 09:59:59 one second is left, at 10:00:00
        // the time is uncovered. Sunday 00:30 is t = 1800, which counts as 606600 in the interval
        // begun on Saturday; that ends at 608400, so 1800 seconds are left.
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
        // Stops the test before a negative index could be used on the intervals below.
        ASSERT_GE(i, 0);
        EXPECT_EQ(schedule_secondsLeft(entry.intervals[i].begin, entry.intervals[i].duration, c.t), c.secondsLeft);
    }
}

// This test works on the rule's text, by weekday and minute. In the hour form the highest bit is
// hour 0: ff0000 sets the first eight bits, so 07:59 is covered and 08:00 is not, and a day
// without a token has no hours. In the list form 0800-60 covers 08:00 to 08:59. Lengths too big
// for an int must still cover the rest of the day, although start plus length would overflow,
// while a negative length or a cut-off token covers nothing.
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

// ---- the schedule thread's table ---------------------------------------------

// A list of SCHEDULE rules (or others), each with its first action and text.
struct Rules {
    struct Rule {
        int32_t code;
        int32_t enabled;
        int32_t action;
        EventSchedule sched;
    };
    explicit Rules(const std::vector<Rule> &rules)
    {
        // The vector gets its full size before any node is linked, because a later growth could
        // move the nodes and leave next, head and tail dangling. For the same reason a copy of
        // this struct would still point at the nodes of the original.
        nodes.resize(rules.size());
        for (size_t i = 0; i < rules.size(); i++) {
            SEventRule &n = nodes[i];
            n.eventCode = rules[i].code;
            n.enabled = rules[i].enabled;
            // Only the first action is filled in, which is the one the table groups by.
            n.actions.items[0] = {1, rules[i].action, 0};
            schedule_parse(&n.schedule, &rules[i].sched);
            n.next = i + 1 < rules.size() ? &nodes[i + 1] : nullptr;
        }
        list.count = static_cast<int32_t>(rules.size());
        // Without rules both ends are null and the count is 0. The case of the deleted rule
        // depends on such a list.
        list.head = nodes.empty() ? nullptr : &nodes[0];
        list.tail = nodes.empty() ? nullptr : &nodes.back();
    }
    std::vector<SEventRule> nodes;
    SEventRuleList list{};
};

// Gives one string for each active slot, in table order, with the valid intervals behind the
// action's number. Unused slots and intervals are left out.
std::vector<std::string> types_of(const ScheduleType *table)
{
    std::vector<std::string> out;
    for (int i = 0; i < MAX_SCHEDULE_TYPES; i++) {
        if (!table[i].active)
            continue;
        std::string t = "action " + std::to_string(table[i].actionId) + ":";
        for (const ScheduleInterval &v : table[i].intervals)
            if (v.valid)
                t += " " + at(v.begin, v.duration);
        out.push_back(t);
    }
    return out;
}

// The first and third rules share an action, so their Monday hours 08-10 and 09-12 merge to four
// hours in one group. The disabled rule and the MD rule leave no trace, while the LIGHTLED rule
// does get a group of its own.
TEST(ScheduleTable, EnabledScheduleRulesGroupedByTheirFirstAction)
{
    Rules rules({
        {EVENT_SCHEDULE, 1, ACTION_SAVESTREAM, sched(2, "1:0800-120")},
        {EVENT_SCHEDULE, 1, ACTION_SNAPSHOT, sched(2, "2:0800-60")},
        {EVENT_SCHEDULE, 1, ACTION_SAVESTREAM, sched(2, "1:0900-180")},
        {EVENT_SCHEDULE, 0, ACTION_SAVESTREAM, sched(2, "3:0800-60")},  // disabled
        {EVENT_MD, 1, ACTION_SAVESTREAM, sched(2, "4:0800-60")},        // not a schedule
        {EVENT_SCHEDULE, 1, ACTION_LIGHTLED, sched(0, "")},             // kept, starts nothing
    });
    // The table is handed over without an initializer, so the build has to set up the unused slots
    // too: types_of() reads the active field of each.
    ScheduleType table[MAX_SCHEDULE_TYPES];
    scheduleTable_build(table, &rules.list);
    EXPECT_EQ(types_of(table),
              (std::vector<std::string>{"action 1: " + at(kDay + 8 * kHour, 4 * kHour),
                                        "action 2: " + at(2 * kDay + 8 * kHour, kHour), "action 4: " + at(0, 604800)}));
}

TEST(ScheduleTable, AnEleventhGroupIsSkippedWithTheMessage)
{
    std::vector<Rules::Rule> list;
    // Eleven different actions ask for eleven groups, one more than the table holds. The first ten
    // must stay as they are, which the check of the last one, action 10, confirms.
    for (int a = 1; a <= 11; a++)
        list.push_back({EVENT_SCHEDULE, 1, a, sched(0, "")});
    Rules rules(list);
    ScheduleType table[MAX_SCHEDULE_TYPES];
    testing::internal::CaptureStdout();
    scheduleTable_build(table, &rules.list);
    std::string out = testing::internal::GetCapturedStdout();
    // The printed text is compared character for character, so any change to the message needs the
    // same change here.
    EXPECT_EQ(out, "The types of schedule events reach maximun\n");
    EXPECT_EQ(types_of(table).size(), 10u);
    EXPECT_EQ(types_of(table).back(), "action 10: " + at(0, 604800));
}

// Ticks at week seconds against one table, its state kept from tick to tick.
TEST(ScheduleTable, EvaluationStartsAndStopsAtTheEdges)
{
    // The recording rule takes slot 0 and the snapshot rule slot 1, the indexes checked at the end
    // of the loop. The snapshot interval is one minute, 09:00:00 to 09:01:00, inside the
    // recording's two hours.
    Rules rules({
        {EVENT_SCHEDULE, 1, ACTION_SAVESTREAM, sched(2, "1:0800-120,6:2300-120")},
        {EVENT_SCHEDULE, 1, ACTION_SNAPSHOT, sched(2, "1:0900-1")},
    });
    ScheduleType table[MAX_SCHEDULE_TYPES];
    scheduleTable_build(table, &rules.list);
    // The rows must stay in this order, because the table remembers what is running: "active" at
    // 08:00:01 holds only since the row before started it. A snapshot that goes on running is not
    // reported, so 09:00:30 shows just the recording.
    struct {
        const char *what;
        int32_t t;
        const char *decisions;  // start-recording, active, stop-recording, start-snapshot, stop-snapshot
        int32_t secondsLeft;
    } ticks[] = {
        {"Mon 07:59:59", kDay + 8 * kHour - 1, "", 0},
        {"Mon 08:00:00", kDay + 8 * kHour, "start-recording", 7200},
        {"Mon 08:00:01", kDay + 8 * kHour + 1, "active", 0},
        {"Mon 09:00:00", kDay + 9 * kHour, "active start-snapshot", 60},
        {"Mon 09:00:30", kDay + 9 * kHour + 30, "active", 0},
        {"Mon 09:01:00", kDay + 9 * kHour + 60, "active stop-snapshot", 0},
        {"Mon 10:00:00", kDay + 10 * kHour, "stop-recording", 0},
        {"Mon 10:00:01", kDay + 10 * kHour + 1, "", 0},
        {"Sun 00:30, begun last week", 1800, "start-recording", 1800},
        {"Sun 01:00", kHour, "stop-recording", 0},
    };
    for (auto &k : ticks) {
        SCOPED_TRACE(k.what);
        // The request is new for each tick, so a decision cannot linger from the one before; what
        // carries over is in the table.
        ScheduleRequest r{};
        scheduleTable_evaluate(table, k.t, &r);
        std::string got;
        // The names are joined in this fixed order, whatever the order of the slots, and the
        // expected strings have to follow it.
        for (auto [flag, name] : {std::pair{r.startRecording, "start-recording"},
                                  {r.recordingActive, "active"},
                                  {r.stopRecording, "stop-recording"},
                                  {r.startSnapshot, "start-snapshot"},
                                  {r.stopSnapshot, "stop-snapshot"}})
            if (flag)
                got += std::string(got.empty() ? "" : " ") + name;
        EXPECT_EQ(got, k.decisions);
        // The seconds left are compared only at a start; the zeros in the other rows are never
        // checked. At 09:00:00 the value is 60, from the snapshot that starts, not from the
        // recording already running.
        if (r.startRecording || r.startSnapshot) {
            EXPECT_EQ(r.secondsLeft, k.secondsLeft);
        }
        if (r.startRecording || r.recordingActive || r.stopRecording) {
            EXPECT_EQ(r.recordIndex, 0);
        }
        if (r.startSnapshot || r.stopSnapshot) {
            EXPECT_EQ(r.snapshotIndex, 1);
        }
    }
}

// A plain function has no place for state of its own, so the stopped actions are gathered here.
// Each case has to clear the vector before its carry-over.
std::vector<int32_t> stopped;
void record_stop_call(int32_t actionId) { stopped.push_back(actionId); }

// An action runs on only if the new table has an interval with the same begin and duration.
// Cutting 120 minutes to 60 stops it although the begin is unchanged. A disabled rule ends like a
// deleted one, since the build leaves it out and its group is missing.
TEST(ScheduleTable, RebuildKeepsARunningActionOnlyForTheSameInterval)
{
    struct {
        const char *what;
        std::vector<Rules::Rule> after;
        const char *message;
        std::vector<int32_t> stops;
        bool stillRunning;
    } cases[] = {
        {"an unrelated rule changed",
         {{EVENT_SCHEDULE, 1, ACTION_SAVESTREAM, sched(2, "1:0800-120")},
          {EVENT_SCHEDULE, 1, ACTION_SNAPSHOT, sched(2, "3:0800-60")}},
         "",
         {},
         true},
        {"the interval shortened",
         {{EVENT_SCHEDULE, 1, ACTION_SAVESTREAM, sched(2, "1:0800-60")}},
         "orignal schedule was changed...\n",
         {ACTION_SAVESTREAM},
         false},
        {"the rule deleted", {}, "orignal schedule was deleted...\n", {ACTION_SAVESTREAM}, false},
        {"the rule disabled",
         {{EVENT_SCHEDULE, 0, ACTION_SAVESTREAM, sched(2, "1:0800-120")}},
         "orignal schedule was deleted...\n",
         {ACTION_SAVESTREAM},
         false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        Rules before({{EVENT_SCHEDULE, 1, ACTION_SAVESTREAM, sched(2, "1:0800-120")}});
        ScheduleType old[MAX_SCHEDULE_TYPES];
        scheduleTable_build(old, &before.list);
        ScheduleRequest r{};
        // Evaluating five seconds into the interval marks the recording as running in the old
        // table. Without this step there would be nothing to carry over or to stop.
        scheduleTable_evaluate(old, kDay + 8 * kHour + 5, &r);
        ASSERT_TRUE(r.startRecording);

        Rules after(c.after);
        ScheduleType fresh[MAX_SCHEDULE_TYPES];
        scheduleTable_build(fresh, &after.list);
        stopped.clear();
        testing::internal::CaptureStdout();
        scheduleTable_carryOver(old, fresh, record_stop_call);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(stopped, c.stops);
        // Carried over, the next tick finds it running: no second start.
        ScheduleRequest next{};
        // One second later the same time is still covered. For stopped actions only the active
        // flag is checked, because in the shortened case the new hour also covers this second and
        // may rightly start a new recording.
        scheduleTable_evaluate(fresh, kDay + 8 * kHour + 6, &next);
        if (c.stillRunning) {
            EXPECT_TRUE(next.recordingActive);
            EXPECT_FALSE(next.startRecording);
        } else {
            EXPECT_FALSE(next.recordingActive);
        }
    }
}

// The snapshot period: the last enabled SCHEDULE rule with SNAPSHOT in its
// actions gives it, and it is never below 1 s.
TEST(SnapshotPeriod, TheLastSnapshotRulesIntervalAtLeastOneSecond)
{
    struct Rule {
        const char *eventName, *actions;
        int enabled, interval;
    };
    // SNAPSHOT counts wherever it stands in the action list, as in "EMAIL:NONE,SNAPSHOT:SD". The
    // 30 of a SAVESTREAM rule is ignored, and with no matching rule, or an interval of 0 or -5,
    // the period is 1.
    struct {
        const char *what;
        std::vector<Rule> rules;
        int period;
    } cases[] = {
        {"no snapshot rule", {{"SCHEDULE", "SAVESTREAM:SD", 1, 30}}, 1},
        {"the last one", {{"SCHEDULE", "SNAPSHOT:FTP", 1, 30}, {"SCHEDULE", "EMAIL:NONE,SNAPSHOT:SD", 1, 7}}, 7},
        {"a later disabled one is not", {{"SCHEDULE", "SNAPSHOT:FTP", 1, 30}, {"SCHEDULE", "SNAPSHOT:SD", 0, 7}}, 30},
        {"an event rule is not", {{"SCHEDULE", "SNAPSHOT:FTP", 1, 30}, {"MD", "SNAPSHOT:SD", 1, 7}}, 30},
        {"zero", {{"SCHEDULE", "SNAPSHOT:FTP", 1, 0}}, 1},
        {"negative", {{"SCHEDULE", "SNAPSHOT:FTP", 1, -5}}, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A vector of one element keeps this large record off the stack and zeroes it, so that
        // fields not set below are zero in each case.
        std::vector<EventPolicySetting> policy(1);
        // The size has to match the number of entries filled in below, as it tells how much of the
        // fixed array is in use.
        policy[0].ruleList.size = static_cast<int32_t>(c.rules.size());
        for (size_t i = 0; i < c.rules.size(); i++) {
            EventRuleSetting &r = policy[0].ruleList.cEntry[i];
            strcpy(r.eventName, c.rules[i].eventName);
            strcpy(r.actions, c.rules[i].actions);
            r.enabled = c.rules[i].enabled;
            r.snapshotInterval = c.rules[i].interval;
        }
        EXPECT_EQ(snapshotSchedule_period(&policy[0]), c.period);
    }
}

}  // namespace
