// The result-code table against a sample written out by hand.
#include "result_codes.h"

#include <gtest/gtest.h>

#include <string.h>

#include <string>

namespace {

// Checks the table of result codes and the functions that read it. Expected texts are typed in by
// hand and compared with what getErrorMessage copies out, then the table from getErrorTable is
// checked for its length, row order and longest text. The bounded form is tested right at the size
// where a text stops fitting.
struct Sample {
    int code;
    const char *text;
};

// Typed from the reference list, not copied from the table.
const Sample kSample[] = {
    {-1, "RC fail."},
    {0, "successfully."},
    {8, "repository error."},
    {17, "The number of parameters is wrong."},
    {1004, "streaming transportType error"},
    {1031, "RTSP port number should be 554 or between 1025 and 65534."},
    {2014, "Range of parameters BASIC_SAT is wrong."},
    {2015, "Range of parameters BASIC_SAT is wrong."},
    {2023, "Range of parameters  is wrong."},
    {7033, "camera shuter speed level error."},
    {4009, "ethernet media type error."},
    {4026, "DefaultGatewayIPAddress is illegal in the subnet!!"},
    {4030, "Invalid NO-IP Password"},
    {5037, "Only one Save Stream action can be applied."},
    {5059, "notification fying type error"},
    {6004, "Recording schedule started. Press OK to stop recording and update schedule event. Press Cancel to "
           "continue recording."},
    {8011, "HTTP and HTTPS can not be disabled at the same time!"},
    {10005, "motion detection  threshold error."},
    {13001, "This name already exists."},
    {13002, "can not find"},
    {13003, "The maximum number of supported users has been reached."},
    {14001, "Storage out of space."},
};

TEST(ResultCodes, SampleTextsAreExact)
{
    for (const Sample &s : kSample) {
        char buf[ERROR_MESSAGE_MAX];
        memset(buf, '#', sizeof buf);
        EXPECT_EQ(getErrorMessage(s.code, buf), 0);
        EXPECT_STREQ(buf, s.text) << s.code;
    }
}

TEST(ResultCodes, CodesWithoutARowLeaveTheBufferAlone)
{
    // Both functions return 0 for a code without a row too, so the result does not tell whether a
    // text was found. A caller has to preset the buffer to notice.
    for (int code : {6, 14, 15, 16, 3301, 11002, 99999, -2}) {
        char buf[8] = "keep";
        EXPECT_EQ(getErrorMessage(code, buf), 0);
        EXPECT_STREQ(buf, "keep") << code;
        EXPECT_EQ(getErrorMessageBounded(code, buf, sizeof buf), 0);
        EXPECT_STREQ(buf, "keep") << code;
    }
}

TEST(ResultCodes, TableOrderAndShape)
{
    const ErrorMessageEntry *table = nullptr;
    // The second element is a marker: getErrorTable may set the first count and must leave the one
    // behind it alone.
    int32_t count[2] = {0, 77};
    ASSERT_EQ(getErrorTable(&table, count), 0);
    ASSERT_EQ(table, errorMessages);
    ASSERT_EQ(count[0], 241);
    EXPECT_EQ(count[1], 77);
    EXPECT_EQ(table[0].code, -1);
    EXPECT_EQ(table[240].code, 14001);
    // Irregular placements that peers index by position.
    auto indexOf = [&](int code, int from = 0) {
        for (int i = from; i < count[0]; ++i)
            if (table[i].code == code)
                return i;
        return -1;
    };
    EXPECT_EQ(indexOf(7033), indexOf(2009) + 1);
    EXPECT_EQ(indexOf(4027), indexOf(4012) + 1);
    EXPECT_EQ(indexOf(4002) + 1, indexOf(4001));
    EXPECT_EQ(indexOf(5037), indexOf(5061) + 1);
    // Code 4009 has two rows. The lookup gives the first, the ethernet text in the sample above,
    // so this second one is reached only by position.
    int second4009 = indexOf(4009, indexOf(4009) + 1);
    ASSERT_GT(second4009, 0);
    EXPECT_STREQ(table[second4009].message, "upnp enabled error.");
    size_t longest = 0;
    for (int i = 0; i < count[0]; ++i)
        longest = std::max(longest, strlen(table[i].message));
    // The limit is exactly the longest text plus its NUL, so a longer message needs a larger
    // ERROR_MESSAGE_MAX.
    EXPECT_EQ(longest + 1, size_t(ERROR_MESSAGE_MAX));
}

TEST(ResultCodes, BoundedFormCutsAndSaysSo)
{
    char buf[16];
    EXPECT_EQ(getErrorMessageBounded(13002, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "can not find");
    // Sixteen bytes hold 15 characters and the NUL, and the result 1 reports the cut.
    // "successfully." has 13 characters, so 14 bytes are enough and 13 are not.
    EXPECT_EQ(getErrorMessageBounded(13001, buf, sizeof buf), 1);
    EXPECT_STREQ(buf, "This name alrea");
    EXPECT_EQ(getErrorMessageBounded(0, buf, 14), 0);  // "successfully." fits exactly
    EXPECT_EQ(getErrorMessageBounded(0, buf, 13), 1);
    EXPECT_EQ(getErrorMessageBounded(0, nullptr, 10), -1);
    EXPECT_EQ(getErrorMessageBounded(0, buf, 0), -1);
}

}  // namespace
