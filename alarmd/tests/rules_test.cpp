// Rule commands: defaults, what reaches the store, the in-memory list, the
// sensor switches sent to the I/O daemon, and the schedule-changed flag.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "alarmd.h"
#include "daemon_harness.h"
#include "event_codes.h"
#include "event_commands.h"
#include "event_policy.h"
#include "nvram.h"
#include "nvram_admin.h"
#include "result_codes.h"
#include "settings/accessors.h"

using namespace harness;

namespace {

// Everything not set here is zero, because the record is value-initialized: a rule built this way
// reaches the daemon with zero durations and a zero ttl. Schedule type 0 needs no time text. The
// strings are copied with strcpy, so token and eventName must fit their fields.
EventRuleSetting rule(const char *token, const char *eventName, int32_t enabled = 1)
{
    EventRuleSetting r{};
    r.enabled = enabled;
    strcpy(r.token, token);
    strcpy(r.eventName, eventName);
    r.sched.type = 0;
    strcpy(r.actions, "LIGHTLED:NONE");
    return r;
}

// A missing key comes back as "<unset>", so a failed comparison tells it apart from a key stored
// with an empty value.
std::string stored(const std::string &key)
{
    const char *v = nvram_get(key.c_str());
    return v ? v : "<unset>";
}

// ---- against the running daemon -------------------------------------------

class Rules : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The store is emptied before the daemon starts, because the daemon loads the stored rules
        // at its start and would otherwise begin with those of an earlier test.
        clear_rules();
        d = std::make_unique<Daemon>();
        ASSERT_TRUE(d->wait_started()) << d->err();
    }
    void TearDown() override
    {
        // TearDown also runs after a SetUp that failed. In Sensors that can happen before the
        // daemon is created, so d may be null here.
        if (d) {
            EXPECT_EQ(d->terminate(), 0);
        }
    }

    // Returns the result word of the daemon's answer. Pass out to get the whole reply as well, as
    // the lookup test does for the rule carried in its data.
    int32_t send(int32_t msgid, const EventRuleSetting &r, Reply *out = nullptr)
    {
        RawClient::Request req;
        req.msgid = msgid;
        req.data = bytes_of(r);
        Reply reply;
        EXPECT_TRUE(c.exchange(req, reply));
        if (out)
            *out = reply;
        return reply.result;
    }

    std::unique_ptr<Daemon> d;
    RawClient c;
};

// The same record is sent twice. Added, its zeros are stored as 10; updated, they are stored as 0.
// The port is 5000 both times and shows that a value other than zero is stored as sent.
TEST_F(Rules, AddStoresZeroDurationsAndTtlAsTenUpdateKeepsZeros)
{
    EventRuleSetting r = rule("r1", "MD");
    r.udp.duration = 0;
    r.multicast.duration = 0;
    r.multicast.ttl = 0;
    r.udp.portNo = 5000;
    ASSERT_EQ(send(MSG_ADD_EVENT_RULE, r), 0);
    EXPECT_EQ(stored("Event.ruleList.cEntry0.token"), "r1");
    EXPECT_EQ(stored("Event.ruleList.cEntry0.udp.duration"), "10");
    EXPECT_EQ(stored("Event.ruleList.cEntry0.multicast.duration"), "10");
    EXPECT_EQ(stored("Event.ruleList.cEntry0.multicast.ttl"), "10");
    EXPECT_EQ(stored("Event.ruleList.cEntry0.udp.portNo"), "5000");

    ASSERT_EQ(send(MSG_UPDATE_EVENT_RULE, r), 0);
    EXPECT_EQ(stored("Event.ruleList.cEntry0.udp.duration"), "0");
    EXPECT_EQ(stored("Event.ruleList.cEntry0.multicast.ttl"), "0");
    ASSERT_TRUE(c.fence());
    EXPECT_NE(d->out().find("Adding rule - name: r1, enabled: 1, event: MD, sched: 0, actions: LIGHTLED:NONE\n"),
              std::string::npos)
        << d->out();
}

TEST_F(Rules, StoreRefusalsAreTheResult)
{
    ASSERT_EQ(send(MSG_ADD_EVENT_RULE, rule("dup", "DI")), 0);
    EXPECT_EQ(send(MSG_ADD_EVENT_RULE, rule("dup", "DI")), RC_NAME_EXISTS);
    EXPECT_EQ(send(MSG_UPDATE_EVENT_RULE, rule("none", "DI")), RC_NOT_FOUND);
    // The loop adds n1 to n14, which with "dup" makes 15 rules. The next add is refused as list
    // full, so the refused second "dup" took no place.
    for (int i = 1; i < 15; i++)
        ASSERT_EQ(send(MSG_ADD_EVENT_RULE, rule(("n" + std::to_string(i)).c_str(), "DI")), 0) << i;
    EXPECT_EQ(send(MSG_ADD_EVENT_RULE, rule("sixteenth", "DI")), RC_LIST_FULL);
    ASSERT_TRUE(c.fence());
    EXPECT_EQ(count_of(d->out(), "Adding rule - name:"), 15u) << "refused rules stay out of the list";
}

TEST_F(Rules, LookupReturnsTheStoredRuleByToken)
{
    EventRuleSetting r = rule("look", "DI2");
    strcpy(r.eventCondStr, "SRC_CH1:1");
    ASSERT_EQ(send(MSG_ADD_EVENT_RULE, r), 0);
    // Only the token is filled in: the other fields of the answer must come from the store, not
    // from the request.
    EventRuleSetting ask{};
    strcpy(ask.token, "look");
    Reply reply;
    ASSERT_EQ(send(MSG_GET_EVENT_RULE, ask, &reply), 0);
    // The length is written as a number, not as sizeof, so a change in the record's layout fails
    // here even if both sides are built with it.
    ASSERT_EQ(reply.len, 2056);
    EventRuleSetting got;
    memcpy(&got, reply.data.data(), sizeof got);
    EXPECT_STREQ(got.eventName, "DI2");
    EXPECT_STREQ(got.eventCondStr, "SRC_CH1:1");
    // The rule was sent with duration 0; the lookup gives back the 10 that the add stored.
    EXPECT_EQ(got.udp.duration, 10);
}

// Rules written to the store behind the daemon's back are in the store but
// not in its list: changing them answers 1.
TEST_F(Rules, RulesTheListLacksAnswerOne)
{
    // The daemon is already running and has loaded its list, so this direct write changes the
    // store alone.
    EventRuleSetting behind = rule("behind", "DI");
    ASSERT_EQ(rl_addEventRuleSetting(&behind), 0);
    EXPECT_EQ(send(MSG_UPDATE_EVENT_RULE, behind), 1);
    EXPECT_EQ(send(MSG_REMOVE_EVENT_RULE, behind), 1);
    EXPECT_EQ(stored("Event.ruleList.size"), "0") << "the store removed it all the same";
    ASSERT_TRUE(c.fence());
    EXPECT_NE(d->err().find("Warning: no rule behind to update!\n"), std::string::npos) << d->err();
}

// Both rules are in the store before the daemon starts. The disabled one is loaded too, and the
// output must show the policy's init first, then the rules in stored order.
TEST(RulesAtStart, TheStoredRulesAreLoaded)
{
    clear_rules();
    EventRuleSetting a = rule("first", "MD"), b = rule("second", "SCHEDULE", 0);
    ASSERT_EQ(rl_addEventRuleSetting(&a), 0);
    ASSERT_EQ(rl_addEventRuleSetting(&b), 0);
    Daemon d;
    ASSERT_TRUE(d.wait_started());
    std::string out = d.out();
    size_t first = out.find("Adding rule - name: first, enabled: 1, event: MD");
    size_t second = out.find("Adding rule - name: second, enabled: 0, event: SCHEDULE");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_NE(second, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(out.find("eventPolicy: init\n"), first);
    RawClient c;
    RawClient::Request rm;
    rm.msgid = MSG_REMOVE_EVENT_RULE;
    rm.data = bytes_of(a);
    Reply r;
    ASSERT_TRUE(c.exchange(rm, r));
    // Result 0 shows that the rule is in the daemon's list as well: a rule found only in the store
    // would answer 1.
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(d.terminate(), 0);
}

// ---- sensor switches ----------------------------------------------------------

// The I/O daemon is the project's stand-in queue server for the IO family,
// which logs every request it answers.
class Sensors : public Rules {
protected:
    void SetUp() override
    {
        // The I/O queue has to exist before Rules::SetUp starts the daemon that sends to it.
        io = std::make_unique<QueueServer>("IO", MSGQ_KEY_IO_REPLY);
        log = io->logPath();
        ASSERT_TRUE(queue_exists(MSGQ_KEY_IO_REPLY));
        Rules::SetUp();
        // The PIR record has no place in the store: the daemon reads it as
        // all zero and only sets its enable word.
        PIRSensor pir{7, 0};
        EXPECT_NE(rl_setPirsensorSetting(&pir), 0);
        AudioDetection ad{0, 4};
        rl_set_AudioDetection(&ad);
    }
    void TearDown() override
    {
        // The daemon ends first, so its I/O peer is there for as long as it runs.
        Rules::TearDown();
        io.reset();
    }
    // The requests the I/O daemon got since the last look: {id, words...}.
    std::vector<std::vector<int32_t>> sent()
    {
        EXPECT_TRUE(c.fence());
        std::vector<std::vector<int32_t>> out;
        std::istringstream lines(readFile(log).substr(seen));
        // Moving seen to the end of the log makes the next call return newer requests only. Tests
        // also call sent() just to drop what came before.
        seen = readFile(log).size();
        for (std::string line; std::getline(lines, line);) {
            unsigned id = 0;
            char hex[4096] = "";
            // The skipped fields do not count in sscanf's result: it is 2 with data and 1 for a
            // request without any, which gives a row holding just its id. Lines of another form
            // give less and are passed over.
            if (sscanf(line.c_str(), "REQ id=0x%x need=%*d len=%*d seq=%*d data=%4000s", &id, hex) < 1)
                continue;
            std::vector<int32_t> row{int32_t(id)};
            // Eight hex digits make one word, lowest byte first. For "04000000" the loop reads the
            // bytes from the last to the first, 00, 00, 00, 04, and gets 4. A tail shorter than
            // eight digits is dropped.
            for (size_t i = 0; i + 8 <= strlen(hex); i += 8) {
                uint32_t w = 0;
                for (int b = 3; b >= 0; b--)
                    w = w << 8 | uint32_t(std::stoul(std::string(hex + i + 2 * b, 2), nullptr, 16));
                row.push_back(int32_t(w));
            }
            out.push_back(row);
        }
        return out;
    }
    std::unique_ptr<QueueServer> io;
    std::string log;
    size_t seen = 0;
};

using Rows = std::vector<std::vector<int32_t>>;

// The first data word is 0, not the 7 that SetUp tried to store. The second is the enable word,
// and it is sent again even for the add that the store refuses.
TEST_F(Sensors, PirRuleSwitchesTheSensorEvenWhenTheStoreRefuses)
{
    ASSERT_EQ(send(MSG_ADD_EVENT_RULE, rule("p1", "PIR", 1)), 0);
    EXPECT_EQ(sent(), (Rows{{0x9004, 0, 1}}));
    EXPECT_EQ(send(MSG_ADD_EVENT_RULE, rule("p1", "PIR", 1)), RC_NAME_EXISTS);
    EXPECT_EQ(sent(), (Rows{{0x9004, 0, 1}}));
    EXPECT_EQ(send(MSG_REMOVE_EVENT_RULE, rule("p1", "PIR")), 0);
    // The removal request itself carries enabled 1, the default of rule(). The switch goes to 0
    // because no enabled PIR rule remains.
    EXPECT_EQ(sent(), (Rows{{0x9004, 0, 0}}));
}

// The first word follows the rule's enabled field while the second keeps the 4 written in SetUp,
// so the daemon must read the setting and change only that word.
TEST_F(Sensors, SoundRuleSwitchesDetectionThroughItsFirstWord)
{
    ASSERT_EQ(send(MSG_ADD_EVENT_RULE, rule("a1", "AD", 1)), 0);
    EXPECT_EQ(sent(), (Rows{{0x910F, 1, 4}}));
    ASSERT_EQ(send(MSG_UPDATE_EVENT_RULE, rule("a1", "AD", 0)), 0);
    EXPECT_EQ(sent(), (Rows{{0x910F, 0, 4}}));
    ASSERT_EQ(send(MSG_ADD_EVENT_RULE, rule("m1", "MD", 1)), 0);
    EXPECT_EQ(sent(), Rows{}) << "other rules switch nothing";
}

TEST_F(Sensors, RemovingOneOfTwoEnabledRulesKeepsTheSensorOn)
{
    ASSERT_EQ(send(MSG_ADD_EVENT_RULE, rule("p1", "PIR", 1)), 0);
    ASSERT_EQ(send(MSG_ADD_EVENT_RULE, rule("p2", "PIR", 1)), 0);
    ASSERT_EQ(send(MSG_ADD_EVENT_RULE, rule("p3", "PIR", 0)), 0);
    // Drops the requests caused by the three adds, so the checks below see those of the removals
    // alone.
    sent();
    EXPECT_EQ(send(MSG_REMOVE_EVENT_RULE, rule("p1", "PIR")), 0);
    EXPECT_EQ(sent(), Rows{});
    EXPECT_EQ(send(MSG_REMOVE_EVENT_RULE, rule("p2", "PIR")), 0);
    EXPECT_EQ(sent(), (Rows{{0x9004, 0, 0}})) << "only a disabled rule is left";
}

// ---- the schedule flag, in the daemon's own process ----------------------------

class ScheduleFlag : public ::testing::Test {
protected:
    // The policy is set up inside the test process, which lets the tests read schedule_changed and
    // the rule list directly instead of through messages.
    void SetUp() override
    {
        clear_rules();
        eventPolicy_init();
    }
    void TearDown() override { eventPolicy_deinit(); }

    // Runs a rule command and tells whether it raised the flag.
    bool raises(int32_t msgid, const EventRuleSetting &r, int32_t expect = 0)
    {
        // Cleared before each command, so a flag left by the one before cannot count. The result
        // starts at -1, so a dispatch that never sets it fails the expected 0.
        schedule_changed = 0;
        unsigned char reply[MSGQ_DATA_MAX];
        uint32_t replyLength = 0;
        int32_t result = -1;
        alarmd_dispatch(msgid, &r, sizeof r, reply, sizeof reply, &replyLength, &result, 1);
        EXPECT_EQ(result, expect) << std::hex << msgid << " " << r.token;
        return schedule_changed != 0;
    }
};

// The steps build on each other. "s" goes from SCHEDULE to MD and "m" from MD through DI to
// SCHEDULE, and the flag rises when either the old or the new event is SCHEDULE. The two removals
// name the wrong event on purpose: the flag follows what the list holds.
TEST_F(ScheduleFlag, FollowsRulesThatAreOrWereSchedules)
{
    EXPECT_TRUE(raises(MSG_ADD_EVENT_RULE, rule("s", "SCHEDULE")));
    EXPECT_FALSE(raises(MSG_ADD_EVENT_RULE, rule("m", "MD")));
    EXPECT_FALSE(raises(MSG_UPDATE_EVENT_RULE, rule("m", "DI")));
    EXPECT_TRUE(raises(MSG_UPDATE_EVENT_RULE, rule("m", "SCHEDULE")));
    EXPECT_TRUE(raises(MSG_UPDATE_EVENT_RULE, rule("s", "MD"))) << "a schedule that stops being one";
    EXPECT_EQ(eventPolicy_ruleCode("s"), EVENT_MD);
    EXPECT_FALSE(raises(MSG_REMOVE_EVENT_RULE, rule("s", "SCHEDULE"))) << "removal goes by the listed rule";
    EXPECT_TRUE(raises(MSG_REMOVE_EVENT_RULE, rule("m", "MD")));
    // With both rules gone, the count and both end pointers must be reset, or a later add would
    // link to a removed node.
    EXPECT_EQ(eventPolicy.count, 0);
    EXPECT_EQ(eventPolicy.head, nullptr);
    EXPECT_EQ(eventPolicy.tail, nullptr);
}

// Setting the policy must reach the running limiter without a restart: 1500 becomes its window in
// milliseconds and 4 its threshold.
TEST_F(ScheduleFlag, MdPolicySetReloadsTheLimiter)
{
    MDPolicySetting md{1500, 4};
    unsigned char reply[MSGQ_DATA_MAX];
    uint32_t replyLength = 0;
    int32_t result = -1;
    alarmd_dispatch(MSG_SET_MD_POLICY, &md, sizeof md, reply, sizeof reply, &replyLength, &result, 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(mdLimiter.threshold, 4);
    EXPECT_EQ(mdLimiter.windowMs, 1500);
}

}  // namespace
