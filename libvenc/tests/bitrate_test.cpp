// The bit-rate lookup against channels stored through the repository.
#include "settings/accessors.h"
#include "venc.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Zeroes the whole struct first, so the fields a test does not set reach the repository as zero
// and not as leftover stack bytes.
ChannelSetting channel(int index, int constantBitrate, int kbps)
{
    ChannelSetting c;
    memset(&c, 0, sizeof c);
    c.enabled = 1;
    c.index = index;
    snprintf(c.video.format.codecType, sizeof c.video.format.codecType, "H264");
    c.video.format.constantBitrate = constantBitrate;
    c.video.format.bitrateInKbps = kbps;
    return c;
}

}  // namespace

TEST(BitrateLookup, ConstantBitRateOfTheChannelWithThatIndex)
{
    ASSERT_NE(getenv("CAM_ROOT"), nullptr) << "must run isolated";
    int kbps = -7;
    EXPECT_EQ(get_new_bitrate_by_channel(1, &kbps), -1);  // nothing stored yet
    EXPECT_EQ(kbps, -7);

    // Index 2 is stored first and index 1 second, so a lookup by position instead of by index
    // fails the cases below.
    ChannelSetting first = channel(2, 1, 1536), second = channel(1, 0, 768);
    ASSERT_EQ(rl_addChannel(&first), 0);
    ASSERT_EQ(rl_addChannel(&second), 0);

    const struct {
        int index;
        int rc, kbps;
    } cases[] = {{2, 0, 1536}, {1, -1, -7}, {3, -1, -7}, {0, -1, -7}};
    for (const auto &c : cases) {
        // Reset for each case, because a failing lookup must leave the caller's value untouched.
        kbps = -7;
        EXPECT_EQ(get_new_bitrate_by_channel(c.index, &kbps), c.rc) << c.index;
        EXPECT_EQ(kbps, c.kbps) << c.index;
    }

    // Index 1 was refused above while its rate was not constant; with the flag set, its stored 768
    // comes back.
    second.video.format.constantBitrate = 1;
    ASSERT_EQ(rl_updateChannel(&second), 0);
    EXPECT_EQ(get_new_bitrate_by_channel(1, &kbps), 0);
    EXPECT_EQ(kbps, 768);
}
