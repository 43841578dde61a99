// Start-up, failure to create the queues, and the stop on SIGTERM of the
// real daemon.
#include <gtest/gtest.h>

#include "daemon_harness.h"
#include "standin_journal.h"

using namespace harness;

namespace {

struct LevelCase {
    std::vector<std::string> args;
    int level;
};

class StartupLevel : public ::testing::TestWithParam<LevelCase> {};

TEST_P(StartupLevel, BannerShowsLevelAndSigtermRemovesBothQueues)
{
    Daemon d(GetParam().args);
    ASSERT_TRUE(d.wait_started()) << d.out() << d.err();
    std::string banner = std::string("[") + ALARMD_PROGRAM + "]: BEGIN startup at level " +
                         std::to_string(GetParam().level) + "!\n";
    std::string out = d.out();
    EXPECT_EQ(out.rfind(banner, 0), 0u) << out;
    EXPECT_NE(out.find("alarmd: init()\n"), std::string::npos);
    EXPECT_NE(out.find(std::string("[") + ALARMD_PROGRAM + "]: DONE startup!\n"), std::string::npos);
    EXPECT_TRUE(queue_exists(MSGQ_KEY_event_REQUEST));
    EXPECT_TRUE(queue_exists(MSGQ_KEY_event_REPLY));

    EXPECT_EQ(d.terminate(), 0);
    EXPECT_NE(d.out().find("alarmd: deinit\n"), std::string::npos);
    EXPECT_FALSE(queue_exists(MSGQ_KEY_event_REQUEST));
    EXPECT_FALSE(queue_exists(MSGQ_KEY_event_REPLY));
}

INSTANTIATE_TEST_SUITE_P(Args, StartupLevel,
                         ::testing::Values(LevelCase{{}, 0}, LevelCase{{"3"}, 3}, LevelCase{{"abc"}, 0}));

// Queues left by a killed instance are recreated empty.
TEST(Startup, DiscardsQueuesLeftBehind)
{
    int old = msgget(MSGQ_KEY_event_REQUEST, IPC_CREAT | 0600);
    ASSERT_NE(old, -1);
    struct {
        long mtype;
        char text[8];
    } stale = {5, "stale"};
    ASSERT_EQ(msgsnd(old, &stale, sizeof stale.text, 0), 0);

    Daemon d;
    ASSERT_TRUE(d.wait_started()) << d.err();
    int now = msgget(MSGQ_KEY_event_REQUEST, 0);
    ASSERT_NE(now, -1);
    msqid_ds ds;
    ASSERT_EQ(msgctl(now, IPC_STAT, &ds), 0);
    EXPECT_EQ(ds.msg_qnum, 0u);
    EXPECT_EQ(ds.msg_perm.mode & 0777, 0660u);
    EXPECT_EQ(d.terminate(), 0);
}

// With no queue allowed in this IPC namespace the daemon gives up at once.
TEST(Startup, ExitsWithStatusOneWhenQueuesCannotBeCreated)
{
    std::string saved = readFile("/proc/sys/kernel/msgmni");
    {
        std::ofstream("/proc/sys/kernel/msgmni") << "0\n";
    }
    ASSERT_EQ(readFile("/proc/sys/kernel/msgmni"), "0\n") << "cannot limit the queues here";
    Daemon d;
    int status = d.wait_exit();
    std::ofstream("/proc/sys/kernel/msgmni") << saved;

    EXPECT_EQ(status, 1);
    std::string err = d.err();
    EXPECT_NE(err.find("mngr_init_msgq: CMsgq_new(-858993460, 1) failed!\n"), std::string::npos) << err;
    EXPECT_NE(err.find(std::string("[") + ALARMD_PROGRAM + "]: unable to create queue! Exit program.\n"),
              std::string::npos)
        << err;
    EXPECT_EQ(d.out().find("alarmd: init()"), std::string::npos);
}

// SIGTERM ends the daemon within one receive also right after a request,
// when the main thread has just gone back to waiting.  No request follows
// the signal: a daemon that waited for the next one would never stop (the
// limit is only how long the test waits for it).
TEST(Shutdown, SigtermRightAfterARequestStopsPromptly)
{
    for (int round = 0; round < 5; round++) {
        Daemon d;
        ASSERT_TRUE(d.wait_started());
        RawClient c;
        ASSERT_TRUE(c.fence());
        EXPECT_EQ(d.terminate(60s), 0) << "round " << round;
        EXPECT_FALSE(queue_exists(MSGQ_KEY_event_REQUEST));
    }
}

// A reader gone from the daemon's output pipe must not kill it.
TEST(Shutdown, SurvivesAClosedOutputPipe)
{
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);  // the child keeps only its stdout end
    testsupport::Process daemon;
    testsupport::SpawnOptions o;
    o.outFd = fds[1];
    ASSERT_TRUE(daemon.start(daemon_argv({}), o));
    close(fds[1]);
    char buf[256];
    ASSERT_GT(read(fds[0], buf, sizeof buf), 0);  // the banner
    close(fds[0]);
    RawClient c;
    testsupport::wait_for([&] { return c.connect(); }, 30);
    ASSERT_TRUE(c.ok());
    RawClient::Request get;
    get.msgid = 0xC202;  // prints a trace line into the dead pipe
    Reply r;
    EXPECT_TRUE(c.exchange(get, r));
    EXPECT_TRUE(c.exchange(get, r));
    kill(daemon.pid(), SIGTERM);
    ASSERT_TRUE(daemon.wait(30));
    int status = daemon.rawStatus();
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
}

}  // namespace

namespace {

// A SIGTERM that arrives while a request is being handled lets it finish:
// its reply is sent, then the daemon stops.
TEST(Shutdown, TheRequestInHandIsFinishedFirst)
{
    const char *emulator = getenv("VLTX_EMULATOR");
    if (emulator && *emulator)
        GTEST_SKIP() << "an emulated daemon cannot start the lane's stand-in programs (no binfmt here)";
    // The recorder restart lingers far longer than the test needs to see it
    // start: the signal comes while the request is in hand.
    setenv("STANDIN_SLEEP_ALARMVR", "3000", 1);
    unlink(standin_journal_path().c_str());
    Daemon d;
    unsetenv("STANDIN_SLEEP_ALARMVR");
    ASSERT_TRUE(d.wait_started());
    RawClient c;
    ASSERT_TRUE(c.ok());
    RawClient::Request set;
    set.msgid = 0xC205;  // alarm media: runs the recorder restart, which lingers
    set.data.assign(12, 0);
    ASSERT_EQ(c.send(set), 0);
    auto restarting = [] {
        for (const StandinCall &call : standin_read_journal(standin_journal_path()))
            if (call.argv == std::vector<std::string>{"alarmvr", "restart"})
                return true;
        return false;
    };
    std::thread terminate([&] {
        // The stand-in notes its call as it starts.
        testsupport::wait_for(restarting, 60);
        kill(d.pid(), SIGTERM);
    });
    // A waiting receiver is handed the reply before the queue goes away.
    struct {
        long mtype;
        unsigned char text[MSGQ_TEXT_SIZE];
    } reply;
    ssize_t got = msgrcv(c.replyQueue(), &reply, sizeof reply.text, getpid(), 0);
    terminate.join();
    ASSERT_EQ(got, MSGQ_TEXT_SIZE) << strerror(errno);
    int32_t result;
    memcpy(&result, reply.text + 4020, 4);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(d.wait_exit(), 0);
    EXPECT_FALSE(queue_exists(MSGQ_KEY_event_REQUEST));
}

}  // namespace
