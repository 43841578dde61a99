// The settings groups' value rules: stored texts as numbers with the platform's
// 32-bit bounds, value bytes without a terminator, protected values' hex form
// and the ';' name lists.
#include "context_values.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(ContextValues, NumberTextsReadWithThirtyTwoBitBounds)
{
    struct Case {
        const char *text;
        int32_t asInt;
        int16_t asShort;
    } cases[] = {
        {"30", 30, 30},
        {"  -7x", -7, -7},
        {"+12", 12, 12},
        {"", 0, 0},
        {"abc", 0, 0},
        {"-1073741817", -1073741817, 7},  // a default flag word as saved
        {"2147483647", INT32_MAX, -1},
        {"4294967297", INT32_MAX, -1},  // saturates, never wraps to 1
        {"-4294967297", INT32_MIN, 0},
        {"99999999999999999999999", INT32_MAX, -1},
        {"65576", 65576, 40},  // a short keeps the low bits
    };
    for (const Case &c : cases) {
        EXPECT_EQ(oska::ValueInt(c.text), c.asInt) << c.text;
        EXPECT_EQ(oska::ValueShort(c.text), c.asShort) << c.text;
    }
}

TEST(ContextValues, ValueBytesEndAtTheirFirstNulOrTheCountAndOverLongOnesAreRefused)
{
    std::string t;
    const char unterminated[4] = {'a', 'b', 'c', 'd'};
    ASSERT_TRUE(oska::ValueText(unterminated, 4, 4, &t));
    EXPECT_EQ(t, "abcd");
    EXPECT_FALSE(oska::ValueText(unterminated, 4, 3, &t));
    EXPECT_EQ(t, "abcd") << "a refused value leaves the text";
    const char inner[6] = {'x', 'y', '\0', 'z', 'z', 'z'};
    ASSERT_TRUE(oska::ValueText(inner, 6, 2, &t));
    EXPECT_EQ(t, "xy");
    ASSERT_TRUE(oska::ValueText(inner, 0, 0, &t));
    EXPECT_EQ(t, "");
}

TEST(ContextValues, HexFormTakesDigitPairsOfEitherCaseOnly)
{
    std::vector<uint8_t> b;
    ASSERT_TRUE(oska::HexBytes("00aFf0", &b));
    EXPECT_EQ(b, (std::vector<uint8_t>{0x00, 0xAF, 0xF0}));
    for (const char *bad : {"abc", "0g", "0 ", "-1"})
        EXPECT_FALSE(oska::HexBytes(bad, &b)) << bad;
}

TEST(ContextValues, NameListsKeepWholeNames)
{
    char first[8];
    std::memset(first, 'x', sizeof first);
    oska::FirstListEntry("c:\\a.264;c:\\b.264", first, sizeof first);
    EXPECT_STREQ(first, "c:\\a.26") << "cut to the buffer, terminated";
    oska::FirstListEntry("one;two", first, sizeof first);
    EXPECT_STREQ(first, "one");
    EXPECT_EQ(first[7], 0) << "the rest is zeroed";

    EXPECT_EQ(oska::PushListEntry("new", "", 16), "new");
    EXPECT_EQ(oska::PushListEntry("new", "a;b", 16), "new;a;b");
    // 15 characters fit: "new;aaaa;bbbbbb" is 15, one more name would cut inside it.
    EXPECT_EQ(oska::PushListEntry("new", "aaaa;bbbbbb", 16), "new;aaaa;bbbbbb");
    EXPECT_EQ(oska::PushListEntry("new", "aaaa;bbbbbbb", 16), "new;aaaa");
    EXPECT_EQ(oska::PushListEntry("a-very-long-name", "b;c", 16), "b;c") << "the old names are kept";

    char field[4];
    oska::CopyBounded(field, sizeof field, "abcdef");
    EXPECT_STREQ(field, "abc");
}

}  // namespace
