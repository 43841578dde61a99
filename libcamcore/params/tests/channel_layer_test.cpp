// Channel and motion-detection setters: the change tests decide whether
// the record is sent at all.
#include "check_cases.h"
#include "family_servers.h"
#include "param_layer.h"
#include "settings/accessors.h"

namespace {

// Exercises the rule that a setter sends a record to the stream server only when it passes its
// check and differs from the stored one. The first two tests call the comparison alone; the
// ChannelLayer tests seed the store, call a setter and look at both its result and the requests
// logged for the server. Reading that log with sent() also empties it, so each read covers only
// the calls since the previous one.
const int kSent = 77;  // the stream server's scripted result for these commands

// Channels 1 and 2 differ only in index and token. Codec, size, frame rate and bit rate are taken
// from the lists SetUp stores, so an unedited record passes the check.
ChannelSetting channel(int index)
{
    ChannelSetting c{};
    c.enabled = 1;
    c.index = index;
    set(c.token, index == 1 ? "main" : "sub");
    set(c.name, "stream");
    c.video.enabled = 1;
    set(c.video.format.codecType, "H264");
    c.video.format.resolutionWidth = 640;
    c.video.format.resolutionHeight = 400;
    c.video.format.frameRate = 30;
    c.video.format.constantBitrate = 1;
    c.video.format.bitrateInKbps = 2048;
    c.audio.enabled = 1;
    set(c.audio.format.codecType, "G711");
    set(c.audio.format.codecSubType, "PCMU");
    c.meta.enabled = 1;
    return c;
}

using Change = std::function<void(ChannelSetting &)>;

// Each row after the first edits one field; expected 1 means the comparison saw a change. The rows
// named never cover fields whose difference does not count, such as index and the video
// codecSubType.
TEST(ChannelChangeTest, FieldsInTheirOrder)
{
    const struct {
        const char *name;
        Change change;
        int expected;
    } cases[] = {
        {"nothing", [](ChannelSetting &) {}, 0},
        {"enabled", [](ChannelSetting &c) { c.enabled = 0; }, 1},
        {"audio enabled", [](ChannelSetting &c) { c.audio.enabled = 0; }, 1},
        {"audio codec", [](ChannelSetting &c) { set(c.audio.format.codecType, "AMR"); }, 1},
        {"audio subtype", [](ChannelSetting &c) { set(c.audio.format.codecSubType, "PCMA"); }, 1},
        {"audio multicast address", [](ChannelSetting &c) { set(c.audio.transport.multicastAddress, "239.0.0.1"); }, 1},
        {"audio ttl", [](ChannelSetting &c) { c.audio.transport.ttl = 4; }, 1},
        {"audio sample rate never", [](ChannelSetting &c) { c.audio.format.sampleRate = 16000; }, 0},
        {"audio channels never", [](ChannelSetting &c) { c.audio.format.numberOfChannel = 2; }, 0},
        {"meta enabled", [](ChannelSetting &c) { c.meta.enabled = 0; }, 1},
        {"meta alarm", [](ChannelSetting &c) { c.meta.format.mdAlarmEnabled = 1; }, 1},
        {"meta port", [](ChannelSetting &c) { c.meta.transport.multicastPort = 5000; }, 1},
        {"name", [](ChannelSetting &c) { set(c.name, "other"); }, 1},
        {"token", [](ChannelSetting &c) { set(c.token, "other"); }, 1},
        {"transport", [](ChannelSetting &c) { c.transportType = 1; }, 1},
        {"video enabled", [](ChannelSetting &c) { c.video.enabled = 0; }, 1},
        {"bit rate", [](ChannelSetting &c) { c.video.format.bitrateInKbps = 1024; }, 1},
        {"frame rate", [](ChannelSetting &c) { c.video.format.frameRate = 15; }, 1},
        {"gop", [](ChannelSetting &c) { c.video.format.gop = 60; }, 1},
        {"width", [](ChannelSetting &c) { c.video.format.resolutionWidth = 320; }, 1},
        {"video codec", [](ChannelSetting &c) { set(c.video.format.codecType, "MJPEG"); }, 1},
        {"video ttl", [](ChannelSetting &c) { c.video.transport.ttl = 9; }, 1},
        {"custom qt", [](ChannelSetting &c) { c.video.format.customQt = 1; }, 1},
        {"video subtype never", [](ChannelSetting &c) { set(c.video.format.codecSubType, "main"); }, 0},
        {"index never", [](ChannelSetting &c) { c.index = 9; }, 0},
        {"source never", [](ChannelSetting &c) { c.video.format.sourceDevice = 3; }, 0},
    };
    const ChannelSetting stored = channel(1);
    for (const auto &c : cases) {
        ChannelSetting fresh = stored;
        c.change(fresh);
        EXPECT_EQ(pl_cmp_updateChannel(&fresh, &stored), c.expected) << c.name;
    }
}

TEST(ChannelChangeTest, DisabledStreamsHideTheirFields)
{
    // The edits pile up: each step switches off one more part on both sides and leaves the earlier
    // differences in place. Both sides must be off, since the table above expects 1 when only one
    // side changes its flag.
    ChannelSetting stored = channel(1), fresh = channel(1);
    stored.audio.enabled = fresh.audio.enabled = 0;
    set(fresh.audio.format.codecType, "AMR");
    EXPECT_EQ(pl_cmp_updateChannel(&fresh, &stored), 0) << "audio disabled";
    stored.meta.enabled = fresh.meta.enabled = 0;
    fresh.meta.transport.ttl = 3;
    EXPECT_EQ(pl_cmp_updateChannel(&fresh, &stored), 0) << "meta disabled";
    stored.video.enabled = fresh.video.enabled = 0;
    fresh.video.format.frameRate = 1;
    EXPECT_EQ(pl_cmp_updateChannel(&fresh, &stored), 0) << "video disabled";
    // The name belongs to no stream, so only the channel's own flag can hide it.
    stored.enabled = fresh.enabled = 0;
    set(fresh.name, "renamed");
    EXPECT_EQ(pl_cmp_updateChannel(&fresh, &stored), 0) << "both channels disabled";
}

class ChannelLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        clearStore();
        const char *module[][2] = {{"ModuleInfo.videoCodec", "H264,MJPEG"},
                                   {"ModuleInfo.RESOLUTION", "640x400,320x192"},
                                   {"ModuleInfo.VH264FPS", "15,30"},
                                   {"ModuleInfo.BitRate", "1024,2048"}};
        for (auto &kv : module)
            nvram_set(kv[0], kv[1]);
        for (int index : {1, 2}) {
            ChannelSetting c = channel(index);
            ASSERT_EQ(rl_addChannel(&c), 0);
        }
        // Drops requests logged before the test body, so that its first read shows only its own.
        FamilyServers::sent("stream");
    }
};

TEST_F(ChannelLayer, UpdateChannelAgainstTheStoredChannelOfTheSameIndex)
{
    ChannelSetting sub = channel(2);
    set(sub.video.format.codecSubType, "baseline");
    // The stored subtype is empty, yet baseline is no change because the comparison leaves that
    // field out.
    EXPECT_EQ(pl_updateChannel(0, &sub, 0), RC_UNCHANGED);
    EXPECT_EQ(FamilyServers::sent("stream"), Requests{});

    // Channel 2 as stored, but for its token: different from channel 1.
    ChannelSetting renamed = channel(2);
    set(renamed.token, "main");
    // The expected record is copied before the call because the setter takes a non-const pointer.
    ChannelSetting expected = renamed;
    // Index is not compared, so a lookup that picked channel 1 would find this record equal and
    // send nothing. kSent shows that index 2 chose the stored channel.
    EXPECT_EQ(pl_updateChannel(0, &renamed, 0), kSent);
    EXPECT_EQ(FamilyServers::sent("stream"), (Requests{request(0x3004, expected)}));

    ChannelSetting bad = channel(1);
    bad.video.format.frameRate = 20;
    // 20 is not in the stored rate list 15,30; the check's code comes back and nothing goes out.
    EXPECT_EQ(pl_updateChannel(0, &bad, 0), 1011);
    EXPECT_EQ(FamilyServers::sent("stream"), Requests{});
}

TEST_F(ChannelLayer, DisabledChannelsAreUnchangedWhateverElseDiffers)
{
    ChannelSetting off = channel(1);
    off.enabled = 0;
    // The flag is stored as 0 first, because a switch from on to off would itself be a change.
    ASSERT_EQ(rl_updateChannel(&off), 0);
    ChannelSetting edited = off;
    set(edited.video.format.codecType, "H265");  // a disabled channel is not checked
    set(edited.name, "renamed");
    EXPECT_EQ(pl_updateChannel(0, &edited, 0), RC_UNCHANGED);
    EXPECT_EQ(FamilyServers::sent("stream"), Requests{});
}

TEST_F(ChannelLayer, UpdateChannelsComparesSlotsZeroAndOne)
{
    ChannelSetSetting all{};
    all.channelList.size = 2;
    all.channelList.channels[0] = channel(1);
    all.channelList.channels[1] = channel(2);
    EXPECT_EQ(pl_updateChannels(0, &all, 0), RC_UNCHANGED);

    ChannelSetSetting unknown = all;
    unknown.channelList.channels[1].index = 4;  // no stored counterpart
    unknown.channelList.channels[1].video.format.gop = 99;
    unknown.channelList.channels[2].enabled = 7;  // slot 2 is neither checked nor compared
    // gop 99 would count as a change if slot 1 were compared; with no stored index 4 the slot is
    // passed over.
    EXPECT_EQ(pl_updateChannels(0, &unknown, 0), RC_UNCHANGED);
    EXPECT_EQ(FamilyServers::sent("stream"), Requests{});

    ChannelSetSetting faster = all;
    // 15 is listed, so the set passes the check, and it differs from the stored 30.
    faster.channelList.channels[1].video.format.frameRate = 15;
    ChannelSetSetting expected = faster;
    EXPECT_EQ(pl_updateChannels(0, &faster, 0), kSent);
    EXPECT_EQ(FamilyServers::sent("stream"), (Requests{request(0x300A, expected)}));

    ChannelSetSetting bad = all;
    bad.channelList.channels[1].video.format.bitrateInKbps = 4096;
    // 4096 is missing from 1024,2048, and the error sits in slot 1, so the second slot is checked
    // too.
    EXPECT_EQ(pl_updateChannels(0, &bad, 0), 1007);
    EXPECT_EQ(FamilyServers::sent("stream"), Requests{});
}

MDEntry motion()
{
    MDEntry e{};
    e.enabled = 1;
    e.channelIndex = 1;
    e.detectionInterval = 2;
    e.MDRList.size = 2;
    for (int i = 0; i < 2; i++)
        e.MDRList.regionEntry[i] = {1, 50, 10, 10 + i, 20, 100, 120};
    return e;
}

TEST_F(ChannelLayer, MotionDetectionSentOnlyWhenItChanged)
{
    MDEntry stored = motion();
    ASSERT_EQ(rl_setMotionDetection(&stored), 0);

    MDEntry same = motion();
    EXPECT_EQ(pl_setMotionDetection(&same), RC_UNCHANGED);

    MDEntry unlisted = motion();
    // The smaller size is not a change by itself; it only limits the comparison to region 0.
    unlisted.MDRList.size = 1;
    unlisted.MDRList.regionEntry[1].sensitivity = 99;  // beyond the listed regions
    EXPECT_EQ(pl_setMotionDetection(&unlisted), RC_UNCHANGED);

    MDEntry huge = motion();
    huge.MDRList.size = 1000000;  // only the entry's five slots are compared
    // Slots beyond the first two are zero on both sides, so comparing all five finds no
    // difference.
    EXPECT_EQ(pl_setMotionDetection(&huge), RC_UNCHANGED);
    EXPECT_EQ(FamilyServers::sent("stream"), Requests{});

    MDEntry moved = motion();
    moved.MDRList.regionEntry[1].y1 = 121;
    MDEntry expected = moved;
    EXPECT_EQ(pl_setMotionDetection(&moved), kSent);
    EXPECT_EQ(FamilyServers::sent("stream"), (Requests{request(0x3101, expected)}));

    MDEntry otherChannel = motion();
    otherChannel.channelIndex = 2;  // nothing stored for it: compared against zeros
    // enabled and the other nonzero fields differ from zeros, so the entry is sent.
    EXPECT_EQ(pl_setMotionDetection(&otherChannel), kSent);
    EXPECT_EQ(FamilyServers::sent("stream").size(), 1u);
}

}  // namespace
