// Save-stream overlap test of event rules against rules in the store.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "check_cases.h"
#include "save_stream_overlap.h"
#include "settings/accessors.h"

namespace {

using params::kWeekMinutes;

// A rule that saves the stream lists that action second, after the snapshot, so the overlap test
// has to search the whole action list and not just its start.
EventRuleSetting rule(const char *token, bool isScheduled, bool saves, int enabled, int type, const char *time)
{
    EventRuleSetting r{};
    r.enabled = enabled;
    set(r.token, token);
    set(r.eventName, isScheduled ? "SCHEDULE" : "MOTION");
    set(r.actions, saves ? "SNAPSHOT,SAVESTREAM" : "SNAPSHOT");
    r.sched.type = type;
    set(r.sched.time, time);
    return r;
}

// Returns the marked minutes of the week in rising order, counted from 0 at the start of day 0.
// The guard bytes turn a write beyond the week into a failure instead of silent memory damage.
std::vector<int> marked(int type, const char *time)
{
    EventSchedule s{};
    s.type = type;
    set(s.time, time);
    std::vector<uint8_t> map(kWeekMinutes + 64, 0xEE);  // guard bytes after the week
    std::fill(map.begin(), map.begin() + kWeekMinutes, 0);
    params::week_map_mark(s, map.data());
    for (size_t i = kWeekMinutes; i < map.size(); i++)
        EXPECT_EQ(map[i], 0xEE) << "written past the week at " << i;
    std::vector<int> minutes;
    for (int m = 0; m < kWeekMinutes; m++)
        if (map[m])
            minutes.push_back(m);
    return minutes;
}

// Lists count consecutive minutes, so range(180, 60) runs from 180 to 239.
std::vector<int> range(int from, int count)
{
    std::vector<int> v;
    for (int i = 0; i < count; i++)
        v.push_back(from + i);
    return v;
}

// Each lower-case hex digit stands for four hours, with the highest bit as the first hour. So 8
// marks minutes 0 to 59, 1 marks 180 to 239, and f marks all 240. A week takes 42 digits, since 42
// times 240 is 10080.
TEST(WeekMap, HexHourMask)
{
    EXPECT_EQ(marked(1, "8"), range(0, 60));
    EXPECT_EQ(marked(1, "1"), range(180, 60));
    EXPECT_EQ(marked(1, "f"), range(0, 240));
    // The 8 is the second digit once the comma is skipped, so its first hour starts at minute 240.
    EXPECT_EQ(marked(1, "0,8"), range(240, 60)) << "commas do not advance";
    EXPECT_EQ(marked(1, "F8"), range(0, 60)) << "upper case marks nothing and does not advance";
    // With 41 zeros in front, a 1 lands on digit 42: 41 times 240 plus 180 is minute 10020, the
    // start of the last hour.
    std::string week(41, '0');
    EXPECT_EQ(marked(1, (week + "1").c_str()), range(kWeekMinutes - 60, 60)) << "digit 42 is the last hours";
    EXPECT_EQ(marked(1, (week + "0f").c_str()), std::vector<int>{}) << "digits past the 42nd are ignored";
    EXPECT_EQ(marked(1, ""), std::vector<int>{});
}

// An entry starts at day times 1440 plus hours times 60 plus minutes: 1:0130-2 gives 1530 and
// 1531. Types 0 and 2 read the same list form.
TEST(WeekMap, PeriodList)
{
    EXPECT_EQ(marked(2, "0:0300-30"), range(180, 30));
    EXPECT_EQ(marked(0, "1:0130-2,2:0000-1"), (std::vector<int>{1530, 1531, 2880}));
    // The start is 6 times 1440 plus 1430, or 10070, which leaves room for 10 of the 30 minutes.
    EXPECT_EQ(marked(2, "6:2350-30"), range(kWeekMinutes - 10, 10)) << "minutes past the week are ignored";
    EXPECT_EQ(marked(2, "0:0000-5,x,1:0000-5"), range(0, 5)) << "reading stops at a faulty entry";
    EXPECT_EQ(marked(2, ""), std::vector<int>{});
}

TEST(WeekMap, EntriesOutsideTheWeekMarkNothing)
{
    // Day, hour, minute and length are each pushed out of range. The huge day number would
    // overflow an int if it were multiplied by 1440 before being checked.
    const char *outside[] = {"-1:0000-30", "7:0000-30", "0:-100-30",          "0:2400-30",         "0:0060-30",
                             "0:0000-0",   "0:0000--5", "2147483647:0000-30", "0:0000-2147483647x"};
    for (const char *t : outside) {
        std::vector<int> m = marked(2, t);
        // The one entry that does mark: its start is valid and its length is cut at the end of the
        // week, so all minutes are set. The x comes after a complete entry and does not spoil it.
        if (strcmp(t, "0:0000-2147483647x") == 0)
            EXPECT_EQ(m.size(), static_cast<size_t>(kWeekMinutes)) << t;
        else
            EXPECT_TRUE(m.empty()) << t;
    }
    // An entry that can be read but lies outside the week is skipped, unlike an unreadable one,
    // which ends the reading.
    EXPECT_EQ(marked(2, "-1:0000-30,0:0010-1"), std::vector<int>{10}) << "the next entry still counts";
}

TEST(WeekMap, UnterminatedScheduleTextStaysInsideItsField)
{
    EventSchedule s{};
    s.type = 1;
    // Fills the field to its last byte and leaves no terminator, so the reader must stop at the
    // field size. Only the first digit marks anything, namely minutes 0 to 59.
    memset(s.time, '0', sizeof s.time);
    s.time[0] = '8';
    std::vector<uint8_t> map(kWeekMinutes, 0);
    params::week_map_mark(s, map.data());
    EXPECT_EQ(map[0], 1);
    EXPECT_EQ(map[60], 0);
}

class Overlap : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(getenv("CAM_ROOT"), nullptr) << "must run isolated";
        clearStore();
        // Set after the store is cleared, and again after each clear in PairsOfRules, so an
        // expected 5037 does not depend on whether clearing drops the setting.
        nvram_set("ModuleInfo.saveStreamLimited", "1");
    }
    // Takes the rule by value because the add call needs a writable record, while the cases are
    // const.
    static void store(EventRuleSetting r) { ASSERT_EQ(rl_addEventRuleSetting(&r), 0); }
};

TEST_F(Overlap, PairsOfRules)
{
    // Covers minutes 0 to 239 of the week. A stored 0:0300-30 starts at 180 and clashes, while
    // 0:0400-30 starts at 240, the first free minute.
    const EventRuleSetting hexFirstHours = rule("new", true, true, 1, 1, "f");
    const struct {
        const char *name;
        EventRuleSetting fresh, stored;
        // Two rules clash only if both are enabled, both save the stream, at least one is
        // scheduled and their times meet. Type 0 with an empty time counts as always active. The
        // unknown type 3 gives 0 even for equal times.
        int expected;
    } cases[] = {
        {"overlap at 03:00", hexFirstHours, rule("s", true, true, 1, 2, "0:0300-30"), 5037},
        {"adjacent at 04:00", hexFirstHours, rule("s", true, true, 1, 2, "0:0400-30"), 0},
        {"stored triggered by motion", hexFirstHours, rule("s", false, true, 1, 2, "0:0300-30"), 5037},
        {"stored saves no stream", hexFirstHours, rule("s", true, false, 1, 2, "0:0300-30"), 0},
        {"stored disabled", hexFirstHours, rule("s", true, true, 0, 2, "0:0300-30"), 0},
        {"new disabled", rule("new", true, true, 0, 1, "f"), rule("s", true, true, 1, 0, ""), 0},
        {"stored always active", hexFirstHours, rule("s", true, true, 1, 0, ""), 5037},
        {"new always active", rule("new", true, true, 1, 0, ""), rule("s", true, true, 1, 2, "6:2300-1"), 5037},
        {"both triggered by events", rule("new", false, true, 1, 0, ""), rule("s", false, true, 1, 0, ""), 0},
        {"both triggered, scheduled times", rule("new", false, true, 1, 2, "0:0000-60"),
         rule("s", false, true, 1, 2, "0:0000-60"), 0},
        {"new motion rule in the stored schedule", rule("new", false, true, 1, 2, "0:0000-60"),
         rule("s", true, true, 1, 1, "8"), 5037},
        {"odd schedule type", rule("new", true, true, 1, 3, "0:0000-60"), rule("s", true, true, 1, 2, "0:0000-60"), 0},
    };
    for (const auto &c : cases) {
        clearStore();
        nvram_set("ModuleInfo.saveStreamLimited", "1");
        store(c.stored);
        EXPECT_EQ(params::save_stream_add_test(c.fresh), c.expected) << c.name;
    }
}

TEST_F(Overlap, UnlimitedModelsAcceptEveryRule)
{
    store(rule("s", true, true, 1, 0, ""));
    // Switched off only after a rule that is always active is stored, so the 0 comes from the
    // setting and not from a lack of overlap.
    nvram_set("ModuleInfo.saveStreamLimited", "0");
    EXPECT_EQ(params::save_stream_add_test(rule("new", true, true, 1, 1, "f")), 0);
    clearStore();
    EXPECT_EQ(params::save_stream_add_test(rule("new", true, true, 1, 1, "f")), 0) << "empty store";
}

TEST_F(Overlap, UpdateSkipsTheRuleItReplaces)
{
    store(rule("a", true, true, 1, 2, "0:0000-60"));
    // With a single rule stored, an update is taken to replace it, even though the tokens a and b
    // differ. The same rule offered as an addition gives 5037.
    EXPECT_EQ(params::save_stream_update_test(rule("b", true, true, 1, 2, "0:0000-60")), 0) << "the only stored rule";
    EXPECT_EQ(params::save_stream_add_test(rule("b", true, true, 1, 2, "0:0000-60")), 5037);

    store(rule("b", true, true, 1, 2, "1:0000-60"));
    // Minutes 30 to 89 meet rule a at 30 to 59. The times rule b has in the store play no part, as
    // it is the rule being replaced.
    EXPECT_EQ(params::save_stream_update_test(rule("b", true, true, 1, 2, "0:0030-60")), 5037) << "moved onto rule a";
    EXPECT_EQ(params::save_stream_update_test(rule("b", true, true, 1, 2, "2:0000-60")), 0);
    // Minute 1440 still belongs to rule b although the call before accepted a move to day 2: the
    // test only answers and leaves the store as it is.
    EXPECT_EQ(params::save_stream_update_test(rule("a", true, true, 1, 2, "1:0000-1")), 5037);
}

TEST_F(Overlap, LaterStoredRulesAreCompared)
{
    // The first rule saves no stream and must be passed over. The second covers the single minute
    // 5040, so the search has to reach it to answer 5037, and the next minute is free.
    store(rule("a", true, false, 1, 2, "0:0000-600"));
    store(rule("b", true, true, 1, 2, "3:1200-1"));
    EXPECT_EQ(params::save_stream_add_test(rule("new", true, true, 1, 2, "3:1200-1")), 5037);
    EXPECT_EQ(params::save_stream_add_test(rule("new", true, true, 1, 2, "3:1201-1")), 0);
}

}  // namespace
