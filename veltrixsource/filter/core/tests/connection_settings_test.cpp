// Setter rules of the connection settings: text fields stay terminated, ranges hold.
#include "connection_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(TextField, CopiesExactlyTheLengthAndAlwaysTerminates)
{
    oska::TextField f;
    // A caller buffer with no terminator at [len].
    char raw[70];
    std::memset(raw, 'x', sizeof raw);
    // 63 characters is the longest text accepted. As raw holds no zero byte, strlen can only stop
    // at a terminator that Set wrote.
    ASSERT_TRUE(f.Set(raw, 63));
    EXPECT_EQ(f.length, 63);
    EXPECT_EQ(std::strlen(f.text), 63u);

    ASSERT_TRUE(f.Set("abc", 3));
    EXPECT_STREQ(f.text, "abc");
    // Index 3 is the new terminator; index 4 held an 'x' from the previous text, so this shows
    // more than termination.
    EXPECT_EQ(f.text[4], 0) << "old bytes past the new text are cleared";

    // 64 is the first length refused; a null pointer is refused when it comes with a non-zero
    // length.
    struct Bad {
        const char *text;
        int len;
    } refused[] = {{raw, 64}, {raw, 70}, {"abc", -1}, {nullptr, 3}};
    for (const Bad &b : refused) {
        EXPECT_FALSE(f.Set(b.text, b.len)) << b.len;
        EXPECT_STREQ(f.text, "abc");
        EXPECT_EQ(f.length, 3);
    }
    // Null with length 0 is the accepted way to clear the field.
    EXPECT_TRUE(f.Set(nullptr, 0));
    EXPECT_STREQ(f.text, "");
}

TEST(ConnectionSettings, RangeChecksRefuseAndKeepTheOldValue)
{
    oska::ConnectionSettings s;
    // 0 and 7 lie just outside the accepted protocols.
    EXPECT_FALSE(s.SetProtocol(0));
    EXPECT_FALSE(s.SetProtocol(7));
    EXPECT_TRUE(s.SetProtocol(6));
    EXPECT_EQ(s.protocol, 6);

    EXPECT_FALSE(s.SetVideoCodec(4));
    EXPECT_TRUE(s.SetVideoCodec(3));
    EXPECT_FALSE(s.SetAudioCodec(6));
    EXPECT_TRUE(s.SetAudioCodec(5));

    EXPECT_FALSE(s.SetSampleRateIndex(0));
    EXPECT_FALSE(s.SetSampleRateIndex(10));
    EXPECT_TRUE(s.SetSampleRateIndex(8));
    EXPECT_EQ(oska::SampleRateForIndex(8), 44100);
    EXPECT_EQ(oska::SampleRateForIndex(1), 8000);
    EXPECT_EQ(oska::SampleRateForIndex(9), 48000);

    // 30 is accepted and 30.5 is not.
    EXPECT_TRUE(s.SetFrameRate(30.0f));
    EXPECT_FALSE(s.SetFrameRate(30.5f));
    EXPECT_FALSE(s.SetFrameRate(0.0f));
    EXPECT_EQ(s.frameRate, 30.0f);

    // Values that would corrupt media types or overflow buffer sizes.
    EXPECT_FALSE(s.SetChannels(16));
    EXPECT_FALSE(s.SetChannels(0));
    // No call here has set channels successfully, so 2 is the initial value, kept through both
    // refusals.
    EXPECT_EQ(s.channels, 2);
    // 70000 * 70000 is 4.9 billion, beyond a 32-bit int.
    EXPECT_FALSE(s.SetVideoSize(70000, 70000));
    EXPECT_FALSE(s.SetVideoSize(0, 480));
    EXPECT_TRUE(s.SetVideoSize(1920, 1080));
    EXPECT_EQ(s.width, 1920);
}

}  // namespace
