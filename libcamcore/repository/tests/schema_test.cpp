// Repository and category lookup, and the rows the declaration macros derive.
#include "fixture_schema.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Puts the fixture schema in place before each test and hands back a null table afterwards, so the
// lookups answer from fx::table(). The first test checks repository lookup by itself. The others
// find a repository with getDataInfo and pass its categories and their count to getCategoryInfo,
// with a dotted path that settles which category of a given name is meant. Results are 0 for found
// and 1 for not found.
class Schema : public ::testing::Test {
protected:
    void SetUp() override { schema_use_table(fx::table(), fx::tableSize()); }
    void TearDown() override { schema_use_table(nullptr, 0); }
};

TEST_F(Schema, RepositoryLookupIsExactAndCaseSensitive)
{
    struct Case {
        const char *name;
        int rc;
    };
    const Case cases[] = {
        {"UserSetSetting", 0}, {"MD", 0}, {"Event", 0}, {"ScheduleSetSetting", 1}, {"md", 1}, {"MD1", 1}, {"", 1},
        {"UserSetSettin", 1}};
    for (const Case &c : cases) {
        // Starts as a non-null dummy that is never dereferenced, so the null check on a miss
        // passes only if getDataInfo itself clears the pointer.
        const DataInfo *info = reinterpret_cast<const DataInfo *>(1);
        EXPECT_EQ(getDataInfo(c.name, &info), c.rc) << c.name;
        if (c.rc == 0) {
            ASSERT_NE(info, nullptr);
            EXPECT_STREQ(info->name, c.name);
        } else {
            EXPECT_EQ(info, nullptr) << c.name;
        }
    }
}

TEST_F(Schema, FormatGroupsAreToldApartByTheirPath)
{
    const DataInfo *info;
    ASSERT_EQ(getDataInfo("ChannelSetSetting", &info), 0);
    struct Case {
        const char *path;
        uint32_t fields;
        uint32_t size;
        int rc;
    };
    // All four rows ask for "format", and only the path differs. The part before the last dot
    // decides: video, audio and meta each give their own record, while channels1.format names none
    // of them and must fail.
    const Case cases[] = {
        {"ChannelSetSetting.channelList.channels0.video.format", 3, sizeof(fx::VideoFormat), 0},
        {"ChannelSetSetting.channelList.channels3.audio.format", 2, sizeof(fx::AudioFormat), 0},
        {"ChannelSetSetting.channelList.channels1.meta.format", 1, sizeof(fx::MetaFormat), 0},
        {"ChannelSetSetting.channelList.channels1.format", 0, 0, 1},
    };
    for (const Case &c : cases) {
        const CategoryInfo *cat = reinterpret_cast<const CategoryInfo *>(1);
        EXPECT_EQ(getCategoryInfo(info->categories, info->categoryCount, "format", &cat, c.path), c.rc) << c.path;
        if (c.rc) {
            EXPECT_EQ(cat, nullptr);
            continue;
        }
        ASSERT_NE(cat, nullptr);
        EXPECT_EQ(cat->fieldCount, c.fields) << c.path;
        EXPECT_EQ(cat->structSize, c.size) << c.path;
    }
    // The path "x" fits no group, yet "channels" is still found, so a path matters only where the
    // name alone is not enough. An unknown name fails whatever the path.
    const CategoryInfo *cat;
    EXPECT_EQ(getCategoryInfo(info->categories, info->categoryCount, "channels", &cat, "x"), 0);
    EXPECT_EQ(getCategoryInfo(info->categories, info->categoryCount, "nothing", &cat, "x"), 1);
}

TEST_F(Schema, MacrosDeriveOffsetsWidthsAndListRows)
{
    const DataInfo *info;
    ASSERT_EQ(getDataInfo("MD", &info), 0);
    const CategoryInfo *list, *entry;
    ASSERT_EQ(getCategoryInfo(info->categories, info->categoryCount, "MDRList", &list, "MD.MDList.MDEntry0.MDRList"),
              0);
    ASSERT_EQ(list->fieldCount, 2u);
    EXPECT_STREQ(list->fields[0].name, "size");
    EXPECT_EQ(list->fields[0].type, uint32_t(FIELD_COUNT));
    EXPECT_EQ(list->fields[0].offset, 0u);
    EXPECT_STREQ(list->fields[1].name, "regionEntry");
    EXPECT_EQ(list->fields[1].type, uint32_t(FIELD_NESTED));
    // The entries start right after the 4-byte count at offset 0.
    EXPECT_EQ(list->fields[1].offset, 4u);
    ASSERT_EQ(getCategoryInfo(info->categories, info->categoryCount, "MDEntry", &entry, "MD.MDList.MDEntry0"), 0);
    EXPECT_EQ(entry->structSize, 156u);
    EXPECT_EQ(entry->fields[3].offset, 12u);
    EXPECT_EQ(entry->fields[3].type, uint32_t(FIELD_LIST));
    // Slots in the record: (list size - 4) / element stride.
    EXPECT_EQ((list->structSize - 4) / sizeof(fx::Region), 5u);

    ASSERT_EQ(getDataInfo("UserSetSetting", &info), 0);
    const CategoryInfo *user;
    ASSERT_EQ(getCategoryInfo(info->categories, info->categoryCount, "users", &user, "UserSetSetting.userList.users0"),
              0);
    // Field 1 covers bytes 4 to 33, because 4 + 30 = 34, which is where field 2 must start. Field
    // 3 at 64 leaves 30 bytes for field 2.
    EXPECT_EQ(user->fields[1].offset, 4u);
    EXPECT_EQ(user->fields[1].width, 30u);
    EXPECT_EQ(user->fields[2].offset, 34u);
    EXPECT_EQ(user->fields[3].offset, 64u);
}

}  // namespace
