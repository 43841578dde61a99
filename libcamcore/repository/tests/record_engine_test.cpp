// Record load and save through the schema walkers, on a private store.
#include "record_engine.h"
#include "store_fixture.h"

#include <string.h>

namespace {

// Checks how whole records travel between memory and the private store by way of a schema. Tests
// put keys into the store and load a record, or fill a record, save it and dump the keys. Most go
// through rl_getXXX, rl_setXXX or rl_utilitybyAction, while a few call the walkers directly with a
// schema from getDataInfo. Loads report missing keys on stdout, so tests that expect such reports
// capture the output around the call. Records are often filled with junk or followed by guard
// bytes, to show what a load clears and where it stops.
class RecordEngine : public StoreTest {};

TEST_F(RecordEngine, SaveWritesPlainFieldsOnlyAndLoadReadsThemBack)
{
    fx::Plain p{};
    p.mode = -42;
    strcpy(p.server, "ntp1");
    p.manual.year = 2026;
    // A value above 127 shows that the byte is handled as unsigned in both directions: it is
    // stored as "200", not as a negative number.
    p.manual.dst = 200;
    // The size, the buddy list and the unmapped field are set so that their absence from the dump
    // means something. A plain save writes four keys here and skips these three.
    p.size = 2;
    strcpy(p.buddy[0].name, "amy");
    p.unmapped = 99;
    ASSERT_EQ(rl_utilitybyAction("Plain", &p, sizeof p, 0, 1), 0);
    EXPECT_EQ(dump("Plain."), (KeySet{{"Plain.mode", "-42"},
                                      {"Plain.server", "ntp1"},
                                      {"Plain.manual.year", "2026"},
                                      {"Plain.manual.dst", "200"}}));

    fx::Plain back;
    // The junk pattern proves that the zeros checked below come from the load and were not there
    // before.
    memset(&back, 0x5a, sizeof back);
    ASSERT_EQ(rl_utilitybyAction("Plain", &back, sizeof back, 1, 0), 0);
    EXPECT_EQ(back.mode, -42);
    EXPECT_STREQ(back.server, "ntp1");
    EXPECT_EQ(back.manual.year, 2026);
    EXPECT_EQ(back.manual.dst, 200);
    EXPECT_EQ(back.unmapped, 0);  // no key covers it: zero after a load
    EXPECT_EQ(back.size, 0);
}

TEST_F(RecordEngine, PlainSaveLeavesListsAndSizesAlone)
{
    put({{"UserSetSetting.userList.size", "1"}, {"UserSetSetting.userList.users0.username", "root"}});
    fx::UserSet u{};
    // The record claims three users and another name in slot 0, yet the stored list must survive.
    // A plain save does not touch lists, so changing one takes a list action.
    u.userList.size = 3;
    strcpy(u.userList.users[0].username, "eve");
    ASSERT_EQ(rl_setXXX("UserSetSetting", &u, sizeof u), 0);
    fx::ChannelSet c{};
    c.channelList.size = 2;
    ASSERT_EQ(rl_setXXX("ChannelSetSetting", &c, sizeof c), 0);
    EXPECT_EQ(dump(""),
              (KeySet{{"UserSetSetting.userList.size", "1"}, {"UserSetSetting.userList.users0.username", "root"}}));
}

TEST_F(RecordEngine, NumberAndTextRules)
{
    struct Case {
        const char *stored;
        int32_t mode;
        uint8_t dst;
    };
    // Numbers are read up to the first character that does not fit and limited to the 32-bit
    // range; the byte field then keeps the low eight bits. So "-3x" gives -3 and 256 - 3 = 253,
    // "256" gives 0 in the byte, and the largest int ends in 255 while the smallest ends in 0.
    const Case cases[] = {
        {"007", 7, 7},
        {"-3x", -3, 253},
        {"  12", 12, 12},
        {"abc", 0, 0},
        {"", 0, 0},
        {"+5", 5, 5},
        {"99999999999", INT32_MAX, 255},
        {"-99999999999", INT32_MIN, 0},
        {"256", 256, 0},
    };
    for (const Case &c : cases) {
        put({{"Plain.mode", c.stored}, {"Plain.manual.dst", c.stored}, {"Plain.server", c.stored}});
        fx::Plain p;
        memset(&p, 0x7f, sizeof p);
        ASSERT_EQ(rl_getXXX("Plain", &p, sizeof p), 0);
        EXPECT_EQ(p.mode, c.mode) << c.stored;
        EXPECT_EQ(p.manual.dst, c.dst) << c.stored;
    }
    // An empty text clears a string field; an int stays 0.
    put({{"Plain.server", ""}, {"Plain.mode", ""}});
    fx::Plain p;
    ASSERT_EQ(rl_getXXX("Plain", &p, sizeof p), 0);
    EXPECT_STREQ(p.server, "");
    EXPECT_EQ(p.mode, 0);
}

TEST_F(RecordEngine, MissingKeysAreReportedOnStdoutAndLoadSucceeds)
{
    fx::Plain p;
    memset(&p, 0x33, sizeof p);
    testing::internal::CaptureStdout();
    int rc = rl_utilitybyAction("Plain", &p, sizeof p, 1, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0);
    fx::Plain zero{};
    // Comparing all bytes, not single fields, shows that the load clears the entire record first,
    // including parts no key covers.
    EXPECT_EQ(memcmp(&p, &zero, sizeof p), 0);
    // The reports follow the schema order. No buddy key is listed because the missing size counts
    // as zero, so the list is not walked. The size itself is read on a load although a plain save
    // skips it.
    EXPECT_EQ(out, " Error: fullName <Plain.mode> \n"
                   " Error: fullName <Plain.server> \n"
                   " Error: fullName <Plain.manual.year> \n"
                   " Error: fullName <Plain.manual.dst> \n"
                   " Error: fullName <Plain.size> \n");
}

TEST_F(RecordEngine, UnknownRepositoryAndOtherModes)
{
    char buf[32];
    memset(buf, 'x', sizeof buf);
    // For an unknown repository this call fails but still clears the 16 bytes it was told about,
    // and not one more. The rl_getXXX call below fails with the same code and leaves the buffer as
    // it was.
    EXPECT_EQ(rl_utilitybyAction("ScheduleSetSetting", buf, 16, 1, 0), 1);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(buf[i], i < 16 ? 0 : 'x') << i;
    memset(buf, 'x', sizeof buf);
    EXPECT_EQ(rl_getXXX("Light", buf, 16), 1);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(rl_setXXX("Light", buf, 16), 1);
    EXPECT_EQ(rl_utilitybyAction("Light", buf, 16, 0, 1), 1);

    fx::Plain p{};
    p.mode = 5;
    // Modes other than load and save succeed without doing anything: neither the store nor the
    // record changes. A zero result therefore does not prove that data was moved.
    EXPECT_EQ(rl_utilitybyAction("Plain", &p, sizeof p, 2, 0), 0);
    EXPECT_EQ(rl_utilitybyAction("Plain", &p, sizeof p, -1, 0), 0);
    EXPECT_TRUE(dump("").empty());
    EXPECT_EQ(p.mode, 5);
}

TEST_F(RecordEngine, BufferSmallerThanRecordIsRefused)
{
    put({{"Plain.server", "abcdefg"}});
    // Four bytes short is enough for a refusal in both directions. The save must fail before its
    // first write, or the stored server name would be replaced by the filler.
    std::vector<char> small(sizeof(fx::Plain) - 4, 'q');
    EXPECT_EQ(rl_utilitybyAction("Plain", small.data(), int(small.size()), 1, 0), 1);
    EXPECT_EQ(rl_utilitybyAction("Plain", small.data(), int(small.size()), 0, 1), 1);
    EXPECT_EQ(get("Plain.server"), "abcdefg");
}

TEST_F(RecordEngine, NestedListsAndTheRegionCountRule)
{
    // A stored region count of any non-empty text loads three regions.
    put({{"MD.MDList.size", "2"},
         {"MD.MDList.MDEntry0.channelIndex", "4"},
         {"MD.MDList.MDEntry0.MDRList.size", "1"},
         {"MD.MDList.MDEntry0.MDRList.regionEntry2.x", "17"},
         {"MD.MDList.MDEntry1.MDRList.size", "0"},
         {"MD.MDList.MDEntry1.MDRList.regionEntry1.y1", "9"},
         {"MD.MDList.MDEntry2.channelIndex", "8"}});
    fx::MD md;
    testing::internal::CaptureStdout();
    ASSERT_EQ(rl_getXXX("MD", &md, sizeof md), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(md.MDList.size, 2);
    EXPECT_EQ(md.MDList.MDEntry[0].channelIndex, 4);
    // The stored count is "1" for this entry and "0" for the next, yet both load three regions:
    // the text is only tested for being empty. Region 2 is therefore filled although the count
    // says one.
    EXPECT_EQ(md.MDList.MDEntry[0].MDRList.size, 3);
    EXPECT_EQ(md.MDList.MDEntry[0].MDRList.regionEntry[2].x, 17);
    EXPECT_EQ(md.MDList.MDEntry[1].MDRList.size, 3);
    EXPECT_EQ(md.MDList.MDEntry[1].MDRList.regionEntry[1].y1, 9);
    EXPECT_EQ(md.MDList.MDEntry[2].channelIndex, 0);  // beyond the stored count

    // An absent or empty region count loads none.
    put({{"MD.MDList.MDEntry0.MDRList.size", ""}});
    // One count is now empty and the other is removed, and both must mean no regions. The region
    // values are still in the store, so the zeros below show that they were not read.
    nvram_unset("MD.MDList.MDEntry1.MDRList.size");
    testing::internal::CaptureStdout();
    ASSERT_EQ(rl_getXXX("MD", &md, sizeof md), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(md.MDList.MDEntry[0].MDRList.size, 0);
    EXPECT_EQ(md.MDList.MDEntry[0].MDRList.regionEntry[2].x, 0);
    EXPECT_EQ(md.MDList.MDEntry[1].MDRList.regionEntry[1].y1, 0);
}

TEST_F(RecordEngine, FormatGroupsLoadUnderTheirOwnLayout)
{
    put({{"ChannelSetSetting.channelList.size", "1"},
         {"ChannelSetSetting.channelList.channels0.video.format.codecType", "H264"},
         {"ChannelSetSetting.channelList.channels0.video.format.height", "720"},
         {"ChannelSetSetting.channelList.channels0.audio.format.codecType", "G711"},
         {"ChannelSetSetting.channelList.channels0.audio.format.sampleRate", "8000"},
         {"ChannelSetSetting.channelList.channels0.meta.format.enabled", "1"}});
    fx::ChannelSet c;
    testing::internal::CaptureStdout();
    ASSERT_EQ(rl_getXXX("ChannelSetSetting", &c, sizeof c), 0);
    testing::internal::GetCapturedStdout();
    const fx::Channel &ch = c.channelList.channels[0];
    // Video, audio and meta each have a group called format, with different fields. Both codecType
    // texts must land in their own group, which fails if one layout is used for all groups of that
    // name.
    EXPECT_STREQ(ch.video.format.codecType, "H264");
    EXPECT_EQ(ch.video.format.height, 720);
    EXPECT_STREQ(ch.audio.format.codecType, "G711");
    EXPECT_EQ(ch.audio.format.sampleRate, 8000);
    EXPECT_EQ(ch.meta.format.enabled, 1);
}

// A store written by somebody else: texts longer than their fields and
// counts larger than the record's slots must not reach past either.
TEST_F(RecordEngine, HostileStoreIsCutToTheRecord)
{
    std::string longName(200, 'n');
    put({{"UserSetSetting.userList.size", "1000"},
         {"UserSetSetting.userList.users0.username", longName},
         {"UserSetSetting.userList.users0.privilege", "2"},
         {"UserSetSetting.userList.users9.username", "last"},
         {"Plain.server", "0123456789abcdef"},
         {"Plain.size", "50"},
         {"Plain.buddy2.name", "0123456789abcdef"}});
    struct Guarded {
        fx::UserSet u;
        char guard[64];
    } g;
    memset(&g, 0, sizeof g);
    testing::internal::CaptureStdout();
    ASSERT_EQ(rl_getXXX("UserSetSetting", &g.u, sizeof g.u), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g.u.userList.size, 10);
    // Of the 200 characters 29 are kept, leaving the last byte of the field for the NUL. The empty
    // password and the privilege of 2 show that nothing spilled into the neighbouring fields.
    EXPECT_EQ(std::string(g.u.userList.users[0].username), std::string(29, 'n'));
    EXPECT_EQ(g.u.userList.users[0].password[0], 0);
    EXPECT_EQ(g.u.userList.users[0].privilege, 2);
    EXPECT_STREQ(g.u.userList.users[9].username, "last");
    for (char c : g.guard)
        ASSERT_EQ(c, 0);

    struct GuardedPlain {
        fx::Plain p;
        char guard[64];
    } gp;
    memset(&gp, 0, sizeof gp);
    testing::internal::CaptureStdout();
    ASSERT_EQ(rl_getXXX("Plain", &gp.p, sizeof gp.p), 0);
    testing::internal::GetCapturedStdout();
    // The field has 8 bytes, so 7 characters and the NUL remain of 16. The list count is cut in
    // the same way, from 50 to the 3 slots of the record.
    EXPECT_STREQ(gp.p.server, "0123456");
    EXPECT_EQ(gp.p.size, 3);
    EXPECT_STREQ(gp.p.buddy[2].name, "0123456789a");
    EXPECT_EQ(gp.p.unmapped, 0);
    for (char c : gp.guard)
        ASSERT_EQ(c, 0);
}

TEST_F(RecordEngine, UnterminatedTextIsSavedUpToItsField)
{
    fx::Plain p{};
    memcpy(p.server, "12345678", 8);  // no NUL inside the field
    // This number has no zero byte in it, so a read that ran on from the full server field would
    // pick up extra characters instead of stopping by luck.
    p.manual.year = 0x41414141;
    ASSERT_EQ(rl_setXXX("Plain", &p, sizeof p), 0);
    EXPECT_EQ(get("Plain.server"), "12345678");
}

TEST_F(RecordEngine, QuirkyRowsAndSchemaFaults)
{
    // A key declared twice is written twice (same value); codes 5 and 9 and
    // an empty group are ignored.
    fx::Quirky q{};
    q.flag = 1;
    strcpy(q.password, "pw");
    ASSERT_EQ(rl_setXXX("Quirky", &q, sizeof q), 0);
    EXPECT_EQ(dump("Quirky."), (KeySet{{"Quirky.flag", "1"}, {"Quirky.password", "pw"}}));
    fx::Quirky back;
    testing::internal::CaptureStdout();
    ASSERT_EQ(rl_getXXX("Quirky", &back, sizeof back), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_STREQ(back.password, "pw");

    // A list whose element category is missing: 6 from the list walker, the
    // record load still succeeds.
    const DataInfo *info;
    ASSERT_EQ(getDataInfo("Broken", &info), 0);
    fx::UserSet u{};
    put({{"Broken.userList.size", "2"}});
    EXPECT_EQ(loadNVListObject(info, "userList", &u.userList, "Broken.userList"), 6);
    // A category name the schema does not have gives the same 6 from the load and the save walker
    // as the missing element category does from the list walker.
    EXPECT_EQ(loadNVObject(info, "nothing", &u, "Broken"), 6);
    EXPECT_EQ(saveNVObject(info, "nothing", &u, "Broken"), 6);
}

TEST_F(RecordEngine, KeysLongerThanTheLimitAreNeverCut)
{
    const DataInfo *info;
    ASSERT_EQ(getDataInfo("Plain", &info), 0);
    // With 250 characters in front, ".mode" makes 255 and ".server" makes 257. The save still
    // returns 0, so a caller is not told that a field was skipped.
    std::string path(250, 'p');
    fx::Plain p{};
    p.mode = 1;
    strcpy(p.server, "s");
    ASSERT_EQ(saveNVObject(info, "Plain", &p, path.c_str()), 0);
    // "<250 p>.mode" (255 characters) fits; "<250 p>.server" does not and is not written.
    EXPECT_EQ(get(path + ".mode"), "1");
    // Searching by the prefix ".s" would also find a shortened key such as ".serv", so an empty
    // result means that no cut form was written either.
    EXPECT_EQ(dump(path + ".s"), KeySet{});
}

TEST(Itoa, FormatsDecimal)
{
    char buf[16];
    // The smallest int has no positive counterpart, so negating it before formatting would
    // overflow. It is written as a subtraction because 2147483648 does not fit an int.
    EXPECT_STREQ(CS_ITOA(-2147483647 - 1, buf, 16), "-2147483648");
    EXPECT_STREQ(ITOA(42, buf), "42");
}

}  // namespace
