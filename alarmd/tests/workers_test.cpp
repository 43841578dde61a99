// The clip, snapshot, mail and HTTP workers of the real daemon: events posted
// through sysl_postEvent, snapshots and clips delivered to a real FTP server
// on loopback (pyftpdlib through the utilities' peer launcher), mail and HTTP
// notices recorded by the stand-ins.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "daemon_fixture.h"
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

class Workers : public harness::DaemonTest {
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
    static constexpr double kWait = 60;  // seconds for an awaited outcome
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
    ASSERT_TRUE(testsupport::wait_for([&] { return readFile(got) == jpeg; }, kWait)) << d->out() << d->err();
    ASSERT_TRUE(testsupport::wait_for(
        [&] { return folder(camPath("/tmp/snapshot")) == std::vector<std::string>{"a_link.jpg"}; }, kWait))
        << "the delivered snapshot is deleted, the link left alone";
    EXPECT_TRUE(readFile(ftp->dir + "/alarm/a_link.jpg").empty());
    EXPECT_TRUE(testsupport::wait_for([&] { return !calls_of("email").empty(); }, kWait));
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
    ASSERT_TRUE(testsupport::wait_for(
        [&] { return readFile(ftp->dir + "/alarm/snapshot_20261216_080005.jpg") == picture(2); }, kWait))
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
    ASSERT_TRUE(testsupport::wait_for(
        [&] {
            return readFile(ftp->dir + "/alarm/snapshot_20261216_090000.jpg") == picture(3) &&
                   readFile(ftp->dir + "/alarm/snapshot_20261216_090001.jpg") == picture(4);
        },
        kWait));
    ASSERT_TRUE(testsupport::wait_for([&] { return folder(camPath("/tmp/snapshot")).empty(); }, kWait));
    std::string out = d->out();
    EXPECT_EQ(count_of(out, "Snapshot file detect: snapshot_20261216_090000.jpg\n"), 1u) << out;
    EXPECT_EQ(count_of(out, "Snapshot file detect: snapshot_20261216_090001.jpg\n"), 1u) << out;
}

// A link (or anything but a folder of the daemon's own) planted where a
// worker moves snapshots to or from is never used: the file the link points
// at stays, here the store's working copy with a setting not yet committed.
TEST_F(Workers, PlantedLinksAtTheSnapshotFoldersAreRefused)
{
    auto ftp = delivery::ftp_server();
    ASSERT_GT(ftp->port, 0);
    start();
    add(rule("m3", "MD", "SNAPSHOT:FTP", "SRC_CH3:1"));
    add(rule("m4", "MD", "SNAPSHOT:FTP", "SRC_CH4:1"));
    add(rule("m1", "MD", "SNAPSHOT:FTP", "SRC_CH1:1"));
    add(rule("d", "DI", "SNAPSHOT:FTP"));
    ASSERT_EQ(nvram_set("Test.uncommitted", "kept"), 0);
    const std::string store = "/tmp/nvram/working.db";
    ASSERT_NE(readFile(camPath(store)).find("Test.uncommitted"), std::string::npos);
    mkdir(camPath("/tmp/elsewhere").c_str(), 0755);
    writeFile("/tmp/elsewhere/snapshot.jpg", picture(7));
    writeFile("/tmp/not_a_folder", "x");
    struct Case {
        const char *what;
        const char *planted, *target;  // a link, or (no target) a plain file moved there
        int channel;                   // 0: the requested snapshot of a DI event
        const char *snapshot;          // the file the encoder left
    } cases[] = {
        {"claim folder linked to the store's folder", "/tmp/snapshot_ch3", "/tmp/nvram", 3, "/tmp/snapshot/working.db"},
        {"claim folder a plain file", "/tmp/snapshot_ch4", nullptr, 4, "/tmp/snapshot/snapshot_1.jpg"},
        {"encoder's folder linked to the store's folder", "/tmp/snapshot", "/tmp/nvram", 1, nullptr},
        {"on-demand folder linked elsewhere", "/tmp/snapshot_cgi", "/tmp/elsewhere", 0, nullptr},
    };
    for (const Case &t : cases) {
        SCOPED_TRACE(t.what);
        if (t.snapshot)
            writeFile(t.snapshot, picture(8));
        std::string moved = std::string(t.planted) + ".moved";
        ASSERT_TRUE(rename(camPath(t.planted).c_str(), camPath(moved).c_str()) == 0 || errno == ENOENT)
            << strerror(errno);
        if (t.target)
            ASSERT_EQ(symlink(camPath(t.target).c_str(), camPath(t.planted).c_str()), 0);
        else
            ASSERT_EQ(rename(camPath("/tmp/not_a_folder").c_str(), camPath(t.planted).c_str()), 0);
        std::string line = std::string("Error: ") + t.planted + " is not a folder of this daemon's own, not used\n";
        size_t before = count_of(d->err(), line);
        if (t.channel)
            post(EVENT_MD, EVENT_SOURCE_CHANNEL(t.channel), 0x1);
        else
            post(EVENT_DI, 0x40001);
        EXPECT_TRUE(testsupport::wait_for([&] { return count_of(d->err(), line) > before; }, kWait)) << d->err();
        ASSERT_TRUE(c.fence());

        // What was planted is put back as it was.
        if (t.target)
            unlink(camPath(t.planted).c_str());
        else
            rename(camPath(t.planted).c_str(), camPath("/tmp/not_a_folder").c_str());
        rename(camPath(moved).c_str(), camPath(t.planted).c_str());
        if (t.snapshot) {
            EXPECT_EQ(readFile(camPath(t.snapshot)), picture(8)) << "the snapshot was not claimed";
            unlink(camPath(t.snapshot).c_str());
        }
        EXPECT_NE(readFile(camPath(store)).find("Test.uncommitted"), std::string::npos) << "the working copy";
        EXPECT_EQ(readFile(camPath("/tmp/elsewhere/snapshot.jpg")), picture(7));
    }
    EXPECT_TRUE(folder(ftp->dir + "/alarm").empty()) << "nothing was delivered";
    std::string unsaved = readFile(camPath(store));
    EXPECT_NE(unsaved.find("Test.uncommitted"), std::string::npos);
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
    ASSERT_TRUE(
        d->wait_out("Error: snapshot file /tmp/snapshot_cgi/snapshot.jpg not exist\n", std::chrono::seconds(60)))
        << d->out();

    std::string jpeg = picture(5);
    writeFile("/tmp/snapshot_cgi/snapshot.jpg", jpeg);
    post(EVENT_DI, 0x40001);
    ASSERT_TRUE(testsupport::wait_for([&] { return folder(ftp->dir + "/alarm").size() == 1; }, kWait));
    std::string name = folder(ftp->dir + "/alarm")[0];
    EXPECT_EQ(name.size(), strlen("snapshot_20261216_080000.jpg")) << name;
    EXPECT_EQ(name.compare(0, 9, "snapshot_"), 0) << name;
    EXPECT_TRUE(testsupport::wait_for([&] { return readFile(ftp->dir + "/alarm/" + name) == jpeg; }, kWait))
        << "byte-identical";
    EXPECT_TRUE(testsupport::wait_for([&] { return folder(camPath("/tmp/snapshot_cgi")).empty(); }, kWait))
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
    ASSERT_TRUE(testsupport::wait_for([&] { return !calls_of("httpNotification").empty(); }, kWait));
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
    ASSERT_TRUE(testsupport::wait_for([&] { return folder(ftp->dir + "/alarm").size() == 1; }, kWait)) << d->out();
    std::string name = folder(ftp->dir + "/alarm")[0];
    EXPECT_EQ(name.compare(0, 14, "videoclip_ch3_"), 0) << name;
    EXPECT_EQ(name.size(), strlen("videoclip_ch3_20261216_080000.mp4")) << name;
    ASSERT_TRUE(
        testsupport::wait_for([&] { return std::abs(duration_of(ftp->dir + "/alarm/" + name) - 3.0) < 0.3; }, kWait))
        << duration_of(ftp->dir + "/alarm/" + name);
    std::vector<std::string> calls;
    for (const StandinCall &call : calls_of("alarmvr"))
        calls.push_back(call.argv[1] + " " + call.argv[2] + " " + call.argv[3] + " " + call.argv[4]);
    EXPECT_EQ(calls, std::vector<std::string>{"record 2 1 /tmp/" + name});
    EXPECT_TRUE(testsupport::wait_for(
        [&] {
            auto left = folder(camPath("/tmp"));
            return std::none_of(left.begin(), left.end(),
                                [](const std::string &n) { return n.rfind("videoclip", 0) == 0; });
        },
        kWait))
        << "the /tmp clip is deleted after the deliveries";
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
    ASSERT_TRUE(testsupport::wait_for(
        [&] { return readFile(ftp->dir + "/alarm/snapshot_20261216_100000.jpg") == jpeg; }, kWait))
        << d->out() << d->err();
    ASSERT_TRUE(testsupport::wait_for(
        [&] {
            for (const std::string &name : folder(ftp->dir + "/alarm"))
                if (name.rfind("videoclip_ch2_", 0) == 0)
                    return true;
            return false;
        },
        kWait))
        << d->out() << d->err();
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
            ASSERT_TRUE(testsupport::wait_for(
                [&] {
                    auto names = folder(ftp->dir + "/alarm");
                    return names.size() == 1 && readFile(ftp->dir + "/alarm/" + names[0]).size() == 6144;
                },
                kWait))
                << d->out();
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

// ---- delivery tools ----------------------------------------------------------

// An FTP server that takes the connection and then never ends its greeting:
// a tool talking to it waits until it is ended.
class EndlessFtpServer {
public:
    EndlessFtpServer()
    {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd_, 16) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        talker_ = std::thread([this] {
            for (;;) {
                int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (c < 0)
                    return;
                clients_.push_back(c);
                std::thread([c] {
                    const char line[] = "220-still greeting\r\n";
                    while (send(c, line, sizeof line - 1, MSG_NOSIGNAL) > 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }).detach();
            }
        });
    }
    ~EndlessFtpServer()
    {
        shutdown(fd_, SHUT_RDWR);
        if (talker_.joinable())
            talker_.join();
        close(fd_);
        for (int c : clients_)
            shutdown(c, SHUT_RDWR);
    }
    int port() const { return port_; }
    // Makes it the stored FTP server.
    void store() const
    {
        FTPSetting ftp{};
        ftp.primary.addressType = 0;
        strcpy(ftp.primary.ipAddress, "127.0.0.1");
        ftp.primary.portNo = port_;
        strcpy(ftp.primary.accountName, "cam");
        strcpy(ftp.primary.password, "ftp pw");
        ASSERT_EQ(rl_setFTPSetting(&ftp), 0);
    }

private:
    int fd_ = -1, port_ = 0;
    std::thread talker_;
    std::vector<int> clients_;
};

bool all_gone(const std::vector<int> &pids)
{
    for (int pid : pids) {
        std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        if (close != std::string::npos && stat.compare(close + 1, 3, " Z ") != 0)
            return false;
    }
    return true;
}

TEST_F(Workers, StoppingTheDaemonEndsItsDeliveryTools)
{
    EndlessFtpServer server;
    ASSERT_GT(server.port(), 0);
    server.store();
    start();
    add(rule("m", "MD", "SNAPSHOT:FTP", "SRC_CH1:1"));
    writeFile("/tmp/snapshot/snapshot_20261216_100000.jpg", picture(10));
    post(EVENT_MD, EVENT_SOURCE_CHANNEL(1), 0x1);
    std::vector<int> tools;
    ASSERT_TRUE(testsupport::wait_for([&] { return !(tools = utiltest::processesNamed("tnftp")).empty(); }, kWait))
        << d->err();
    EXPECT_EQ(d->terminate(), 0);
    d.reset();
    EXPECT_TRUE(testsupport::wait_for([&] { return all_gone(tools); }, 30)) << "tnftp outlived the daemon";
    for (int pid : tools)
        kill(pid, SIGKILL);
}

// A snapshot's upload to a server that stalls ends within tens of seconds
// (not the runner's five minutes), and the channel's next snapshot goes out.
TEST_F(Workers, StalledSnapshotUploadEndsWithinItsLimitAndFreesTheChannel)
{
    EndlessFtpServer server;
    ASSERT_GT(server.port(), 0);
    server.store();
    start();
    add(rule("m", "MD", "SNAPSHOT:FTP", "SRC_CH2:1"));
    writeFile("/tmp/snapshot/snapshot_20261216_110000.jpg", picture(11));
    post(EVENT_MD, EVENT_SOURCE_CHANNEL(2), 0x1);
    std::string err;
    size_t at = std::string::npos;
    EXPECT_TRUE(
        testsupport::wait_for([&] { return (at = (err = d->err()).find(" ms, ended\n")) != std::string::npos; }, 180))
        << err;
    if (at != std::string::npos) {
        size_t from = err.rfind("ran past ", at);
        ASSERT_NE(from, std::string::npos) << err;
        int limit = atoi(err.c_str() + from + strlen("ran past "));
        EXPECT_GE(limit, 10000) << err;
        EXPECT_LE(limit, 60000) << "a 20 kB snapshot's limit: " << err;
    }

    auto ftp = delivery::ftp_server();
    ASSERT_GT(ftp->port, 0);
    writeFile("/tmp/snapshot/snapshot_20261216_110100.jpg", picture(12));
    ASSERT_TRUE(testsupport::wait_for(
        [&] {
            post(EVENT_MD, EVENT_SOURCE_CHANNEL(2), 0x1);
            return readFile(ftp->dir + "/alarm/snapshot_20261216_110100.jpg") == picture(12);
        },
        kWait))
        << "the channel's slot came free";
}

}  // namespace
