// Keyed list accessors on users, channels, motion detection, event rules and
// forbidden zones, checked through the getters and the stored keys.
#include <stdio.h>
#include <string.h>

#include <functional>
#include <memory>

#include "record_pattern.h"
#include "settings/accessors.h"

namespace {

// Result codes the list actions are expected to give for a key already present, a key not present
// and a list without a free slot.
constexpr int kExists = 13001, kNotFound = 13002, kFull = 13003;

// The password is derived from the name, as in "pw-alice", so each account has different text in
// both fields.
UserSetting user(const char *name, int privilege)
{
    UserSetting u = {};
    snprintf(u.username, sizeof u.username, "%s", name);
    snprintf(u.password, sizeof u.password, "pw-%s", name);
    u.privilege = privilege;
    return u;
}

class ListAccessorTest : public StoreTest {
protected:
    UserSetSetting users()
    {
        UserSetSetting all;
        // Filled with a nonzero pattern so that bytes the getter fails to write would show up in
        // the comparisons with zero.
        memset(&all, 0xCC, sizeof all);
        EXPECT_EQ(rl_getUsers(&all), 0);
        return all;
    }
};

TEST_F(ListAccessorTest, UsersAreAddedUpdatedAndDeletedByName)
{
    for (const char *name : {"alice", "bob", "carol"}) {
        UserSetting u = user(name, 1);
        ASSERT_EQ(rl_addUser(&u), 0) << name;
    }
    UserSetting again = user("bob", 2);
    // Only the name has to match for the add to be refused; the different privilege doesn't make
    // this a new account.
    EXPECT_EQ(rl_addUser(&again), kExists);

    UserSetting bob = user("bob", 0);
    EXPECT_EQ(rl_updateUser(&bob), 0);
    UserSetting alice = user("alice", 1);
    EXPECT_EQ(rl_deleteUser(&alice), 0);
    UserSetting nobody = user("nobody", 1);
    EXPECT_EQ(rl_deleteUser(&nobody), kNotFound);

    UserSetSetting all = users();
    ASSERT_EQ(all.userList.size, 2);
    // Deleting alice from slot 0 moves the others down, so bob is now first. His privilege 0 comes
    // from the update and not from the refused add, which carried 2.
    EXPECT_STREQ(all.userList.users[0].username, "bob");
    EXPECT_EQ(all.userList.users[0].privilege, 0);
    EXPECT_STREQ(all.userList.users[1].username, "carol");
    const UserSetting empty = {};
    // Covers the freed slot 2 as well, so a copy of carol left behind by the move would be caught.
    for (int i = 2; i < 10; ++i)
        EXPECT_EQ(memcmp(&all.userList.users[i], &empty, sizeof empty), 0) << "slot " << i;
}

TEST_F(ListAccessorTest, UserListHoldsTenAccounts)
{
    for (int i = 0; i < 10; ++i) {
        char name[16];
        snprintf(name, sizeof name, "user%d", i);
        UserSetting u = user(name, 2);
        ASSERT_EQ(rl_addUser(&u), 0) << name;
    }
    UserSetting extra = user("eleventh", 2);
    EXPECT_EQ(rl_addUser(&extra), kFull);
    EXPECT_EQ(users().userList.size, 10);
    // Slots count from 0, so the tenth account sits at users9.
    EXPECT_EQ(get("UserSetSetting.userList.users9.username"), "user9");
}

// Audio codec and frame rate are the same for all test channels; only index and video codec vary.
ChannelSetting channel(int index, const char *codec)
{
    ChannelSetting c = {};
    c.enabled = 1;
    c.index = index;
    snprintf(c.video.format.codecType, 16, "%s", codec);
    snprintf(c.audio.format.codecType, 16, "G711");
    c.video.format.frameRate = 25;
    return c;
}

TEST_F(ListAccessorTest, ChannelsAreKeyedByIndexWithRoomForTwo)
{
    ChannelSetting one = channel(1, "H264"), two = channel(2, "MJPEG"), three = channel(3, "H264");
    ASSERT_EQ(rl_addChannel(&one), 0);
    ASSERT_EQ(rl_addChannel(&two), 0);
    // The record has more slots than this, but the method's capacity is 2.
    EXPECT_EQ(rl_addChannel(&three), kFull);
    EXPECT_EQ(get("ChannelSetSetting.channelList.channels1.video.format.codecType"), "MJPEG");
    EXPECT_EQ(get("ChannelSetSetting.channelList.channels1.audio.format.codecType"), "G711");

    ChannelSetting want = {};
    // Only the index is set, so the codec and frame rate checked next must have come from the
    // store.
    want.index = 2;
    EXPECT_EQ(rl_getChannel(&want), 0);
    EXPECT_STREQ(want.video.format.codecType, "MJPEG");
    EXPECT_EQ(want.video.format.frameRate, 25);

    // Filled with recognisable values rather than zeros, so that a lookup which cleared the record
    // on a miss would be noticed.
    ChannelSetting missing = channel(9, "untouched");
    const ChannelSetting before = missing;
    EXPECT_EQ(rl_getChannel(&missing), 0);
    EXPECT_EQ(memcmp(&missing, &before, sizeof before), 0);

    two.video.format.frameRate = 15;
    EXPECT_EQ(rl_updateChannel(&two), 0);
    // The key channels1 is the slot, while the channel stored there has index 2.
    EXPECT_EQ(get("ChannelSetSetting.channelList.channels1.video.format.frameRate"), "15");
}

TEST_F(ListAccessorTest, UpdateChannelsLeavesTheCallersRecordAsPassed)
{
    ChannelSetting one = channel(1, "H264");
    ASSERT_EQ(rl_addChannel(&one), 0);
    ChannelSetSetting all = {};
    ASSERT_EQ(rl_getChannels(&all), 0);
    all.channelList.channels[0].video.format.gop = 50;
    // A value in slot 3 would be lost if the update cut the caller's record down to two channels,
    // so it shows whether the record is really restored.
    all.channelList.channels[3].index = 77;  // beyond the list's capacity
    const ChannelSetSetting passed = all;
    EXPECT_EQ(rl_updateChannels(&all), 0);
    // Compares all bytes, so padding and unused slots have to survive too.
    EXPECT_EQ(memcmp(&all, &passed, sizeof all), 0);
    EXPECT_EQ(get("ChannelSetSetting.channelList.channels0.video.format.gop"), "50");
}

MDEntry motion(int channelIndex, int interval, int x)
{
    MDEntry e = {};
    e.enabled = 1;
    e.channelIndex = channelIndex;
    e.detectionInterval = interval;
    e.MDRList.size = 1;
    // The x argument shifts the fourth and sixth values together: x = 10 gives 10 and 110. This
    // lets tests store regions that differ.
    e.MDRList.regionEntry[0] = {1, 50, 10, x, 20, x + 100, 120};
    return e;
}

TEST_F(ListAccessorTest, MotionDetectionKeepsOneEntryInSlotZero)
{
    // First save on an empty store: nothing to delete is no failure.
    MDEntry first = motion(1, 5, 10);
    EXPECT_EQ(rl_setMotionDetection(&first), 0);
    EXPECT_EQ(get("MD.MDList.size"), "1");

    // A store holding entries for channels 1 and 2.
    put("MD.MDList.size", "2");
    // Channel 2 sits in slot 1 here, so the next save has to bring it to slot 0 rather than update
    // it in place.
    put("MD.MDList.MDEntry1.enabled", "1");
    put("MD.MDList.MDEntry1.channelIndex", "2");
    put("MD.MDList.MDEntry1.detectionInterval", "9");

    MDEntry next = motion(2, 7, 30);
    // The helper sets enabled to 1; 0 differs from both that and the stored value, which proves
    // the flag was written.
    next.enabled = 0;
    // Tracing starts after the store has been prepared, because only the writes of the second save
    // matter.
    startTrace();
    EXPECT_EQ(rl_setMotionDetection(&next), 0);
    // The direct writes come last, in this order.
    const std::vector<std::string> sets = trace("set");
    // Must stop the test when it fails: with fewer than four writes, end() - 4 below would point
    // before the start of the vector.
    ASSERT_GE(sets.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(sets.end() - 4, sets.end()),
              (std::vector<std::string>{"MD.MDList.size=1", "MD.MDList.MDEntry0.channelIndex=2",
                                        "MD.MDList.MDEntry0.detectionInterval=7", "MD.MDList.MDEntry0.enabled=0"}));
    EXPECT_EQ(get("MD.MDList.size"), "1");
    EXPECT_EQ(get("MD.MDList.MDEntry0.channelIndex"), "2");
    EXPECT_EQ(get("MD.MDList.MDEntry0.detectionInterval"), "7");
    EXPECT_EQ(get("MD.MDList.MDEntry0.enabled"), "0");

    MDEntry found = {};
    // The channel index alone is the search key; the interval of 7 has to come from the store.
    found.channelIndex = 2;
    EXPECT_EQ(rl_getMotionDetection(&found), 0);
    EXPECT_EQ(found.detectionInterval, 7);
    // A stored region count always loads as three regions.
    EXPECT_EQ(found.MDRList.size, 3);
}

TEST_F(ListAccessorTest, RefusedMotionDetectionWritesNothingDirectly)
{
    MDEntry stored = motion(1, 5, 10);
    ASSERT_EQ(rl_setMotionDetection(&stored), 0);
    const KeySet before = dump("MD.");

    // No region: the entry has no identifying key, so its add is refused and
    // the count and slot 0 must not be rewritten for it.
    MDEntry bare = motion(2, 9, 0);
    // Clears the one region that motion() put in.
    bare.MDRList = MDRegionList{};
    EXPECT_NE(rl_setMotionDetection(&bare), 0);
    // Comparing all MD keys also catches a partial write, such as a changed count with the old
    // entry still in place.
    EXPECT_EQ(dump("MD."), before);
}

// The subject contains the token, so after entries have moved, a test can tell whether the nested
// mail data moved along with its rule.
EventRuleSetting rule(const char *token, const char *action)
{
    EventRuleSetting r = {};
    r.enabled = 1;
    snprintf(r.token, sizeof r.token, "%s", token);
    snprintf(r.actions, sizeof r.actions, "%s", action);
    snprintf(r.mail.subject, sizeof r.mail.subject, "about %s", token);
    return r;
}

// Adds one rule per call up to the capacity of 15, then checks that update, removal and lookup
// still find rules by token in a full list.
TEST_F(ListAccessorTest, EventRulesFillAllFifteenSlotsOneByOne)
{
    for (int i = 0; i < 15; ++i) {
        char token[16];
        snprintf(token, sizeof token, "rule%d", i);
        EventRuleSetting r = rule(token, "mail");
        ASSERT_EQ(rl_addEventRuleSetting(&r), 0) << token;
    }
    EventRuleSetting extra = rule("rule15", "ftp");
    EXPECT_EQ(rl_addEventRuleSetting(&extra), kFull);
    EXPECT_EQ(get("Event.ruleList.cEntry14.token"), "rule14");

    EventRuleSetting change = rule("rule3", "ftp");
    EXPECT_EQ(rl_updateEventRuleSetting(&change), 0);
    // The token is enough to pick the rule to remove; the empty action plays no part in the match.
    EventRuleSetting gone = rule("rule0", "");
    EXPECT_EQ(rl_removeEventRuleSetting(&gone), 0);

    EventRuleSetting look = {};
    strcpy(look.token, "rule3");
    EXPECT_EQ(rl_getEventRuleSetting(&look), 0);
    EXPECT_STREQ(look.actions, "ftp");
    // The lookup runs after rule0 was removed, so rule3 has moved from slot 3 to slot 2 and must
    // be found by its token.
    EXPECT_STREQ(look.mail.subject, "about rule3");

    // Kept on the heap because the event policy record is large.
    auto all = std::make_unique<EventPolicySetting>();
    ASSERT_EQ(rl_getEventPolicySetting(all.get()), 0);
    // 15 rules less the removed one leaves 14, with rule1 moved into slot 0.
    EXPECT_EQ(all->ruleList.size, 14);
    EXPECT_STREQ(all->ruleList.cEntry[0].token, "rule1");
}

TEST_F(ListAccessorTest, ForbiddenZonesAreReplacedWhole)
{
    VisionFZ fz = {};
    fz.Enabled = 1;
    for (int i = 0; i < 4; ++i) {
        fz.RegionList.Region[i].Index = i + 1;
        // Gives each zone its own text, from "0,10" for the first to "3,13" for the last.
        snprintf(fz.RegionList.Region[i].RegionX, 64, "%d,%d", i, i + 10);
    }
    fz.RegionList.size = 4;
    ASSERT_EQ(rl_setVisionFZSetting(&fz), 0);
    EXPECT_EQ(get("VisionFZ.RegionList.size"), "4");

    // One zone after four: if the save merged instead of replacing, the old zones would still be
    // there.
    VisionFZ fewer = {};
    fewer.RegionList.Region[0].Index = 7;
    fewer.RegionList.size = 1;
    ASSERT_EQ(rl_setVisionFZSetting(&fewer), 0);
    VisionFZ out = {};
    ASSERT_EQ(rl_getVisionFZSetting(&out), 0);
    EXPECT_EQ(out.RegionList.size, 1);
    EXPECT_EQ(out.RegionList.Region[0].Index, 7);
    // The first save put index 2 in this slot, so 0 shows that it was cleared.
    EXPECT_EQ(out.RegionList.Region[1].Index, 0);
}

TEST_F(ListAccessorTest, InboundChannelReplacesTheList)
{
    InboundChannel a = {1, 0, 554, "rtsp-a", "H264"};
    InboundChannel b = {1, 1, 8554, "rtsp-b", "MJPEG"};
    EXPECT_EQ(rl_setInboundChannel(&a), 0);
    EXPECT_EQ(rl_setInboundChannel(&b), 0);
    InboundSetting out = {};
    ASSERT_EQ(rl_getInboundChannels(&out), 0);
    // Two saves would leave a size of 2 if the second were appended; 1 together with the uri of b
    // shows a replacement.
    EXPECT_EQ(out.inboundList.size, 1);
    EXPECT_STREQ(out.inboundList.channels[0].uri, "rtsp-b");
}

// Builds a record with one channel in slot 0 and leaves its size at 0. The records differ only in
// their uri.
InboundSetting inbound(const char *uri)
{
    InboundSetting in = {};
    in.inboundList.channels[0] = {1, 0, 554, "", "H264"};
    snprintf(in.inboundList.channels[0].uri, sizeof in.inboundList.channels[0].uri, "%s", uri);
    return in;
}

// The inbound list path is the repository's name, not the list's: the add
// must count the list it writes, and stop at the record's two slots.
TEST_F(ListAccessorTest, InboundChannelsStopAtTheRecordsTwoSlots)
{
    InboundSetting a = inbound("rtsp-a"), b = inbound("rtsp-b"), c = inbound("rtsp-c");
    ASSERT_EQ(rl_addInboundChannels(&a), 0);
    ASSERT_EQ(rl_addInboundChannels(&b), 0);
    // Taken with an empty prefix so that a stray write under another repository's keys is noticed
    // too.
    const KeySet full = dump("");
    EXPECT_EQ(rl_addInboundChannels(&c), kFull);
    EXPECT_EQ(dump(""), full) << "a refused add stores nothing";

    InboundSetting out = {};
    ASSERT_EQ(rl_getInboundChannels(&out), 0);
    EXPECT_EQ(out.inboundList.size, 2);
    EXPECT_STREQ(out.inboundList.channels[0].uri, "rtsp-a");
    EXPECT_STREQ(out.inboundList.channels[1].uri, "rtsp-b");

    // Two new channels in one record do not fit after one stored.
    InboundSetting one = inbound("rtsp-a");
    // Frees one of the two slots, so a single channel would fit again but a pair would not.
    ASSERT_EQ(rl_deleteInboundChannels(&b), 0);
    InboundSetting two = inbound("rtsp-x");
    // Copies the whole channel first, so the two differ only in the uri set on the next line.
    two.inboundList.channels[1] = two.inboundList.channels[0];
    strcpy(two.inboundList.channels[1].uri, "rtsp-y");
    const KeySet before = dump("");
    // One stored plus two new makes three for two slots. The add has to refuse the record as a
    // whole instead of storing the first channel and stopping.
    EXPECT_EQ(rl_addInboundChannels(&two), kFull);
    EXPECT_EQ(dump(""), before);
    ASSERT_EQ(rl_getInboundChannels(&out), 0);
    EXPECT_EQ(out.inboundList.size, 1);
    EXPECT_STREQ(out.inboundList.channels[0].uri, one.inboundList.channels[0].uri);
}

// A stored count out of range (a hostile or damaged value) refuses the add
// and stores nothing: no count wraps around past the list's slots.
TEST_F(ListAccessorTest, AddRefusesAStoredCountOutOfRange)
{
    InboundSetting channel = inbound("rtsp-a");
    UserSetting alice = user("alice", 1);
    const struct {
        const char *sizeKey;
        std::function<int()> add;
    } lists[] = {
        {"InboundSetting.inboundList.size", [&] { return rl_addInboundChannels(&channel); }},
        {"UserSetSetting.userList.size", [&] { return rl_addUser(&alice); }},
    };
    // Runs two lists with four counts each: the largest 32-bit value, where adding one would
    // overflow, one beyond it, a plain negative and the smallest value.
    for (const auto &l : lists)
        for (const char *size : {"2147483647", "2147483648", "-1", "-2147483648"}) {
            // Runs the fixture's setup again for each case, so that the cases don't build on one
            // another's store.
            SetUp();
            put(l.sizeKey, size);
            const KeySet before = dump("");
            // Only a refusal is required, not a particular code.
            EXPECT_NE(l.add(), 0) << l.sizeKey << "=" << size;
            EXPECT_EQ(dump(""), before) << l.sizeKey << "=" << size;
        }
}

TEST_F(ListAccessorTest, ListsWithoutARepositoryAnswerOneAndStoreNothing)
{
    ScheduleSetting s = {};
    strcpy(s.name, "night");
    EXPECT_EQ(rl_addSchedule(&s), 1);
    // rl_getSchedule hands on the failed load, which is why this lookup reports 1 while other
    // lookups answer 0 on a miss.
    EXPECT_EQ(rl_getSchedule(&s), 1);
    LightEntry l = {};
    strcpy(l.name, "porch");
    EXPECT_EQ(rl_addWhiteLEDSetting(&l), 1);
    EXPECT_EQ(rl_setWhiteLEDSetting(&l), 1);
    MDEntry e = motion(1, 5, 10);
    EXPECT_NE(rl_ActionMethodMD2(&e, 2), 0) << "its list path never occurs in MD1 keys";
    // Looks at the whole store after the refused calls, so even a lone size key would fail the
    // test.
    EXPECT_TRUE(dump("").empty());
}

}  // namespace
