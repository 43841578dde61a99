// Time zones and the NTP client's start: the zone table against a list
// written apart from it, and the keys and commands of ntp_start per setting.
#include "cam_ntp.h"
#include "utility_support.h"

#include "nvram.h"
#include "settings/accessors.h"

#include <cstddef>

using namespace utiltest;

namespace {

using Argv = std::vector<std::string>;

static_assert(sizeof(TzMapRow) == 132, "a zone row is an int32 and 128 bytes of text");
static_assert(offsetof(TzMapRow, text) == 4, "the text follows the id");

TEST(TzMap, RowsAgainstAnIndependentList)
{
    // Zone indexes as the NTP client knows them (with their gaps); the offset
    // runs from +12 h for id 1 down to -12 h for id 25.
    const int indexes[TZMAP_ROWS] = {1,  2,  3,  4,  5,  6,  8,  11, 12, 14, 16, 17, 19,
                                     21, 22, 24, 25, 26, 27, 28, 29, 31, 32, 34, 36};
    for (int row = 0; row < TZMAP_ROWS; row++) {
        SCOPED_TRACE(row);
        int id = row + 1, hours = 13 - id;
        char want[32];
        snprintf(want, sizeof want, "%03d%c%02d:00", indexes[row], hours < 0 ? '-' : '+', hours < 0 ? -hours : hours);
        EXPECT_EQ(TZMap[row].id, id);
        EXPECT_STREQ(TZMap[row].text, want);
        for (size_t i = strlen(want); i < sizeof TZMap[row].text; i++)
            ASSERT_EQ(TZMap[row].text[i], '\0') << "not zero-padded at " << i;
    }
}

TEST(TzMap, IndexOfAnIdOrRowZero)
{
    struct {
        int id, row;
    } cases[] = {{1, 0}, {13, 12}, {25, 24}, {0, 0}, {26, 0}, {-1, 0}, {1000000, 0}};
    for (auto &c : cases)
        EXPECT_EQ(findTzmapIndex(c.id), c.row) << c.id;
}

class Ntp : public ::testing::Test {
protected:
    void SetUp() override
    {
        useStandins({"exeNtp"});
        clearJournal();
    }
    static void store(int type, int dst, int zone)
    {
        TimeSetting t{};
        t.type = type;
        t.enableDST = dst;
        t.timezoneID = zone;
        put(t.ntp.ntpServerLoc1, "127.0.0.1");
        ASSERT_EQ(rl_setTimeSetting(&t), 0);
    }
    static std::string key(const char *name)
    {
        const char *v = nvram_safe_get(name);
        return v ? v : "<unset>";
    }
    static std::vector<Argv> calls()
    {
        std::vector<Argv> out;
        for (const StandinCall &c : journal())
            out.push_back(c.argv);
        return out;
    }
};

TEST_F(Ntp, ZoneKeysThenTheClientPerSetting)
{
    struct Case {
        int type, dst, zone;
        const char *diff, *index, *daylight;
    } cases[] = {
        {2, 1, 13, "019+00:00", "019", "1"}, {2, 0, 1, "001+12:00", "001", "0"}, {2, 0, 25, "036-12:00", "036", "0"},
        {2, 1, 7, "008+06:00", "008", "1"},  {2, 0, 0, "001+12:00", "001", "0"}, {2, 0, 26, "001+12:00", "001", "0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.zone);
        clearJournal();
        store(c.type, c.dst, c.zone);
        ASSERT_EQ(ntp_start(), 0);
        EXPECT_EQ(key("timezone_diff"), c.diff);
        EXPECT_EQ(key("timezone_index"), c.index);
        EXPECT_EQ(key("timezone_daylightsaving"), c.daylight);
        // Started in the background: it shows once it runs.
        EXPECT_TRUE(testsupport::wait_for([] { return !calls().empty(); }, 30));
        EXPECT_EQ(calls(), std::vector<Argv>{{"exeNtp"}});
    }
    // The keys are for the client of this start, not for the next boot.
    EXPECT_EQ(readFile(camPath("/data/nvram/nvram.db")).find("timezone_"), std::string::npos);
}

TEST_F(Ntp, ManualTimeWritesNothingAndStartsNothing)
{
    // A client started would stay up: it would show among the processes
    // (once the clients of earlier tests, which record and end, are gone).
    ASSERT_TRUE(testsupport::wait_for([] { return processesNamed("exeNtp").empty(); }, 30));
    setenv("STANDIN_SLEEP_EXENTP", "60000", 1);
    for (const char *k : {"timezone_diff", "timezone_index", "timezone_daylightsaving"})
        nvram_set(k, "before");
    store(1, 1, 13);
    EXPECT_EQ(ntp_start(), 0);
    unsetenv("STANDIN_SLEEP_EXENTP");
    for (const char *k : {"timezone_diff", "timezone_index", "timezone_daylightsaving"})
        EXPECT_EQ(key(k), "before") << k;
    EXPECT_TRUE(processesNamed("exeNtp").empty());
    EXPECT_TRUE(calls().empty());
}

TEST_F(Ntp, RestartStopsThenStarts)
{
    store(2, 0, 13);
    ntp_restart();
    EXPECT_TRUE(testsupport::wait_for([] { return calls().size() == 2; }, 30));
    EXPECT_EQ(calls(), (std::vector<Argv>{{"killall", "exeNtp"}, {"exeNtp"}}));
}

}  // namespace
