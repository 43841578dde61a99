// The command-line client against the running daemon.
#include <gtest/gtest.h>

#include "daemon_harness.h"

using namespace harness;

namespace {

// A status of -1 means the client did not start, did not end in time or was killed by a signal, so
// it matches none of the exit codes the tests expect.
struct Outcome {
    int status;
    std::string out, err;
};

// Runs alarmctl with `input` on its standard input.
Outcome alarmctl(std::vector<std::string> args, const std::string &input = "")
{
    // The process id keeps test processes apart; calls within one process reuse the same three
    // names, so they must run one after another.
    std::string base = camPath("/tmp") + "/alarmctl." + std::to_string(getpid());
    std::string in = base + ".in", out = base + ".out", err = base + ".err";
    // The temporary stream closes at the end of this statement, so the whole input is on disk
    // before the client opens it.
    std::ofstream(in) << input;
    testsupport::SpawnOptions o;
    o.in = in;
    o.out = out;
    o.err = err;
    testsupport::Process p;
    int status = -1;
    if (p.start(program_argv(ALARMCTL_PROGRAM, args), o) && p.wait(60) && WIFEXITED(p.rawStatus()))
        status = WEXITSTATUS(p.rawStatus());
    return {status, readFile(out), readFile(err)};
}

// Every test gets a fresh Daemon, and its exit status is part of the result: a test whose own
// checks pass still fails if the daemon does not end with 0.
class Alarmctl : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(d.wait_started()) << d.err(); }
    void TearDown() override { EXPECT_EQ(d.terminate(), 0); }
    Daemon d;
};

TEST_F(Alarmctl, RulesAreAddedListedAndRemoved)
{
    Outcome r = alarmctl(
        {"rule", "add", "door", "DI", "LIGHTLED:NONE", "--sched", "2:1:0800-60", "--udp", "127.0.0.1:9000"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Exit status 1 means a well-formed command that failed; malformed arguments give 2.
    EXPECT_EQ(alarmctl({"rule", "add", "door", "DI"}).status, 1) << "a token is stored once";
    r = alarmctl({"rule", "list"});
    // Comparing the whole output also shows that the refused second add left neither another line
    // nor altered fields behind.
    EXPECT_EQ(r.out, "door\tDI\tenabled=1\tactions=LIGHTLED:NONE\tsched=2:1:0800-60\tcond=\n");
    r = alarmctl({"rule", "get", "door"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("door\tDI\t", 0), 0u) << r.out;
    EXPECT_EQ(alarmctl({"rule", "get", "window"}).status, 1);
    EXPECT_EQ(alarmctl({"rule", "remove", "door"}).status, 0);
    EXPECT_EQ(alarmctl({"rule", "list"}).out, "");
    EXPECT_NE(d.out().find("Adding rule - name: door, enabled: 1, event: DI, sched: 2, actions: LIGHTLED:NONE"),
              std::string::npos);
}

TEST_F(Alarmctl, NotificationTargetsKeepTheirPasswordsOffTheScreen)
{
    // The password travels on standard input, so it is not in the argument list either; the
    // listing below shows only that one is set.
    Outcome r = alarmctl({"mail", "set", "smtp.local", "25", "cam", "--password-stdin"}, "s3cret\n");
    ASSERT_EQ(r.status, 0) << r.err;
    r = alarmctl({"mail", "get"});
    EXPECT_EQ(r.out, "host=smtp.local port=25 account=cam password=(set)\n");
    EXPECT_EQ(alarmctl({"ftp", "set", "ftp.local", "21", "up", "/clips", "--passive"}).status, 0);
    EXPECT_EQ(alarmctl({"ftp", "get"}).out, "host=ftp.local port=21 account=up dir=/clips passive=1 password=(none)\n");
    EXPECT_EQ(alarmctl({"http", "set", "http://127.0.0.1/alarm", "hello"}).status, 0);
    EXPECT_EQ(alarmctl({"http", "get"}).out,
              "enabled=1 url=http://127.0.0.1/alarm message=hello user= password=(none)\n");
    EXPECT_NE(d.out().find("MSG_SET_EMAIL_SETTING\n"), std::string::npos);
}

// An address goes where the upload reads an address, a name where it reads a
// name; the clip lengths are stored and the recorder restarted with them.
TEST_F(Alarmctl, FtpHostByAddressOrNameAndTheClipLengths)
{
    // Both hosts go to the same daemon in turn, so the empty ipAddress expected in the second case
    // also proves that the first case's address was cleared.
    struct {
        const char *host;
        int32_t addressType;
        const char *ipAddress, *hostname;
    } cases[] = {{"127.0.0.1", 0, "127.0.0.1", ""}, {"ftp.local", 1, "", "ftp.local"}};
    for (auto &k : cases) {
        SCOPED_TRACE(k.host);
        ASSERT_EQ(alarmctl({"ftp", "set", k.host, "2121", "cam", "/alarm", "--passive"}).status, 0);
        FTPSetting ftp{};
        // The record is read directly because `ftp get` prints either kind of host as `host=`,
        // which would hide a value stored in the wrong field.
        ASSERT_EQ(rl_getFTPSetting(&ftp), 0);
        EXPECT_EQ(ftp.primary.addressType, k.addressType);
        EXPECT_STREQ(ftp.primary.ipAddress, k.ipAddress);
        EXPECT_STREQ(ftp.primary.hostname, k.hostname);
        EXPECT_EQ(alarmctl({"ftp", "get"}).out,
                  std::string("host=") + k.host + " port=2121 account=cam dir=/alarm passive=1 password=(none)\n");
    }
    Outcome r = alarmctl({"media", "set", "2", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(alarmctl({"media", "get"}).out, "pre=2 post=3\n");
    // A word, a negative number and a missing second length; each list has at least three entries,
    // which the bad[2] in the failure message relies on.
    for (std::vector<std::string> bad :
         {std::vector<std::string>{"media", "set", "two", "3"}, {"media", "set", "-1", "3"}, {"media", "set", "2"}})
        EXPECT_EQ(alarmctl(bad).status, 2) << bad[2];
    EXPECT_EQ(alarmctl({"media", "get"}).out, "pre=2 post=3\n") << "bad input changes nothing";
}

TEST_F(Alarmctl, EventsArePostedAndBadInputIsAUsageError)
{
    EXPECT_EQ(alarmctl({"event", "post", "MD", "0x20001", "01000000"}).status, 0);
    EXPECT_EQ(alarmctl({"event", "post", "0x40001"}).status, 0);
    struct Case {
        std::vector<std::string> args;
    } bad[] = {{{}},
               {{"rule"}},
               {{"event", "post", "NOPE"}},
               {{"event", "post", "MD", "1", "abc"}},
               {{"mail", "set", "h", "port", "a"}},
               {{"rule", "add", std::string(200, 't'), "MD"}}};
    // The first case has no arguments at all, hence the guard before args[0] is printed.
    for (const Case &k : bad)
        EXPECT_EQ(alarmctl(k.args).status, 2) << (k.args.empty() ? "" : k.args[0]);
    EXPECT_EQ(d.err(), "") << "nothing malformed reached the daemon";
}

// A plain TEST, without the fixture, so no daemon is started; both a request that needs a reply
// and a post must then fail with 1.
TEST(AlarmctlAlone, ReportsADaemonThatIsNotRunning)
{
    Outcome r = alarmctl({"mail", "get"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("does not answer"), std::string::npos) << r.err;
    EXPECT_EQ(alarmctl({"event", "post", "MD"}).status, 1);
}

}  // namespace
