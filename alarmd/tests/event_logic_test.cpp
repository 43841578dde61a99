// The event path's pure logic: schedule texts and the week test, the
// condition table and region filter, the motion limiter, action parsing and
// the merge of several rules into one set.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>
#include <vector>

#include "event_action.h"
#include "event_codes.h"
#include "event_policy.h"
#include "event_schedule.h"

namespace {

// The part of an interval the parse tests compare. Minutes and seconds are left out, but `begin`
// still pins them: 117000 can only be Monday 08:30.
struct Span {
    int begin, duration, day, hour;
    bool operator==(const Span &o) const
    {
        return begin == o.begin && duration == o.duration && day == o.day && hour == o.hour;
    }
};

// Skips unused slots but keeps slot order, so a comparison with an expected list also checks the
// order in which a parse stored its runs.
std::vector<Span> runs(const SEventSchedule &s)
{
    std::vector<Span> out;
    for (const SEventInterval &i : s.intervals)
        if (i.valid)
            out.push_back({i.begin, i.duration, i.day, i.hour});
    return out;
}

// Lets gtest print the spans of a failed comparison as readable numbers.
std::ostream &operator<<(std::ostream &o, const Span &r)
{
    return o << "{" << r.begin << "," << r.duration << "," << r.day << "," << r.hour << "}";
}

std::string repeat(const std::string &token, int n, const std::string &sep = ",")
{
    std::string out;
    for (int i = 0; i < n; i++)
        out += (i ? sep : "") + token;
    return out;
}

// A schedule that already holds one interval, to see what a parse keeps.
SEventSchedule with_old_interval()
{
    SEventSchedule s{};
    // 600 seconds from 259200 = 3 * 86400, so day 3 at 00:00. `runs` shows it as {259200, 600, 3,
    // 0}, a value the new texts below don't produce, so a leftover is easy to tell apart.
    s.intervals[0] = {1, 0, 0, 0, 3, 600, 259200};
    return s;
}

// ---- weekly hour form ------------------------------------------------------

TEST(HourForm, IntervalsFromHourTexts)
{
    // One token is a day of six hex digits, with the highest bit of the first digit as hour 0:
    // "000001,800000" sets hour 23 of day 0 and hour 0 of day 1, which join into 7200 seconds from
    // 82800. In "f0000f" hour 0 is already on, so the listing starts at hour 20, the first one to
    // follow an off hour, and the run from hour 0 comes last. Upper-case digits turn no hour on,
    // yet the text is still accepted.
    struct Case {
        std::string text;
        std::vector<Span> expect;
    } cases[] = {
        {repeat("ffffff", 7), {{0, 604800, 0, 0}}},
        {"000000,ff0000", {{86400, 28800, 1, 0}}},
        {"000001,800000", {{82800, 7200, 0, 23}}},
        {"f00000", {{0, 14400, 0, 0}}},
        {"FFFFFF", {}},
        {"", {}},
        // runs listed from the first on hour after an off hour
        {"f0000f", {{72000, 14400, 0, 20}, {0, 14400, 0, 0}}},
        // Saturday 23:00 and Sunday 00:00 make one run over the week's end
        {"800000," + repeat("000000", 5) + ",000001", {{601200, 7200, 6, 23}}},
        // short tokens fill hours on from where the last one stopped
        {"f,f", {{0, 8 * 3600, 0, 0}}},
    };
    for (const Case &c : cases) {
        // Starting from an old interval proves that an accepted text replaces it, even the empty
        // text that yields no run.
        SEventSchedule s = with_old_interval();
        EXPECT_EQ(schedule_parseHours(&s, c.text.c_str()), 0) << c.text;
        EXPECT_EQ(runs(s), c.expect) << c.text;
    }
}

TEST(HourForm, OverlongTextsClearEveryInterval)
{
    // Either a token of more than six digits or more than seven tokens is too long. The last two
    // texts have valid tokens before the bad one, and those must not leave intervals behind
    // either.
    for (const std::string &text :
         {std::string("fffffff"), repeat("ffffff", 8), repeat("ffffff", 7) + "0", repeat("ffffff", 6) + ",fffffff"}) {
        SEventSchedule s = with_old_interval();
        EXPECT_EQ(schedule_parseHours(&s, text.c_str()), 1) << text;
        EXPECT_TRUE(runs(s).empty()) << text;
    }
}

TEST(HourForm, PrintsEachIntervalWithItsBegin)
{
    SEventSchedule s{};
    testing::internal::CaptureStdout();
    schedule_parseHours(&s, "f0000f");
    // The captured text is read from the redirected descriptor, so anything still in the stdio
    // buffer has to be pushed out first.
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(1) day:0 hour:20 min:0 sec:0 dur:14400 begin:72000\n"
                                                      "(2) day:0 hour:0 min:0 sec:0 dur:14400 begin:0\n");
}

// ---- interval list form -----------------------------------------------------

TEST(ListForm, IntervalsFromListTexts)
{
    // A token is day:HHMM-minutes. "1:0830-90" begins at 86400 + 8 * 3600 + 30 * 60 = 117000 and
    // lasts 90 * 60 = 5400 seconds. "6:2359-1" ends exactly at 604800, the end of the week.
    struct Case {
        std::string text;
        std::vector<Span> expect;
    } cases[] = {
        {"1:0830-90", {{117000, 5400, 1, 8}}},
        {"0:0000-1440,6:2359-1", {{0, 86400, 0, 0}, {6 * 86400 + 23 * 3600 + 59 * 60, 60, 6, 23}}},
        {"", {}},
        // A token of 0 minutes covers nothing: only it is left out.
        {"1:0800-60,2:0900-0", {{86400 + 8 * 3600, 3600, 1, 8}}},
        {"2:0900-0,3:1000-30", {{3 * 86400 + 10 * 3600, 1800, 3, 10}}},
        {"1:0830-0", {}},
    };
    for (const Case &c : cases) {
        SEventSchedule s = with_old_interval();
        EXPECT_EQ(schedule_parseList(&s, c.text.c_str()), 0) << c.text;
        EXPECT_EQ(runs(s), c.expect) << c.text;
    }
}

TEST(ListForm, OneBadTokenRejectsTheTextAndKeepsTheOldIntervals)
{
    // The accepted ranges are day 0 to 6, hour up to 23, minute up to 59 and length 0 to 1440. A
    // trailing comma leaves an empty token, which is an error although a wholly empty text is not.
    // The last text starts with a good token, so the parser may not touch the stored intervals
    // until the whole text has passed.
    for (const char *text : {"7:0830-90", "-1:0830-90", "1:2400-10", "1:0860-10", "1:0830-1441", "1:0830--90", "1:0830",
                             "x", "1:0830-90,", "1:0830-90,9:0000-1"}) {
        SEventSchedule s = with_old_interval();
        EXPECT_EQ(schedule_parseList(&s, text), 1) << text;
        EXPECT_EQ(runs(s), (std::vector<Span>{{259200, 600, 3, 0}})) << text;
    }
}

TEST(ListForm, PrintsEachIntervalWithoutBegin)
{
    SEventSchedule s{};
    testing::internal::CaptureStdout();
    schedule_parseList(&s, "1:0830-90");
    fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(1) day:1 hour:8 min:30 sec:0 dur:5400\n");
}

// ---- the week test -----------------------------------------------------------

TEST(WeekTest, IntervalsOverTheWeekEnd)
{
    // Only `begin` and `duration` are filled in; day and hour stay 0 even for a Saturday interval.
    // The week test must therefore work from those two numbers alone.
    auto one = [](int begin, int duration) {
        SEventSchedule s{};
        s.type = 2;
        s.intervals[0] = {1, 0, 0, 0, 0, duration, begin};
        return s;
    };
    const int sat = 6 * 86400;
    // 601200 + 7200 = 608400 runs 3600 seconds past the week's 604800, so it also covers seconds 0
    // to 3599 of Sunday. A whole week and an empty interval both end where they begin, modulo the
    // week, and only the duration tells them apart.
    struct Case {
        int begin, duration, t;
        bool covered;
    } cases[] = {
        {601200, 7200, sat + 23 * 3600 + 1800, true},  // Saturday 23:30
        {601200, 7200, 1800, true},                    // Sunday 00:30
        {601200, 7200, 3600, false},                   // the end is excluded
        {601200, 7200, 601199, false},
        {117000, 5400, 117000, true},
        {117000, 5400, 122400, false},
        {0, 604800, 0, true},
        {0, 604800, 604799, true},
        {3600, 0, 3600, false},  // begin = end covers only a whole week
    };
    for (const Case &c : cases) {
        SEventSchedule s = one(c.begin, c.duration);
        EXPECT_EQ(schedule_coversWeekSecond(&s, c.t), c.covered) << c.begin << "+" << c.duration << " @" << c.t;
    }
}

TEST(WeekTest, TimesGoThroughLocalTimeAndTheType)
{
    // The week second comes from local time, so the zone is fixed to make the result independent
    // of the host; `tzset` makes the C library pick up the change.
    setenv("TZ", "UTC0", 1);
    tzset();
    const int32_t mondayAt0830 = 1736152200;
    const int32_t saturdayAt2330 = 1736033400;
    SEventSchedule s{};
    EventSchedule text{};
    // Type 2 selects the list form, and `schedule_parse` carries the type over into `s`, where
    // `schedule_covers` looks at it.
    text.type = 2;
    strcpy(text.time, "1:0830-90,6:2300-120");
    schedule_parse(&s, &text);
    // Monday 08:30 is week second 117000, the very start of the first interval, so the start is
    // included; one second earlier is not. Saturday 23:30 is 603000, inside 601200 to 608400.
    EXPECT_EQ(schedule_covers(&s, mondayAt0830), 1);
    EXPECT_EQ(schedule_covers(&s, saturdayAt2330), 1);
    EXPECT_EQ(schedule_covers(&s, mondayAt0830 - 1), 0);
    s.type = 0;
    EXPECT_EQ(schedule_covers(&s, mondayAt0830 - 1), 1) << "type 0 covers always";
    s.type = 3;
    EXPECT_EQ(schedule_covers(&s, mondayAt0830), 0) << "an unknown type never covers";
}

// ---- condition table and region filter ----------------------------------------

SEventPacket motion(int32_t source, uint32_t mask, uint32_t length = 4)
{
    // Bit n - 1 of the mask stands for region n, so 0x4 is region 3. The mask is copied whole
    // whatever `length` says, so a packet with a wrong length can fail on its length alone.
    SEventPacket p{};
    p.type = EVENT_MD;
    p.source = source;
    p.length = length;
    memcpy(p.payload, &mask, sizeof mask);
    return p;
}

TEST(Condition, TextsThatAreRejected)
{
    // Channels 1 to 4 and regions 1 to 3 are valid, and keywords are case-sensitive. One bad part
    // rejects the whole text, even after a good one as in "SRC_CH1:1-SRC_CH5:1".
    for (const char *text : {"", "SRC_CH1", "SRC_CH1:1-SRC_CH5:1", "SRC_CH1:0", "SRC_CH1:4", "SRC_CH1:x",
                             "SRC_CH1:1,,2", "SRC_CH1:1-", "src_ch1:1"}) {
        int32_t table[EVENT_COND_ENTRIES];
        // Filled with a nonzero pattern so that the zeros checked below can only come from the
        // parser clearing the table.
        memset(table, 0x55, sizeof table);
        EXPECT_EQ(eventCond_parse(table, text), 1) << text;
        for (int32_t v : table)
            ASSERT_EQ(v, 0) << text;
    }
}

TEST(Condition, RegionFilterOfMotionPackets)
{
    // One shared region is enough: mask 0x6 is regions 2 and 3, and the condition "1,2" matches on
    // 2. The channel index is source - 0x20001, so 0x20000 would give -1 and 0x20011 would give
    // 16, where the table's region entries begin.
    struct Case {
        const char *cond;
        SEventPacket packet;
        bool passes;
    } cases[] = {
        {"SRC_CH2:3", motion(0x20002, 0x4), true},
        {"SRC_CH2:1,2", motion(0x20002, 0x4), false},
        {"SRC_CH2:1,2", motion(0x20002, 0x6), true},
        {"SRC_CH2:3", motion(0x20001, 0x4), false},     // another channel
        {"SRC_CH2:3", motion(0x20002, 0x4, 2), false},  // the mask must be 4 bytes
        {"SRC_CH1:1-SRC_CH4:2", motion(0x20004, 0x2), true},
        {"SRC_CH1:", motion(0x20001, 0x7), false},  // channel without regions
        {"SRC_CH1:1-SRC_CH5:1", motion(0x20001, 0x1), false},
        {"SRC_CH1:1", motion(0x20000, 0x1), false},  // below channel 1
        {"SRC_CH1:1", motion(0x20011, 0x1), false},  // past index 15
    };
    for (const Case &c : cases) {
        int32_t table[EVENT_COND_ENTRIES];
        // The result is ignored on purpose: a rejected text leaves an all-zero table, which must
        // let no motion through.
        eventCond_parse(table, c.cond);
        EXPECT_EQ(eventPolicy_regionPasses(table, &c.packet), c.passes)
            << c.cond << " source 0x" << std::hex << c.packet.source;
    }
    int32_t none[EVENT_COND_ENTRIES] = {};
    SEventPacket di{};
    di.type = EVENT_DI;
    EXPECT_TRUE(eventPolicy_regionPasses(none, &di)) << "only motion is filtered by region";
}

// ---- motion rate limiter -----------------------------------------------------

TEST(Limiter, PassPatterns)
{
    const int64_t day = 86400 * 1000LL;
    // The event that reaches the threshold within the window passes and the count starts over:
    // with 3 in 1000 ms the one at 200 passes and the one at 300 counts as the first again.
    // Thresholds 0 and 1 let each event through. In the last case the gap is 2,160,000,000 ms,
    // more than a signed 32-bit integer holds, so the difference must be taken in 64 bits.
    struct Case {
        int32_t threshold, windowMs;
        std::vector<int64_t> times;
        std::vector<int> passes;
    } cases[] = {
        {3, 1000, {0, 100, 200, 300}, {0, 0, 1, 0}},
        {1, 0, {0, 0, 5}, {1, 1, 1}},
        {0, 1000, {0, 10}, {1, 1}},
        {2, 100, {0, 150, 200}, {0, 0, 1}},  // a late event opens a new window
        // a window left open for 25 days is stale, not negative
        {2, 1000, {5 * day, 30 * day, 30 * day + 100}, {0, 0, 1}},
    };
    for (const Case &c : cases) {
        // `mdLimiter` is a global shared by the cases. The limits are written after the load, so
        // that the case's values are the ones in force.
        mdLimiter_load();
        mdLimiter.threshold = c.threshold;
        mdLimiter.windowMs = c.windowMs;
        std::vector<int> got;
        for (int64_t t : c.times)
            got.push_back(mdLimiter_passAt(t));
        EXPECT_EQ(got, c.passes) << c.threshold << "/" << c.windowMs;
    }
}

// ---- action texts and the merged set -------------------------------------------

std::vector<std::pair<int, int>> items(const char *text)
{
    SEventActionList list;
    eventAction_parse(&list, text);
    // The count is the same however many pairs were parsed, so readers of the list must go by each
    // item's `valid` flag.
    EXPECT_EQ(list.count, MAX_ACTION_ITEMS);
    std::vector<std::pair<int, int>> out;
    for (const SEventActionItem &i : list.items)
        if (i.valid)
            out.push_back({i.action, i.destination});
    return out;
}

TEST(Actions, ParsedPairs)
{
    using P = std::vector<std::pair<int, int>>;
    // A pair needs exactly one colon and two known upper-case words; anything else is dropped by
    // itself and parsing goes on with the next token. SMTP is another word for the EMAIL
    // destination. The 32-letter word checks that an overlong token doesn't spoil the one after
    // it.
    EXPECT_EQ(items("SAVESTREAM:FTP,SNAPSHOT:EMAIL,LIGHTLED:NONE"),
              (P{{ACTION_SAVESTREAM, DEST_FTP}, {ACTION_SNAPSHOT, DEST_EMAIL}, {ACTION_LIGHTLED, DEST_NONE}}));
    EXPECT_EQ(items("EMAIL,LIGHTLED"), P{});
    EXPECT_EQ(items("SNAPSHOT:SMTP,MULTICAST:NONE"), (P{{ACTION_SNAPSHOT, DEST_EMAIL}, {ACTION_MULTICAST, DEST_NONE}}));
    EXPECT_EQ(items("BOGUS:NONE,DO:MOON,DO:NONE:X,lightled:none,UDP:NONE"), (P{{ACTION_UDP, DEST_NONE}}));
    std::string longWord(32, 'A');
    EXPECT_EQ(items((longWord + ":NONE,DO:NONE").c_str()), (P{{ACTION_DO, DEST_NONE}}));
    EXPECT_EQ(items(repeat("DO:NONE", 16).c_str()).size(), 15u) << "at most 15 items";
}

// One rule's input to the merge. Each block carries the same name, so the merged set shows which
// rule a block was taken from; the name must fit the smallest of these buffers.
struct RuleBlocks {
    SEventActionList list;
    char clip[64] = {};
    MailInfo mail{};
    EventUdpTarget udp{};
    EventMulticastTarget multicast{};
    RuleBlocks(const char *actions, const char *name)
    {
        eventAction_parse(&list, actions);
        strcpy(clip, name);
        strcpy(mail.subject, name);
        strcpy(udp.ipAddress, name);
        strcpy(multicast.ipAddress, name);
    }
};

SEventActionSet merged(std::vector<RuleBlocks> rules)
{
    // `actionSet_merge` builds on what the set already holds, so the set must start zeroed, and
    // the rules go in by list order because that order decides the outcome.
    SEventActionSet set;
    memset(&set, 0, sizeof set);
    for (RuleBlocks &r : rules)
        actionSet_merge(&set, &r.list, r.clip, &r.mail, &r.udp, &r.multicast);
    return set;
}

TEST(Merge, ClipAndSnapshotNeedTheirOwnDestinations)
{
    // The clip flag follows the latest SAVESTREAM, so the same two rules give 0 or 1 depending on
    // their order. A destination the action doesn't support, such as YOUTUBE for a snapshot,
    // doesn't switch it on, while several supported ones add up.
    SEventActionSet s = merged({{"SAVESTREAM:FTP", "a"}, {"SAVESTREAM:NONE", "b"}});
    EXPECT_EQ(s.saveStream, 0) << "a later NONE clears the clip";
    s = merged({{"SAVESTREAM:NONE", "a"}, {"SAVESTREAM:FTP", "b"}});
    EXPECT_EQ(s.saveStream, 1);
    EXPECT_EQ(s.saveStreamFtp, 1);
    s = merged({{"SNAPSHOT:YOUTUBE,SAVESTREAM:HTTP", "a"}});
    EXPECT_EQ(s.snapshot, 0);
    EXPECT_EQ(s.saveStream, 0);
    s = merged({{"SNAPSHOT:FTP,SNAPSHOT:SD,SNAPSHOT:HTTP", "a"}, {"SAVESTREAM:SAMBA,SAVESTREAM:YOUTUBE", "b"}});
    EXPECT_EQ(std::vector<int>({s.snapshot, s.snapshotFtp, s.snapshotSd, s.snapshotHttp, s.snapshotSamba}),
              std::vector<int>({1, 1, 1, 1, 0}));
    EXPECT_EQ(std::vector<int>({s.saveStream, s.saveStreamSamba, s.saveStreamYoutube, s.saveStreamFtp}),
              std::vector<int>({1, 1, 1, 0}));
}

TEST(Merge, FirstRuleThatBringsABlockWins)
{
    // Rule "a" has all blocks filled but no action that uses one, so none is taken from it. "b"
    // brings the clip, mail and UDP blocks first, and "c" can't replace them, though its
    // SNAPSHOT:EMAIL still sets its flag. Only the multicast block is left for "c".
    SEventActionSet s = merged({{"LIGHTLED:NONE", "a"},
                                {"SPEAKER:NONE,EMAIL:NONE,UDP:NONE", "b"},
                                {"SPEAKER:NONE,SNAPSHOT:EMAIL,UDP:NONE,MULTICAST:NONE", "c"}});
    EXPECT_STREQ(s.speakerClip, "b");
    EXPECT_STREQ(s.mail.subject, "b");
    EXPECT_STREQ(s.udpBlock.ipAddress, "b");
    EXPECT_STREQ(s.multicastBlock.ipAddress, "c");
    EXPECT_EQ(std::vector<int>({s.lightLed, s.speaker, s.email, s.udp, s.multicast, s.snapshotEmail, s.digitalOut}),
              std::vector<int>({1, 1, 1, 1, 1, 1, 0}));
}

TEST(Actions, ChannelOfAnEvent)
{
    SEventPacket p{};
    int channel = 0;
    // Channel 5 is valid here, although a condition text naming SRC_CH5 is rejected.
    for (int n = 1; n <= 5; n++) {
        p.source = EVENT_SOURCE_CHANNEL(n);
        EXPECT_EQ(eventAction_channel(&p, &channel), 0);
        EXPECT_EQ(channel, n);
    }
    for (int32_t source : {0x20000, 0x20006, EVENT_SOURCE_AUDIO}) {
        p.source = source;
        // Started anew for each source, since reading the captured text also ends the capture.
        testing::internal::CaptureStderr();
        EXPECT_EQ(eventAction_channel(&p, &channel), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: cannot finding a suitable channel\n");
    }
}

}  // namespace

namespace {

// ---- rebuilding a listed rule ------------------------------------------------------

TEST(RuleNode, UpdateKeepsTheIntervalsOfARejectedListAndCopiesTheBlocks)
{
    // The rule list is global. Emptying it first makes `head` the rule added below, even if an
    // earlier test left rules behind.
    eventPolicy_deinit();
    EventRuleSetting r{};
    r.enabled = 1;
    strcpy(r.token, "r");
    strcpy(r.eventName, "MD");
    r.sched.type = 2;
    strcpy(r.sched.time, "1:0830-90");
    strcpy(r.actions, "UDP:NONE");
    strcpy(r.eventCondStr, "SRC_CH2:3");
    strcpy(r.speaker.name, "bell");
    strcpy(r.udp.ipAddress, "127.0.0.1");
    ASSERT_EQ(eventPolicy_addRule(&r), 0);
    // This pointer is used again after both updates, so `eventPolicy_updateRule` has to rebuild
    // the node in place and not swap it for a new one.
    const SEventRule *node = eventPolicy.head;
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(runs(node->schedule), (std::vector<Span>{{117000, 5400, 1, 8}}));
    EXPECT_EQ(node->sources[1], 1);
    // The table has 16 channel entries, then three region entries per channel: 16 + 3 * (2 - 1) +
    // (3 - 1) = 21 is region 3 of channel 2.
    EXPECT_EQ(node->sources[16 + 3 + 2], 1);
    EXPECT_STREQ(node->speakerClip, "bell");
    EXPECT_STREQ(node->udp.ipAddress, "127.0.0.1");

    // Day 7 makes the list invalid, yet the update still reports success and takes over the other
    // fields, here the new UDP address.
    strcpy(r.sched.time, "7:0000-10");
    strcpy(r.udp.ipAddress, "127.0.0.2");
    ASSERT_EQ(eventPolicy_updateRule(&r), 0);
    EXPECT_EQ(runs(node->schedule), (std::vector<Span>{{117000, 5400, 1, 8}})) << "a rejected list keeps the old";
    EXPECT_STREQ(node->udp.ipAddress, "127.0.0.2");

    // Type 1 selects the hour form, whose failure clears the intervals, so the rule loses the ones
    // that survived the rejected list.
    r.sched.type = 1;
    strcpy(r.sched.time, "fffffff");
    ASSERT_EQ(eventPolicy_updateRule(&r), 0);
    EXPECT_TRUE(runs(node->schedule).empty()) << "a rejected hour text leaves none";
    eventPolicy_deinit();
}

}  // namespace
