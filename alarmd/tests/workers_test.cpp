// The clip, snapshot, mail and HTTP workers of the real daemon: events posted
// through sysl_postEvent, snapshots and clips delivered to a real FTP server
// on loopback (pyftpdlib through the utilities' peer launcher), mail and HTTP
// notices recorded by the stand-ins.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "daemon_harness.h"
#include "delivery_support.h"
#include "event_codes.h"
#include "event_commands.h"
#include "nvram.h"
#include "nvram_admin.h"
#include "peer_support.h"
#include "settings/accessors.h"
#include "sysl_event.h"

namespace {

using delivery::calls_of;
using delivery::duration_of;
using delivery::folder;
using harness::count_of;
using harness::Daemon;
using harness::RawClient;
using harness::Reply;
using harness::threads_of;
using harness::workers_ended;
using utiltest::readFile;
using utiltest::writeFile;

EventRuleSetting rule(const char *token, const char *eventName, const char *actions, const char *cond = "SRC_CH1:1")
{
    EventRuleSetting r = harness::event_rule(token, eventName, actions, cond);
    strcpy(r.mail.senderAddress, "cam@example.com");
    strcpy(r.mail.receiverAddress1, "owner@example.com");
    strcpy(r.mail.subject, "alarm");
    return r;
}

// Content no encoder would write by chance, so a delivered file is shown to
// be this one.
std::string picture(int seed, size_t size = 20000)
{
    std::string s;
    for (size_t i = 0; i < size; i++)
        s += static_cast<char>((i * 131 + seed * 7 + i / 256) & 0xff);
    return s;
}

class Workers : public ::testing::Test {
protected:
    void SetUp() override
    {
        harness::clear_rules();
        MDPolicySetting everyEvent{0, 1};
        ASSERT_EQ(rl_setMDPolicySetting(&everyEvent), 0);
        nvram_set("System.LowFreeMemThreshold", "0");
        unlink(standin_journal_path().c_str());
        // alarmvr answers through the stand-in too (wrapped for the
        // emulator on an emulated lane, like the others).
        utiltest::useStandins({"alarmvr"});
        unsetenv("STANDIN_SLEEP_EMAIL");
        for (const char *dir : {"/tmp/snapshot", "/tmp/snapshot_cgi"})
            for (const std::string &name : folder(camPath(dir)))
                unlink(camPath(std::string(dir) + "/" + name).c_str());
    }
    void start()
    {
        d = std::make_unique<Daemon>();
        ASSERT_TRUE(d->wait_started()) << d->err();
        ASSERT_TRUE(c.connect());
    }
    void TearDown() override
    {
        if (d) {
            EXPECT_EQ(d->terminate(), 0) << d->err();
        }
    }
    void add(const EventRuleSetting &r)
    {
        RawClient::Request req;
        req.msgid = MSG_ADD_EVENT_RULE;
        req.data = harness::bytes_of(r);
        Reply reply;
        ASSERT_TRUE(c.exchange(req, reply));
        ASSERT_EQ(reply.result, 0) << r.token;
    }
    void post(int type, int source, uint32_t mask)
    {
        ASSERT_EQ(sysl_postEvent(type, source, &mask, sizeof mask), 0);
    }
    void post(int type, int source) { ASSERT_EQ(sysl_postEvent(type, source, nullptr, 0), 0); }

    void mailServer()
    {
        EmailSetting email{};
        email.primary.authenticationMode = 0;
        email.primary.portNo = 2525;
        strcpy(email.primary.smtpServerHostName, "127.0.0.1");
        strcpy(email.primary.accountName, "cam");
        strcpy(email.primary.password, "mail pw");
        ASSERT_EQ(rl_setEmailSetting(&email), 0);
    }
    bool waitFor(const std::function<bool()> &done) { return utiltest::waitFor(done, std::chrono::seconds(60)); }

    std::unique_ptr<Daemon> d;
    RawClient c;
};

// ---- detection snapshots ------------------------------------------------------

TEST_F(Workers, DetectionSnapshotIsClaimedDeliveredAndDeletedButALinkIsNot)
{
    auto ftp = delivery::ftp_server();
    ASSERT_GT(ftp->port, 0);
    mailServer();
    start();
    add(rule("m", "MD", "SNAPSHOT:FTP,SNAPSHOT:EMAIL", "SRC_CH2:1"));
    std::string jpeg = picture(1);
    writeFile("/tmp/snapshot/snapshot_20261216_080000.jpg", jpeg);
    writeFile("/tmp/secret.txt", "not a snapshot");
    symlink(camPath("/tmp/secret.txt").c_str(), camPath("/tmp/snapshot/a_link.jpg").c_str());
    ASSERT_TRUE(c.fence());
    const std::set<std::string> idle = threads_of(d->pid());

    post(EVENT_MD, EVENT_SOURCE_CHANNEL(2), 0x1);
    std::string got = ftp->dir + "/alarm/snapshot_20261216_080000.jpg";
    ASSERT_TRUE(waitFor([&] { return readFile(got) == jpeg; })) << d->out() << d->err();
    ASSERT_TRUE(waitFor([&] { return folder(camPath("/tmp/snapshot")) == std::vector<std::string>{"a_link.jpg"}; }))
        << "the delivered snapshot is deleted, the link left alone";
    EXPECT_TRUE(readFile(ftp->dir + "/alarm/a_link.jpg").empty());
    EXPECT_TRUE(waitFor([&] { return !calls_of("email").empty(); }));
    auto mails = calls_of("email");
    ASSERT_EQ(mails.size(), 1u);
    auto &argv = mails[0].argv;
    auto at = std::find(argv.begin(), argv.end(), "-a");
    ASSERT_NE(at, argv.end());
    EXPECT_NE(at[1].find("snapshot_20261216_080000.jpg"), std::string::npos) << "the same file is attached";
    EXPECT_NE(d->out().find("Snapshot file detect: snapshot_20261216_080000.jpg\n"), std::string::npos) << d->out();

    // Nothing left to take: a second event delivers nothing and frees its slot.
    ASSERT_TRUE(workers_ended(d->pid(), idle));
    post(EVENT_MD, EVENT_SOURCE_CHANNEL(2), 0x1);
    ASSERT_TRUE(c.fence());
    ASSERT_TRUE(workers_ended(d->pid(), idle));
    writeFile("/tmp/snapshot/snapshot_20261216_080005.jpg", picture(2));
    post(EVENT_MD, EVENT_SOURCE_CHANNEL(2), 0x1);
    ASSERT_TRUE(waitFor([&] { return readFile(ftp->dir + "/alarm/snapshot_20261216_080005.jpg") == picture(2); }))
        << "the channel's slot came free";
}

TEST_F(Workers, TwoChannelsNeverShareOneSnapshot)
{
    auto ftp = delivery::ftp_server();
    ASSERT_GT(ftp->port, 0);
    start();
    add(rule("m", "MD", "SNAPSHOT:FTP", "SRC_CH1:1-SRC_CH2:1-SRC_CH3:1"));
    writeFile("/tmp/snapshot/snapshot_20261216_090000.jpg", picture(3));
    writeFile("/tmp/snapshot/snapshot_20261216_090001.jpg", picture(4));
    for (int ch = 1; ch <= 3; ch++)
        post(EVENT_MD, EVENT_SOURCE_CHANNEL(ch), 0x1);
    ASSERT_TRUE(waitFor([&] {
        return readFile(ftp->dir + "/alarm/snapshot_20261216_090000.jpg") == picture(3) &&
               readFile(ftp->dir + "/alarm/snapshot_20261216_090001.jpg") == picture(4);
    }));
    ASSERT_TRUE(waitFor([&] { return folder(camPath("/tmp/snapshot")).empty(); }));
    std::string out = d->out();
    EXPECT_EQ(count_of(out, "Snapshot file detect: snapshot_20261216_090000.jpg\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "Snapshot file detect: snapshot_20261216_090001.jpg\n"), 1u) << out;
}

// ---- requested snapshots ------------------------------------------------------

TEST_F(Workers, RequestedSnapshotGetsATimeStampedNameOrTheMissingFileMessage)
{
    auto ftp = delivery::ftp_server();
    ASSERT_GT(ftp->port, 0);
    start();
    add(rule("d", "DI", "SNAPSHOT:FTP"));

    // No producer answers and no file comes.
    post(EVENT_DI, 0x40001);
    ASSERT_TRUE(d->wait_out("Error: snapshot file /tmp/snapshot_cgi/snapshot.jpg not exist\n", std::chrono::seconds(60))) << d->out();

    std::string jpeg = picture(5);
    writeFile("/tmp/snapshot_cgi/snapshot.jpg", jpeg);
    post(EVENT_DI, 0x40001);
    ASSERT_TRUE(waitFor([&] { return folder(ftp->dir + "/alarm").size() == 1; }));
    std::string name = folder(ftp->dir + "/alarm")[0];
    EXPECT_EQ(name.size(), strlen("snapshot_20261216_080000.jpg")) << name;
    EXPECT_EQ(name.compare(0, 9, "snapshot_"), 0) << name;
    EXPECT_TRUE(waitFor([&] { return readFile(ftp->dir + "/alarm/" + name) == jpeg; })) << "byte-identical";
    EXPECT_TRUE(waitFor([&] { return folder(camPath("/tmp/snapshot_cgi")).empty(); }))
        << "the encoder's file and the time-stamped copy are both gone";
}

// ---- mail and HTTP ------------------------------------------------------------

TEST_F(Workers, OneMailAtATimeAndMailsMeanwhileAreDropped)
{
    mailServer();
    // Each mail takes a while: far longer than the daemon needs to start the
    // workers of the events that come meanwhile.
    setenv("STANDIN_SLEEP_EMAIL", "5000", 1);
    start();
    unsetenv("STANDIN_SLEEP_EMAIL");
    add(rule("d", "DI", "EMAIL:NONE"));
    ASSERT_TRUE(c.fence());
    const std::set<std::string> idle = threads_of(d->pid());
    for (int i = 0; i < 4; i++)
        post(EVENT_DI, 0x40001);
    ASSERT_TRUE(c.fence());
    // Once every worker has ended, the first mail is done and the others
    // found it in progress: one mail only.
    ASSERT_TRUE(workers_ended(d->pid(), idle));
    ASSERT_EQ(calls_of("email").size(), 1u);
    auto mail = calls_of("email")[0];
    EXPECT_EQ(mail.argv.back(), "owner@example.com");
    EXPECT_EQ(std::find(mail.argv.begin(), mail.argv.end(), "-a"), mail.argv.end()) << "no attachment";
    for (const std::string &a : mail.argv)
        EXPECT_EQ(a.find("mail pw"), std::string::npos);
    // Once the first is done the flag is clear again: the next event mails.
    post(EVENT_DI, 0x40001);
    ASSERT_TRUE(c.fence());
    ASSERT_TRUE(workers_ended(d->pid(), idle));
    EXPECT_EQ(calls_of("email").size(), 2u);
}

TEST_F(Workers, HttpNoticeGoesToTheSettingsUrlWhetherEnabledOrNot)
{
    EventHttpSetting http{};
    http.enabled = 0;
    strcpy(http.transport.destURL, "http://127.0.0.1:9/alarm");
    strcpy(http.transport.destMsg, "motion at the door");
    strcpy(http.transport.username, "hook");
    strcpy(http.transport.password, "http pw");
    ASSERT_EQ(rl_setEventHttpSetting(&http), 0);
    start();
    add(rule("p", "PIR", "HTTP:NONE"));
    post(EVENT_PIR, 0x40002);
    ASSERT_TRUE(waitFor([&] { return !calls_of("httpNotification").empty(); }));
    auto call = calls_of("httpNotification")[0];
    EXPECT_NE(std::find(call.argv.begin(), call.argv.end(), "http://127.0.0.1:9/alarm"), call.argv.end());
    EXPECT_NE(std::find(call.argv.begin(), call.argv.end(), "motion at the door"), call.argv.end());
    for (const std::string &a : call.argv)
        EXPECT_EQ(a.find("http pw"), std::string::npos);
}

// ---- alarm clips -------------------------------------------------------------

TEST_F(Workers, ClipOfPreAndPostSecondsGoesByFtpAndLeavesNothingInTmp)
{
    auto ftp = delivery::ftp_server();
    ASSERT_GT(ftp->port, 0);
    AlarmMediaInfo media{2, 1, 0};
    ASSERT_EQ(rl_setAlarmMediaInfo(&media), 0);
    unsetenv("STANDIN_BYTES_ALARMVR");
    nvram_set("ModuleInfo.sdcard_module", "0");
    start();
    // SD without a card module still records, for the other destinations.
    add(rule("m", "MD", "SAVESTREAM:FTP,SAVESTREAM:SD", "SRC_CH3:1"));
    post(EVENT_MD, EVENT_SOURCE_CHANNEL(3), 0x1);
    ASSERT_TRUE(waitFor([&] { return folder(ftp->dir + "/alarm").size() == 1; })) << d->out();
    std::string name = folder(ftp->dir + "/alarm")[0];
    EXPECT_EQ(name.compare(0, 14, "videoclip_ch3_"), 0) << name;
    EXPECT_EQ(name.size(), strlen("videoclip_ch3_20261216_080000.mp4")) << name;
    ASSERT_TRUE(waitFor([&] { return std::abs(duration_of(ftp->dir + "/alarm/" + name) - 3.0) < 0.3; }))
        << duration_of(ftp->dir + "/alarm/" + name);
    std::vector<std::string> calls;
    for (const StandinCall &call : calls_of("alarmvr"))
        calls.push_back(call.argv[1] + " " + call.argv[2] + " " + call.argv[3] + " " + call.argv[4]);
    EXPECT_EQ(calls, std::vector<std::string>{"record 2 1 /tmp/" + name});
    EXPECT_TRUE(waitFor([&] {
        auto left = folder(camPath("/tmp"));
        return std::none_of(left.begin(), left.end(), [](const std::string &n) { return n.rfind("videoclip", 0) == 0; });
    })) << "the /tmp clip is deleted after the deliveries";
}

// A store without the card module's key (factory defaults, or the key
// unset): the card actions read it as no module; the snapshot and the clip
// still reach their other destination and the daemon goes on serving.
TEST_F(Workers, MissingCardModuleKeyReadsAsNoModule)
{
    auto ftp = delivery::ftp_server();
    ASSERT_GT(ftp->port, 0);
    AlarmMediaInfo media{1, 1, 0};
    ASSERT_EQ(rl_setAlarmMediaInfo(&media), 0);
    unsetenv("STANDIN_BYTES_ALARMVR");
    ASSERT_EQ(nvram_unset("ModuleInfo.sdcard_module"), 0);
    ASSERT_EQ(nvram_safe_get("ModuleInfo.sdcard_module"), nullptr);
    start();
    add(rule("m", "MD", "SNAPSHOT:SD,SNAPSHOT:FTP,SAVESTREAM:SD,SAVESTREAM:FTP", "SRC_CH2:1"));
    std::string jpeg = picture(6);
    writeFile("/tmp/snapshot/snapshot_20261216_100000.jpg", jpeg);
    post(EVENT_MD, EVENT_SOURCE_CHANNEL(2), 0x1);
    ASSERT_TRUE(waitFor([&] { return readFile(ftp->dir + "/alarm/snapshot_20261216_100000.jpg") == jpeg; }))
        << d->out() << d->err();
    ASSERT_TRUE(waitFor([&] {
        for (const std::string &name : folder(ftp->dir + "/alarm"))
            if (name.rfind("videoclip_ch2_", 0) == 0)
                return true;
        return false;
    })) << d->out() << d->err();
    auto clips = calls_of("alarmvr");
    ASSERT_EQ(clips.size(), 1u);
    EXPECT_EQ(clips[0].argv.back().rfind("/tmp/videoclip_ch2_", 0), 0u) << "recorded under /tmp, not on a card";
    EXPECT_TRUE(c.fence()) << "the daemon still serves its queue";
}

TEST_F(Workers, ClipsOfFiveKilobytesOrLessAreRefused)
{
    auto ftp = delivery::ftp_server();
    ASSERT_GT(ftp->port, 0);
    AlarmMediaInfo media{1, 1, 0};
    ASSERT_EQ(rl_setAlarmMediaInfo(&media), 0);
    struct {
        const char *bytes;
        bool delivered;
    } cases[] = {{"6143", false}, {"6144", true}};
    for (auto &k : cases) {
        SCOPED_TRACE(k.bytes);
        setenv("STANDIN_BYTES_ALARMVR", k.bytes, 1);
        harness::clear_rules();
        start();
        add(rule("m", "MD", "SAVESTREAM:FTP", "SRC_CH4:1"));
        post(EVENT_MD, EVENT_SOURCE_CHANNEL(4), 0x1);
        if (k.delivered) {
            ASSERT_TRUE(waitFor([&] {
                auto names = folder(ftp->dir + "/alarm");
                return names.size() == 1 && readFile(ftp->dir + "/alarm/" + names[0]).size() == 6144;
            })) << d->out();
        } else {
            ASSERT_TRUE(d->wait_out("Error: video file size= 5 KB, invalid file size.\n", std::chrono::seconds(60)))
                << d->out();
            EXPECT_TRUE(folder(ftp->dir + "/alarm").empty());
        }
        EXPECT_EQ(d->terminate(), 0);
        d.reset();
    }
    unsetenv("STANDIN_BYTES_ALARMVR");
}

}  // namespace
