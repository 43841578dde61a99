// The H.264 producer stand-in's motion detection: the stored entry read as
// the encoder's windows, and the producer itself (started through libvenc on
// the simulated capture and encoder) posting the motion event, writing the
// detection snapshot and reporting to the stream server's socket when the
// simulator's block moves in one window, and none of it on a still picture.
#include "producer_motion.h"

#include "raw_peer.h"
#include "test_support.h"

#include "cam_path.h"
#include "event_codes.h"
#include "settings/accessors.h"
#include "venc.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Both sides are whole multiples of 16, so the maps below hold exactly 20 * 15 bytes. Every
// expected window and map index in these tests follows from this size; a new size means working
// them out again.
const int kWidth = 320, kHeight = 240;  // 20 x 15 macroblocks

MDRegionEntry region(int enabled, int sensitivity, int threshold, int x, int y, int x1, int y1)
{
    return MDRegionEntry{enabled, sensitivity, threshold, x, y, x1, y1};
}

// At most five regions are copied into the list. The memset leaves the other slots zero, so a slot
// without a region reads as disabled.
MDEntry entry(int channel, std::vector<MDRegionEntry> regions, int enabled = 1, int interval = 5)
{
    MDEntry e;
    memset(&e, 0, sizeof e);
    e.enabled = enabled;
    e.channelIndex = channel;
    e.detectionInterval = interval;
    e.MDRList.size = static_cast<int32_t>(regions.size());
    for (size_t i = 0; i < regions.size() && i < 5; i++)
        e.MDRList.regionEntry[i] = regions[i];
    return e;
}

// One detection window in macroblocks. The end column and row are exclusive: columns 2 to 6 and
// rows 1 to 5 give an area of 4 * 4 = 16.
struct Window {
    int c0, r0, c1, r1, area, threshold;
};

// md_cfg keeps one row per property and one column per window, so a single window is gathered by
// reading column w of each row.
Window windowOf(const struct md_cfg &cfg, int w)
{
    return {cfg.window[MD_WIN_FIRST_COLUMN][w], cfg.window[MD_WIN_FIRST_ROW][w], cfg.window[MD_WIN_COLUMN_END][w],
            cfg.window[MD_WIN_ROW_END][w],      cfg.window[MD_WIN_AREA][w],      cfg.window[MD_WIN_THRESHOLD][w]};
}

bool operator==(const Window &a, const Window &b)
{
    return a.c0 == b.c0 && a.r0 == b.r0 && a.c1 == b.c1 && a.r1 == b.r1 && a.area == b.area &&
           a.threshold == b.threshold;
}

// gtest prints a failed comparison through this operator; without it a Window would show up as raw
// bytes.
std::ostream &operator<<(std::ostream &o, const Window &w)
{
    return o << "[" << w.c0 << "," << w.r0 << ")-(" << w.c1 << "," << w.r1 << ") area " << w.area << " threshold "
             << w.threshold;
}

// Start edges round down and end edges round up to macroblocks: 20..40 by 20..33 becomes columns 1
// to 3 and rows 1 to 3, area 4. The threshold is a percentage of that area with the fraction
// dropped, so 10% of 16 gives 1.
TEST(MotionConfig, RegionsBecomeWindowsInMacroblocks)
{
    struct Case {
        const char *name;
        MDRegionEntry r;
        Window expected;
    } cases[] = {
        {"aligned", region(1, 90, 10, 32, 16, 96, 80), {2, 1, 6, 5, 16, 1}},
        {"partial macroblocks count whole", region(1, 90, 50, 20, 20, 40, 33), {1, 1, 3, 3, 4, 2}},
        {"clipped to the picture", region(1, 90, 100, -50, 200, 999, 999), {0, 12, 20, 15, 60, 60}},
        {"corners swapped: nothing", region(1, 90, 10, 96, 80, 32, 16), {0, 0, 0, 0, 0, 0}},
        {"disabled: nothing", region(0, 90, 10, 0, 0, 320, 240), {0, 0, 0, 0, 0, 0}},
        {"threshold above 100 is 100", region(1, 90, 500, 0, 0, 16, 32), {0, 0, 1, 2, 2, 2}},
    };
    std::vector<uint8_t> map(20 * 15);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        struct md_cfg cfg;
        memset(&cfg, 0, sizeof cfg);
        // The region under test goes second, behind a disabled one. It must come out as window 1
        // with window 0 empty, which shows that a region keeps its index and disabled ones are not
        // squeezed out.
        motionConfigFromEntry(entry(1, {region(0, 0, 0, 0, 0, 0, 0), c.r}), kWidth, kHeight, cfg, map.data());
        EXPECT_EQ(windowOf(cfg, 1), c.expected);
        EXPECT_EQ(windowOf(cfg, 0), (Window{0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(cfg.enable, c.expected.area > 0 ? 1 : 0) << "no window, no detection";
        EXPECT_EQ(cfg.interval, 5);
    }
}

// Each macroblock takes the energy of the first window holding it; those
// outside every window the largest; only three regions are windows.
TEST(MotionConfig, SensitivityMapFollowsTheWindows)
{
    // The map starts at 7, a value none of the checks expects, so a checked macroblock the
    // conversion failed to write would show.
    std::vector<uint8_t> map(20 * 15, 7);
    struct md_cfg cfg;
    memset(&cfg, 0, sizeof cfg);
    const MDEntry e = entry(2, {region(1, 100, 10, 0, 0, 64, 64), region(1, 70, 10, 32, 32, 128, 96),
                                region(1, 1, 10, 256, 160, 320, 240), region(1, 50, 10, 160, 0, 320, 64)});
    motionConfigFromEntry(e, kWidth, kHeight, cfg, map.data());
    // The map is stored row by row, 20 macroblocks to a row. The cast to int makes a failure print
    // a number instead of a character.
    auto at = [&](int row, int col) { return static_cast<int>(map[row * 20 + col]); };
    EXPECT_EQ(at(0, 0), 0);     // sensitivity 100: any motion
    EXPECT_EQ(at(3, 3), 0);     // in windows 0 and 1: window 0's
    // The energy is 100 minus the sensitivity: 100 - 70 = 30 here, and 100 - 1 = 99 in the third
    // window. Row 5, column 7 lies in window 1 (columns 2 to 8, rows 2 to 6) but below window 0,
    // which ends at row 4.
    EXPECT_EQ(at(5, 7), 30);    // window 1 only
    EXPECT_EQ(at(14, 19), 99);  // sensitivity 1
    EXPECT_EQ(at(0, 15), 255);  // only in the fourth region, which is no window
    EXPECT_EQ(at(10, 10), 255);
    EXPECT_EQ(cfg.enable, 1);

    // A disabled entry keeps its windows but runs no detection.
    motionConfigFromEntry(entry(2, {region(1, 100, 10, 0, 0, 64, 64)}, 0), kWidth, kHeight, cfg, map.data());
    // cfg still holds enable = 1 from the call before, so a 0 here means the second call wrote it.
    EXPECT_EQ(cfg.enable, 0);
}

// The token stays empty. A rule that goes into the stored settings needs one set by the caller, as
// SetUp and TearDown do.
EventRuleSetting rule(int enabled, const char *name, const char *actions)
{
    EventRuleSetting r;
    memset(&r, 0, sizeof r);
    r.enabled = enabled;
    strcpy(r.eventName, name);
    strcpy(r.actions, actions);
    return r;
}

TEST(MotionConfig, SnapshotsOnlyForAnEnabledMotionRuleThatTakesThem)
{
    struct Case {
        const char *name;
        std::vector<EventRuleSetting> rules;
        bool snapshots;
    } cases[] = {
        {"motion rule with a snapshot", {rule(1, "MD", "UDP:NONE,SNAPSHOT:FTP")}, true},
        {"motion rule without", {rule(1, "MD", "SAVESTREAM:FTP")}, false},
        {"disabled", {rule(0, "MD", "SNAPSHOT:FTP")}, false},
        {"analytics motion is not the encoder's", {rule(1, "IVAMD", "SNAPSHOT:FTP")}, false},
        {"second rule", {rule(1, "DI", "SNAPSHOT:FTP"), rule(1, "MD", "SNAPSHOT:SD")}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *policy = new EventPolicySetting;
        memset(policy, 0, sizeof *policy);
        policy->ruleList.size = static_cast<int32_t>(c.rules.size());
        for (size_t i = 0; i < c.rules.size(); i++)
            policy->ruleList.cEntry[i] = c.rules[i];
        // The last case puts another event's rule first, so the search has to go on past a rule
        // that does not match.
        EXPECT_EQ(motionRuleTakesSnapshot(*policy), c.snapshots);
        policy->ruleList.size = 99;  // a stored count is not trusted beyond the slots
        EXPECT_EQ(motionRuleTakesSnapshot(*policy), c.snapshots);
        delete policy;
    }
}

// ---- the producer program ---------------------------------------------------

const int kEventRequestKey = static_cast<int>(0xCCCCCCCCu), kEventReplyKey = static_cast<int>(0xCCCC0001u);

// Names come without the directory and in no particular order. A directory that cannot be opened
// also gives an empty list.
std::vector<std::string> folder(const std::string &dir)
{
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// SetUp stores the settings and creates the queues and the socket before a test calls run(), which
// starts the producer and has collect() drain both channels into the vectors the test then checks.
// The environment has to be complete before run(), too. When an assertion in SetUp fails, gtest
// skips the test body but still calls TearDown.
class ProducerMotion : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *bin = getenv("VENC_STANDIN_BIN");
        ASSERT_NE(bin, nullptr);
        const std::string path = std::string(bin) + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
        setenv("PATH", path.c_str(), 1);
        setenv("VENCSIM_PATTERN", "block", 1);
        setenv("VENCSIM_PRODUCER_STAMP", "0", 1);
        mkdir(camPath("/tmp/snapshot").c_str(), 0755);
        // The tests count the files in this folder, so pictures left by an earlier test have to go
        // first.
        for (const std::string &name : folder(camPath("/tmp/snapshot")))
            unlink(camPath("/tmp/snapshot/" + name).c_str());
        // Windows left, middle and right; any motion counts, alarm above 2% of a window.
        MDEntry e = entry(1, {region(1, 100, 2, 0, 0, 96, 240), region(1, 100, 2, 112, 0, 208, 240),
                              region(1, 100, 2, 224, 0, 320, 240)});
        // In macroblocks the regions cover columns 0 to 6, 7 to 13 and 14 to 20 over all 15 rows.
        // Columns 6 and 13 belong to no window and keep the neighbours apart.
        ASSERT_EQ(rl_setMotionDetection(&e), 0);
        EventRuleSetting r = rule(1, "MD", "SNAPSHOT:FTP");
        strcpy(r.token, "m");
        ASSERT_EQ(rl_addEventRuleSetting(&r), 0);
        events_ = raw::fresh_queue(kEventRequestKey);
        ASSERT_GE(events_, 0);
        ASSERT_GE(raw::fresh_queue(kEventReplyKey), 0);
        socket_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un at;
        memset(&at, 0, sizeof at);
        at.sun_family = AF_UNIX;
        const std::string name = camPath("/var/run/motion_ch1.sock");
        ASSERT_LT(name.size(), sizeof at.sun_path);
        strcpy(at.sun_path, name.c_str());
        // bind() fails when the path already exists, as it does after a run that ended before
        // TearDown.
        unlink(name.c_str());
        ASSERT_EQ(bind(socket_, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    }
    void TearDown() override
    {
        close(socket_);
        unlink(camPath("/var/run/motion_ch1.sock").c_str());
        raw::remove_queue(kEventRequestKey);
        raw::remove_queue(kEventReplyKey);
        // The rule is named by the same event name and token as the one SetUp added; keep the two
        // in step.
        EventRuleSetting r = rule(1, "MD", "");
        strcpy(r.token, "m");
        rl_removeEventRuleSetting(&r);
    }

    // Runs the producer of channel 1 for `frames` pictures; what it posted and
    // reported meanwhile is collected.
    void run(int frames)
    {
        // Channel 1 has to match the channel of the stored entry and the socket name
        // motion_ch1.sock.
        ProducerHandle *h = h264Video_open(1, kWidth, kHeight, 25, 0, 0, 70, 25);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(h264Video_start_capture(h), 0);
        std::vector<uint8_t> buf(600000);
        int got = 0;
        // A producer that stops delivering ends the loop after 120 seconds, and the frame count
        // below then fails the test.
        const double deadline = testsupport::monoNow() + 120;
        while (got < frames && testsupport::monoNow() < deadline) {
            int len = 0, type = 0;
            struct timeval tv;
            if (h264Video_get_frame(h, buf.data(), static_cast<int>(buf.size()), &len, &type, &tv) == 0 && len > 0) {
                got++;
                // Draining after each frame keeps the queue and the socket buffer, both of limited
                // size, from filling up during the run.
                collect();
            } else {
                testsupport::sleepMs(2);
            }
        }
        EXPECT_EQ(h264Video_close(h), 0);
        // Catches what was posted between the last frame and the close. The frame count is
        // asserted only after this, so the producer is closed even when frames are missing.
        collect();
        ASSERT_EQ(got, frames);
    }
    // Takes whatever is waiting without blocking. A failed assertion leaves only this function, so
    // run() carries on with its loop.
    void collect()
    {
        raw::Message m;
        while (raw::recv(events_, 1, m, IPC_NOWAIT)) {
            ASSERT_EQ(m.field(raw::kMsgid), 0xC001u);
            ASSERT_EQ(m.field(raw::kData), static_cast<uint32_t>(EVENT_MD));
            sources.push_back(m.field(raw::kData + 4));
            ASSERT_EQ(m.field(raw::kData + 12), 4u);
            masks.push_back(m.field(raw::kData + 16));
        }
        MotionReport r;
        // An empty socket or a datagram shorter than a MotionReport ends the loop.
        while (recv(socket_, &r, sizeof r, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof r))
            reports.push_back(r);
    }

    int events_ = -1, socket_ = -1;
    // sources[i] and masks[i] come from the same message.
    std::vector<uint32_t> sources, masks;
    std::vector<MotionReport> reports;
};

TEST_F(ProducerMotion, BlockMovingInTheMiddleWindowAlarmsThatWindowOnly)
{
    // The block starts at x = 112 and is 96 wide, so it fills the middle region's columns and
    // stays out of the other two. The variable has to be set before run() starts the producer, and
    // is removed afterwards so that the still picture test does not inherit it.
    setenv("VENCSIM_BLOCK_RECT", "112,16,96,208", 1);
    run(150);  // 6 s of pictures: some 29 motion runs
    unsetenv("VENCSIM_BLOCK_RECT");
    ASSERT_GE(masks.size(), 10u);
    for (size_t i = 0; i < masks.size(); i++) {
        // Bit w stands for window w, so the middle window alone is 1 << 1 = 2.
        EXPECT_EQ(masks[i], 2u) << "event " << i;
        EXPECT_EQ(sources[i], static_cast<uint32_t>(EVENT_SOURCE_CHANNEL(1)));
    }
    ASSERT_EQ(reports.size(), masks.size()) << "every event reported to the stream server";
    for (size_t i = 0; i < reports.size(); i++) {
        const MotionReport &r = reports[i];
        EXPECT_EQ(r.magic, MOTION_REPORT_MAGIC);
        EXPECT_EQ(r.channel, 1);
        EXPECT_EQ(r.alarmBits, 2u);
        EXPECT_EQ(r.alarms[0], 0u);
        // The first report carries 1, the next 2 and so on; a lost or repeated report would break
        // the sequence.
        EXPECT_EQ(r.alarms[1], i + 1) << "the middle window's alarms count up";
        EXPECT_EQ(r.alarms[2], 0u);
        // Above the 2% alarm threshold SetUp stored for this region.
        EXPECT_GT(r.percent[1], 2);
    }
    // One detection snapshot, left for alarmd: a JPEG of the picture.
    const std::vector<std::string> shots = folder(camPath("/tmp/snapshot"));
    // Many events but a single file: the snapshot is not repeated for each alarm.
    ASSERT_EQ(shots.size(), 1u);
    const std::string jpeg = testsupport::readFile(camPath("/tmp/snapshot/" + shots[0]));
    ASSERT_GT(jpeg.size(), 1024u);
    // FF D8 is the marker that opens a JPEG file.
    EXPECT_EQ(jpeg.substr(0, 2), "\xff\xd8");
    EXPECT_EQ(shots[0].substr(0, 9), "snapshot_");
}

TEST_F(ProducerMotion, StillPictureRaisesNothing)
{
    // Same length as the moving block's run, which has to raise at least ten events. run() also
    // asserts that all 150 frames arrived, so the empty results cannot come from a producer that
    // delivered nothing.
    run(150);
    EXPECT_TRUE(masks.empty()) << masks.size() << " events";
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(folder(camPath("/tmp/snapshot")).empty());
}

}  // namespace
