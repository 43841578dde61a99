// The channel check against the model's capabilities in the store and the
// resolution the sensor booted with.
#include <fstream>

#include "cam_path.h"
#include "check_cases.h"
#include "param_checks.h"

namespace {

// Runs the channel check on variations of a valid record and expects a particular code. The
// fixture first empties the store, deletes the boot resolution file and writes the model's codec,
// size, rate and bit rate lists, so a test that needs other capabilities overrides them
// afterwards. The check may rewrite the record it is given, so the boot tests pass their own
// record and read the size back.
class ChannelCheck : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion leaves SetUp here, before the store is emptied or a file removed.
        ASSERT_NE(getenv("CAM_ROOT"), nullptr) << "must run isolated";
        clearStore();
        remove(camPath("/tmp/boot_resolution.txt").c_str());
        const char *module[][2] = {
            {"ModuleInfo.videoCodec", "H264,MJPEG,MPEG4"},
            {"ModuleInfo.RESOLUTION", "1280x800,640x400"},
            {"ModuleInfo.RESOLUTION2", "320x240"},
            {"ModuleInfo.VH264FPS", "5,10,15,30"},
            {"ModuleInfo.H264FPS", "5,10,15"},
            {"ModuleInfo.VMJPEGFPS", "1,5"},
            {"ModuleInfo.MJPEGFPS", "1"},
            {"ModuleInfo.BitRate", "2048"},
        };
        for (auto &kv : module)
            nvram_set(kv[0], kv[1]);
    }

    static void bootResolutions(const char *text)
    {
        // The temporary stream is closed at the end of the statement, so the file is complete when
        // the check runs.
        std::ofstream(camPath("/tmp/boot_resolution.txt")) << text << "\n";
    }
};

// Rate 30 is only in VH264FPS, so changing just the size to 1280x800 moves the test to H264FPS and
// fails with 1011.
ChannelSetting validChannel()
{
    ChannelSetting c{};
    c.enabled = 1;
    set(c.video.format.codecType, "H264");
    c.video.format.resolutionWidth = 640;
    c.video.format.resolutionHeight = 400;
    c.video.format.frameRate = 30;
    c.video.format.constantBitrate = 1;
    c.video.format.bitrateInKbps = 2048;
    return c;
}

// c is a copy, so a size replaced by the check is not visible to the caller.
int check(ChannelSetting c) { return pl_updateChannel_check(0, &c, 0); }

// Several rows guard against partial matches: H26 is a prefix of H264, and 20x240 is the tail of
// 320x240, yet neither counts as listed. The MJPEG row at 5 passes through VMJPEGFPS, as MJPEGFPS
// holds just 1, and has constantBitrate 0 because 1 gives 1006 for that codec.
TEST_F(ChannelCheck, AgainstTheModelCapabilities)
{
    // clang-format off
    expectCases<ChannelSetting>(validChannel(), check, {
        {"disabled passes anything", [](ChannelSetting &c) { c.enabled = 0; set(c.video.format.codecType, "X"); }, 0},
        {"unknown codec", [](ChannelSetting &c) { set(c.video.format.codecType, "H265"); }, 1005},
        {"codec prefix", [](ChannelSetting &c) { set(c.video.format.codecType, "H26"); }, 1005},
        {"no codec", [](ChannelSetting &c) { set(c.video.format.codecType, ""); }, 1005},
        {"codec filling its field", [](ChannelSetting &c) { fill(c.video.format.codecType, 16); }, 1005},
        {"second resolution list", [](ChannelSetting &c) { c.video.format.resolutionWidth = 320; c.video.format.resolutionHeight = 240; }, 0},
        {"tail of a listed resolution", [](ChannelSetting &c) { c.video.format.resolutionWidth = 20; c.video.format.resolutionHeight = 240; }, 1032},
        {"160x112 always allowed", [](ChannelSetting &c) { c.video.format.resolutionWidth = 160; c.video.format.resolutionHeight = 112; }, 0},
        {"unlisted resolution", [](ChannelSetting &c) { c.video.format.resolutionWidth = 800; c.video.format.resolutionHeight = 600; }, 1032},
        {"rate off the small-picture list", [](ChannelSetting &c) { c.video.format.frameRate = 20; }, 1011},
        {"large picture uses H264FPS", [](ChannelSetting &c) { c.video.format.resolutionWidth = 1280; c.video.format.resolutionHeight = 800; }, 1011},
        {"large picture at 15", [](ChannelSetting &c) { c.video.format.resolutionWidth = 1280; c.video.format.resolutionHeight = 800; c.video.format.frameRate = 15; }, 0},
        {"MJPEG rate list", [](ChannelSetting &c) { set(c.video.format.codecType, "MJPEG"); c.video.format.frameRate = 5; c.video.format.constantBitrate = 0; }, 0},
        {"MJPEG with a bit rate", [](ChannelSetting &c) { set(c.video.format.codecType, "MJPEG"); c.video.format.frameRate = 5; }, 1006},
        {"bit rate not listed", [](ChannelSetting &c) { c.video.format.bitrateInKbps = 1024; }, 1007},
        {"quality 101", [](ChannelSetting &c) { c.video.format.constantBitrate = 0; c.video.format.quality = 101; }, 1008},
        {"quality 100", [](ChannelSetting &c) { c.video.format.constantBitrate = 0; c.video.format.quality = 100; }, 0},
        {"rate mode 2", [](ChannelSetting &c) { c.video.format.constantBitrate = 2; }, 1006},
    });
    // clang-format on
}

TEST_F(ChannelCheck, MimicSkipsTheRateTests)
{
    nvram_set("ModuleInfo.videoCodec", "H264,MIMIC");
    ChannelSetting c = validChannel();
    set(c.video.format.codecType, "MIMIC");
    // For H264 a rate mode of 2 gives 1006 and an unlisted frame rate 1011, so 0 here shows both
    // tests were skipped.
    c.video.format.constantBitrate = 7;
    c.video.format.frameRate = 999;
    EXPECT_EQ(check(c), 0);
}

TEST_F(ChannelCheck, BootResolutionReplacesTheRequestInPlace)
{
    bootResolutions("1280x720,640x360,320x180");
    // 640x400 is now in neither resolution list, so the result 0 needs the size to be replaced
    // before the list test.
    nvram_set("ModuleInfo.RESOLUTION", "1280x720,640x360,320x180");
    ChannelSetting c = validChannel();
    EXPECT_EQ(pl_updateChannel_check(0, &c, 0), 0);
    EXPECT_EQ(c.video.format.resolutionWidth, 640);
    EXPECT_EQ(c.video.format.resolutionHeight, 360);
}

TEST_F(ChannelCheck, BootResolutionLeftAloneWhenItCannotBeMapped)
{
    const struct {
        const char *boot;
        int width, height, expected;
    } cases[] = {
        {"1280x800,640x400,320x192", 640, 400, 0},  // the default sensor mode
        {"1280x720,640x360", 640, 400, 0},          // another number of entries
    };
    for (const auto &c : cases) {
        bootResolutions(c.boot);
        // SetUp's list still holds 640x400, so the unreplaced size passes.
        ChannelSetting ch = validChannel();
        EXPECT_EQ(pl_updateChannel_check(0, &ch, 0), c.expected) << c.boot;
        EXPECT_EQ(ch.video.format.resolutionWidth, c.width) << c.boot;
        EXPECT_EQ(ch.video.format.resolutionHeight, c.height) << c.boot;
    }
}

}  // namespace
