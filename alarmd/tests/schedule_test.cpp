// Scheduled recording and snapshots of the real daemon, and the deliveries
// onto the SD card and to Samba: the test runs in a network namespace of its
// own (smbd binds 127.0.0.1:445 there), the card is an image mounted through
// the storage simulator, the recorder and killall are the stand-ins (killall
// passing on to the real one, which reaches only this PID namespace).
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "cam_storage.h"
#include "daemon_harness.h"
#include "delivery_support.h"
#include "event_codes.h"
#include "event_commands.h"
#include "nvram.h"
#include "peer_support.h"
#include "settings/accessors.h"
#include "sysl_event.h"
#include "venc.h"

namespace {

using delivery::duration_of;
using delivery::folder;
using harness::count_of;
using harness::Daemon;
using harness::RawClient;
using harness::Reply;
using utiltest::readFile;
using utiltest::writeFile;
using namespace std::chrono_literals;

// The argument vectors of one program's calls.
std::vector<std::vector<std::string>> calls_of(const std::string &program)
{
    std::vector<std::vector<std::string>> out;
    for (const StandinCall &c : delivery::calls_of(program))
        out.push_back(c.argv);
    return out;
}

[[maybe_unused]] bool decodes(const std::string &hostPath)
{
    return testsupport::run({"ffmpeg", "-v", "error", "-i", hostPath, "-f", "null", "-"}).status == 0;
}

// A real JPEG of a test picture.
std::string jpeg_picture()
{
    std::string path = camPath("/tmp/picture.jpg");
    testsupport::run(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=320x240", "-frames:v", "1", path});
    return readFile(path);
}

// Epoch seconds of a UTC time.
[[maybe_unused]] long long utc(int year, int month, int day, int hour, int minute, int second)
{
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return static_cast<long long>(timegm(&t));
}

const char kWorkArea[] = "/mnt/sd/IPCamWorkArea";

class Scheduled : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ownNetwork = unshare(CLONE_NEWNET) == 0 && testsupport::run({"ip", "link", "set", "lo", "up"}).status == 0;
    }
    void SetUp() override
    {
        ASSERT_TRUE(ownNetwork) << "no network namespace of our own";
        harness::clear_rules();
        MDPolicySetting everyEvent{0, 1};
        ASSERT_EQ(rl_setMDPolicySetting(&everyEvent), 0);
        nvram_set("System.LowFreeMemThreshold", "0");
        nvram_set("ModuleInfo.sdcard_module", "1");
        nvram_set("SDCard.FileLimit", "");
        nvram_set("VideoRecord.circulateEnabled", "0");
        unlink(standin_journal_path().c_str());
        unlink(camPath("/tmp/sim/clock").c_str());
        utiltest::useStandins({"alarmvr"});
        setenv("STANDIN_PASS_KILLALL", "/usr/bin/killall", 1);
        for (const char *dir : {"/tmp/snapshot", "/tmp/snapshot_cgi", "/tmp/sim", "/mnt/sd", "/var/run"})
            mkdir(camPath(dir).c_str(), 0755);
    }
    void TearDown() override
    {
        if (d) {
            EXPECT_EQ(d->terminate(30s), 0) << d->err();
            d.reset();
        }
        umount2(camPath("/mnt/sd").c_str(), MNT_DETACH);
        unlink(camPath("/var/run/record.pid").c_str());
        unsetenv("STANDIN_PASS_KILLALL");
    }
    void start(std::map<std::string, std::string> env = {})
    {
        d = std::make_unique<Daemon>(std::vector<std::string>{}, std::move(env));
        ASSERT_TRUE(d->wait_started()) << d->err();
        ASSERT_TRUE(c.connect());
    }
    void add(const EventRuleSetting &r, int32_t msgid = MSG_ADD_EVENT_RULE)
    {
        RawClient::Request req;
        req.msgid = msgid;
        req.data = harness::bytes_of(r);
        Reply reply;
        ASSERT_TRUE(c.exchange(req, reply));
        ASSERT_EQ(reply.result, 0) << r.token;
    }
    void remove(const char *token)
    {
        EventRuleSetting r{};
        strcpy(r.token, token);
        add(r, MSG_REMOVE_EVENT_RULE);
    }
    static EventRuleSetting schedule(const char *token, const char *actions, int type, const char *text,
                                     int snapshotInterval = 0)
    {
        EventRuleSetting r = harness::event_rule(token, "SCHEDULE", actions, "");
        r.sched.type = type;
        strcpy(r.sched.time, text);
        r.snapshotInterval = snapshotInterval;
        return r;
    }
    // A card image of `mb` megabytes mounted on /mnt/sd, with its work area.
    void mountCard(int mb)
    {
        std::string image = camPath("/dev/mmcblk0p1");
        unlink(image.c_str());
        int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(mb) << 20), 0);
        close(fd);
        ASSERT_EQ(testsupport::run({"/sbin/mkfs.fat", "-F", "32", image}).status, 0);
        mountSDCard();
        ASSERT_EQ(SDCard_mounted(), 1);
        ASSERT_FALSE(folder(camPath(std::string(kWorkArea) + "/IPCAM_0001")).size());
    }
    // The wall clock of every process preloading the clock simulator, held
    // at a UTC time.
    void holdClock(long long epoch) { writeFile("/tmp/sim/clock", "=" + std::to_string(epoch) + "\n"); }

    static constexpr double kWait = 90;  // seconds for an awaited outcome
    std::string ipcam(const std::string &name = "") const
    {
        return camPath(std::string(kWorkArea) + "/IPCAM_0001" + (name.empty() ? "" : "/" + name));
    }

    static bool ownNetwork;
    std::unique_ptr<Daemon> d;
    RawClient c;
};
bool Scheduled::ownNetwork = false;

// ---- scheduled recording ------------------------------------------------------

#ifdef SIM_CLOCK_LIB
// The wall clock moved through a Monday morning: the recording starts at the
// interval's first second with its whole length, survives a rebuild that
// keeps its interval, and at the end is given four ticks, then stopped and
// its file moved into the card's IPCAM folder.
TEST_F(Scheduled, RecordingFollowsTheMovedWallClock)
{
    mountCard(150);
    holdClock(utc(2025, 1, 6, 7, 59, 58));  // a Monday
    start({{"LD_PRELOAD", SIM_CLOCK_LIB}, {"TZ", "UTC0"}});
    add(schedule("rec", "SAVESTREAM:SD", 2, "1:0800-120"));
    ASSERT_TRUE(d->wait_out("(1) day:1 hour:8 min:0 sec:0 duration:7200\n", 60s)) << d->out();
    EXPECT_TRUE(calls_of("record").empty());

    holdClock(utc(2025, 1, 6, 8, 0, 0));
    ASSERT_TRUE(testsupport::wait_for([&] { return !calls_of("record").empty(); }, kWait)) << d->out();
    EXPECT_EQ(calls_of("record")[0], (std::vector<std::string>{"record", "-d", "7200", "0800_schedule.mp4"}));
    ASSERT_TRUE(testsupport::wait_for([&] { return !readFile(camPath("/var/run/record.pid")).empty(); }, kWait))
        << d->err();

    // A rule of another type changes the table but not this interval.
    add(schedule("other", "SNAPSHOT:FTP", 2, "3:0800-60"));
    ASSERT_TRUE(d->wait_out("(1) day:3 hour:8 min:0 sec:0 duration:3600\n", 60s)) << d->out();

    holdClock(utc(2025, 1, 6, 10, 0, 0));
    ASSERT_TRUE(d->wait_out("shutdown recording done\n", 90s)) << d->out() << d->err();
    std::string out = d->out();
    EXPECT_EQ(out.find("orignal schedule was"), std::string::npos) << out;
    EXPECT_EQ(count_of(out, "wait record termination...\n"), 4u) << out;
    EXPECT_LT(out.rfind("wait record termination...\n"), out.find("try shutdown recording...\n"));
    EXPECT_NE(out.find("File had been moved to IPCAM_ folder!\n"), std::string::npos) << out;
    EXPECT_NE(out.find("recording stop\n"), std::string::npos) << out;
    EXPECT_EQ(calls_of("record").size(), 1u) << "one recording for the whole interval";

    auto saved = folder(ipcam());
    ASSERT_EQ(saved.size(), 1u) << "the recording lands in the IPCAM folder";
    EXPECT_GT(duration_of(ipcam(saved[0])), 0) << saved[0];
    EXPECT_TRUE(folder(camPath(std::string(kWorkArea) + "/tmp")).empty());
    EXPECT_TRUE(readFile(camPath("/var/run/record.pid")).empty());
    auto killalls = calls_of("killall");
    auto has = [&](const std::vector<std::string> &argv) {
        return std::find(killalls.begin(), killalls.end(), argv) != killalls.end();
    };
    EXPECT_TRUE(has({"killall", "-s", "SIGHUP", "openRTSP"}));
    EXPECT_TRUE(has({"killall", "-s", "SIGUSR1", "record"}));
    EXPECT_TRUE(has({"killall", "record"}));
}

// A Friday hour and a Monday-to-Friday rule are one interval: the clock
// moved into the Friday hour starts one recording that runs to Friday's
// end, not one cut at the hour's end.
TEST_F(Scheduled, OverlappingRulesAcrossTheWeekRecordOnce)
{
    mountCard(150);
    holdClock(utc(2025, 1, 11, 10, 0, 0));  // a Saturday, covered by neither
    start({{"LD_PRELOAD", SIM_CLOCK_LIB}, {"TZ", "UTC0"}});
    add(schedule("fri", "SAVESTREAM:SD", 2, "5:1200-60"));
    ASSERT_TRUE(d->wait_out("(1) day:5 hour:12 min:0 sec:0 duration:3600\n", 60s)) << d->out();
    add(schedule("week", "SAVESTREAM:SD", 1, "000000,ffffff,ffffff,ffffff,ffffff,ffffff,000000"));
    ASSERT_TRUE(d->wait_out("(1) day:1 hour:0 min:0 sec:0 duration:432000\n", 60s)) << d->out();
    EXPECT_TRUE(calls_of("record").empty());

    holdClock(utc(2025, 1, 10, 12, 30, 0));  // that week's Friday
    ASSERT_TRUE(testsupport::wait_for([&] { return !calls_of("record").empty(); }, kWait)) << d->out();
    // To Saturday 00:00.
    EXPECT_EQ(calls_of("record")[0], (std::vector<std::string>{"record", "-d", "41400", "1230_schedule.mp4"}));
    const std::string out = d->out();
    EXPECT_EQ(out.find("(2) day:"), std::string::npos) << out;
}
#endif

// SIGTERM while a recording runs and the snapshot thread cycles: the daemon
// ends within seconds, whether the recorder answers killall's signals or not
// (then it is ended as the daemon's own child).
TEST_F(Scheduled, SigtermWhileRecordingAndSnapshottingEndsTheDaemon)
{
    struct {
        const char *what;
        bool killallReaches;
    } cases[] = {{"killall reaches the recorder", true}, {"killall reaches nothing", false}};
    for (auto &k : cases) {
        SCOPED_TRACE(k.what);
        if (k.killallReaches)
            setenv("STANDIN_PASS_KILLALL", "/usr/bin/killall", 1);
        else
            unsetenv("STANDIN_PASS_KILLALL");
        unlink(standin_journal_path().c_str());
        harness::clear_rules();
        mountCard(150);
        start();
        add(schedule("rec", "SAVESTREAM:SD", 0, ""));
        add(schedule("snap", "SNAPSHOT:FTP", 0, "", 1));
        ASSERT_TRUE(testsupport::wait_for([&] { return !readFile(camPath("/var/run/record.pid")).empty(); }, kWait))
            << d->out();
        // No producer answers: each cycle finds no snapshot.
        ASSERT_TRUE(d->wait_out("Error: snapshot file /tmp/snapshot_cgi/snapshot.jpg not exist\n", 60s)) << d->out();
        pid_t recorder = atoi(readFile(camPath("/var/run/record.pid")).c_str());
        ASSERT_GT(recorder, 1);

        auto began = std::chrono::steady_clock::now();
        EXPECT_EQ(d->terminate(60s), 0) << d->out() << d->err();
        // Well above the recorder stop's own 10 s of polling.
        EXPECT_LT(std::chrono::steady_clock::now() - began, 40s);
        EXPECT_NE(d->out().find("shutdown recording done\n"), std::string::npos) << d->out();
        EXPECT_NE(d->out().find("scheduleEvent: deinit\n"), std::string::npos) << d->out();
        EXPECT_TRUE(testsupport::wait_for([&] { return kill(recorder, 0) != 0; }, kWait))
            << "the recorder outlived the daemon";
        // Behind an emulator the recorder's process name is the emulator's,
        // so killall finds it there neither.
        if (k.killallReaches && !utiltest::emulated()) {
            EXPECT_EQ(folder(ipcam()).size(), 1u) << "the recording was saved";
        }
        d.reset();
        umount2(camPath("/mnt/sd").c_str(), MNT_DETACH);
    }
}

// Without a card the recorder ends at once: its thread is still joined, and
// it is not started again within the minute (without the limit it would be
// at every second tick).
TEST_F(Scheduled, ARecordingThatEndsAtOnceIsRetriedAtMostOnceAMinute)
{
    start();
    add(schedule("rec", "SAVESTREAM:SD", 0, ""));
    ASSERT_TRUE(testsupport::wait_for([&] { return d->err().find("scandir") != std::string::npos; }, kWait))
        << d->out() << d->err();
    EXPECT_EQ(calls_of("record").size(), 1u);
    // Each rebuild of the table happens at a tick of its own: four of them
    // span two seconds of ticks at least.
    for (int i = 0; i < 4; i++) {
        size_t resets = count_of(d->out(), "schedule_action_reset\n");
        add(schedule(("tick" + std::to_string(i)).c_str(), "LIGHTLED:NONE", 0, ""));
        ASSERT_TRUE(
            testsupport::wait_for([&] { return count_of(d->out(), "schedule_action_reset\n") > resets; }, kWait))
            << d->out();
    }
    EXPECT_EQ(calls_of("record").size(), 1u) << d->out();
    EXPECT_EQ(d->out().find("execute recording failed"), std::string::npos) << d->out();
}

// ---- scheduled snapshots ------------------------------------------------------

#ifdef VENC_STANDIN_BIN
// The producer stand-in through libvenc answers each getSnapshot: a
// SNAPSHOT:FTP schedule every 2 s delivers JPEG after JPEG, and deleting its
// rule ends the thread after a cycle.
TEST_F(Scheduled, SnapshotScheduleDeliversJpegAfterJpegUntilItsRuleGoes)
{
    auto ftp = delivery::ftp_server();
    ASSERT_GT(ftp->port, 0);
    setenv("PATH", (std::string(VENC_STANDIN_BIN) + ":" + getenv("PATH")).c_str(), 1);
    setenv("VENCSIM_PRODUCER_MODE", "normal", 1);
    // Only the producer runs on the capture simulator.
    setenv("LD_PRELOAD", VENCSIM_LIB, 1);
    ProducerHandle *producer = h264Video_open(1, 320, 240, 30, 0, 0, 50, 10);
    unsetenv("LD_PRELOAD");
    ASSERT_NE(producer, nullptr);
    start();
    add(schedule("snap", "SNAPSHOT:FTP", 0, "", 2));
    ASSERT_TRUE(testsupport::wait_for([&] { return folder(ftp->dir + "/alarm").size() >= 3; }, kWait)) << d->out();
    for (const std::string &name : folder(ftp->dir + "/alarm")) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name.size(), strlen("snapshot_20250106_080000.jpg"));
        EXPECT_EQ(name.compare(0, 9, "snapshot_"), 0);
        EXPECT_TRUE(testsupport::wait_for([&] { return decodes(ftp->dir + "/alarm/" + name); }, kWait));
    }
    remove("snap");
    ASSERT_TRUE(d->wait_out("orignal schedule was deleted...\n", 60s)) << d->out();
    ASSERT_TRUE(d->wait_out("getsnapshot stop\n", 60s)) << d->out();
    size_t delivered = folder(ftp->dir + "/alarm").size();
    EXPECT_TRUE(testsupport::wait_for([&] { return folder(camPath("/tmp/snapshot_cgi")).empty(); }, kWait))
        << "each cycle deletes its file";
    // A fresh rule starts a fresh thread, which delivers again.
    add(schedule("snap2", "SNAPSHOT:FTP", 0, "", 1));
    EXPECT_TRUE(testsupport::wait_for([&] { return folder(ftp->dir + "/alarm").size() > delivered; }, kWait))
        << d->out();
    EXPECT_EQ(h264Video_close(producer), 0);
}
#endif

// ---- the card and Samba ------------------------------------------------------

// The encoder's detection snapshot of channel 3 reaches the Samba share, the
// HTTP server and the card's folder byte for byte.
TEST_F(Scheduled, DetectionSnapshotToSambaHttpAndCard)
{
    utiltest::Peer smbd("smb", "smb", {"camuser", "smb pw"});
    ASSERT_EQ(smbd.port, 445);
    SambaSetting smb{};
    strcpy(smb.ipAddress, "127.0.0.1");
    strcpy(smb.shareDIR, "alarms");
    strcpy(smb.userName, "camuser");
    strcpy(smb.password, "smb pw");
    strcpy(smb.workGroup, "HOME");
    ASSERT_EQ(rl_setSambaSetting(&smb), 0);
    utiltest::Peer http("http", "http", {"hook", "http pw"});
    ASSERT_GT(http.port, 0);
    EventHttpSetting notice{};
    snprintf(notice.transport.destURL, sizeof notice.transport.destURL, "http://127.0.0.1:%d/alarm", http.port);
    strcpy(notice.transport.username, "hook");
    strcpy(notice.transport.password, "http pw");
    ASSERT_EQ(rl_setEventHttpSetting(&notice), 0);
    setenv("STANDIN_ACT_HTTPNOTIFICATION", "1", 1);
    mountCard(150);
    start();
    add(harness::event_rule("m", "MD", "SNAPSHOT:SAMBA,SNAPSHOT:HTTP,SNAPSHOT:SD", "SRC_CH3:1"));

    std::string jpeg = jpeg_picture();
    ASSERT_GT(jpeg.size(), 1024u);
    char path[64] = "";
    snapshot_file_write(jpeg.data(), static_cast<int>(jpeg.size()), 0, path);
    std::string name = std::string(path).substr(strlen("/tmp/snapshot/"));
    ASSERT_EQ(name.compare(0, 9, "snapshot_"), 0) << path;
    uint32_t mask = 0x1;
    ASSERT_EQ(sysl_postEvent(EVENT_MD, 0x20003, &mask, sizeof mask), 0);

    EXPECT_TRUE(testsupport::wait_for([&] { return readFile(smbd.dir + "/share/" + name) == jpeg; }, kWait))
        << d->out() << d->err();
    EXPECT_TRUE(testsupport::wait_for([&] { return readFile(ipcam(name)) == jpeg; }, kWait)) << d->out();
    EXPECT_TRUE(testsupport::wait_for([&] { return !http.records().empty(); }, kWait)) << d->out();
    EXPECT_NE(readFile(http.dir + "/000.body").find(jpeg), std::string::npos) << "not byte-identical in the post";
    EXPECT_TRUE(testsupport::wait_for([&] { return folder(camPath("/tmp/snapshot")).empty(); }, kWait));
    unsetenv("STANDIN_ACT_HTTPNOTIFICATION");
}

// SAVESTREAM:SD keeps the clip in the card's folder; on a full card it is
// recorded under /tmp, delivered by FTP and deleted.
TEST_F(Scheduled, ClipOnTheCardOrUnderTmpWhenTheCardIsFull)
{
    auto ftp = delivery::ftp_server();
    ASSERT_GT(ftp->port, 0);
    AlarmMediaInfo media{1, 1, 0};
    ASSERT_EQ(rl_setAlarmMediaInfo(&media), 0);
    struct {
        const char *what;
        int cardMb;
        bool onCard;
    } cases[] = {{"a card with room", 150, true}, {"a full card", 40, false}};
    for (auto &k : cases) {
        SCOPED_TRACE(k.what);
        unlink(standin_journal_path().c_str());
        for (const std::string &n : folder(ftp->dir + "/alarm"))
            unlink((ftp->dir + "/alarm/" + n).c_str());
        harness::clear_rules();
        mountCard(k.cardMb);
        start();
        add(harness::event_rule("m", "MD", "SAVESTREAM:SD,SAVESTREAM:FTP", "SRC_CH2:1"));
        uint32_t mask = 0x1;
        ASSERT_EQ(sysl_postEvent(EVENT_MD, EVENT_SOURCE_CHANNEL(2), &mask, sizeof mask), 0);
        ASSERT_TRUE(testsupport::wait_for([&] { return folder(ftp->dir + "/alarm").size() == 1; }, kWait))
            << d->out() << d->err();
        std::string name = folder(ftp->dir + "/alarm")[0];
        EXPECT_EQ(name.compare(0, 14, "videoclip_ch2_"), 0) << name;
        auto calls = calls_of("alarmvr");
        ASSERT_EQ(calls.size(), 1u);
        std::string where = k.onCard ? std::string(kWorkArea) + "/IPCAM_0001/" : "/tmp/";
        EXPECT_EQ(calls[0].back(), where + name);
        if (k.onCard) {
            EXPECT_GT(duration_of(ipcam(name)), 1.5) << "the clip stays on the card";
        } else {
            EXPECT_TRUE(folder(ipcam()).empty());
            EXPECT_TRUE(testsupport::wait_for([&] { return readFile(camPath("/tmp/" + name)).empty(); }, kWait))
                << "the /tmp clip is deleted after the deliveries";
        }
        EXPECT_EQ(d->terminate(30s), 0);
        d.reset();
        umount2(camPath("/mnt/sd").c_str(), MNT_DETACH);
    }
}

}  // namespace
