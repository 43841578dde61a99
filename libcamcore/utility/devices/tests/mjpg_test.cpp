// The MJPEG streamers' control: the decision between the status file and
// the stored channels over both passes, the start command, and the stop by
// pid file, with daemon stand-ins as the streamers.
#include "devices_support.h"

#include <atomic>
#include <csignal>
#include <fstream>
#include <sys/syscall.h>
#include <sys/wait.h>

// The SIGINTs sent to one process, counted where they are sent (the test links
// with --wrap=kill). A receiver held off the CPU takes two SIGINTs sent half a
// second apart as one, since the kernel keeps one of a kind pending, so the
// streamer's own record can only bound what was sent.
extern "C" int __real_kill(pid_t pid, int sig);
// With --wrap=kill the linker sends calls of kill here and resolves __real_kill to the library's
// function. Both need C linkage, because the linker matches these exact symbol names.
extern "C" int __wrap_kill(pid_t pid, int sig);
static std::atomic<pid_t> sigintTarget{0};
// Nothing resets this between tests; a test that counts sets the target and zeroes the count just
// before its stop.
static std::atomic<int> sigintsSent{0};
// Counts the attempt whatever the real call returns, and passes every signal on, so the processes
// behave as they would without the wrapper.
extern "C" int __wrap_kill(pid_t pid, int sig)
{
    if (sig == SIGINT && pid == sigintTarget.load())
        ++sigintsSent;
    return __real_kill(pid, sig);
}

namespace {

// Whether the process waits in sigwaitinfo: a daemon stand-in does once it is
// ready to record SIGINT; before that, SIGINT's default action ends it. (While
// it waits, its status shows the waited signals as not blocked.)
bool waitsForSignals(pid_t pid)
{
    const std::string dir = "/proc/" + std::to_string(pid);
    // The file starts with the call number only while the process is blocked. If it cannot be
    // opened, -1 stays; if it holds the word "running", the failed read gives 0. Neither is
    // SYS_rt_sigtimedwait.
    long call = -1;
    std::ifstream(dir + "/syscall") >> call;
    std::string wchan;
    std::ifstream(dir + "/wchan") >> wchan;
    // sigwaitinfo enters the kernel as rt_sigtimedwait. The name of the kernel function the
    // process sleeps in is the second way to see it; comparing only the start accepts a symbol
    // with a suffix.
    return call == SYS_rt_sigtimedwait || wchan.rfind("do_sigtimedwait", 0) == 0;
}

using devtest::channel;
using devtest::commands;

const std::vector<std::string> kNone;

class Mjpg : public devtest::DeviceTest {
protected:
    void SetUp() override
    {
        devtest::DeviceTest::SetUp();
        setenv("STANDIN_DAEMON_MJPG_STREAMER", "1", 1);
        // The environment lasts for the whole test process, so the setting of the test with the
        // SIGINT-ignoring streamer has to be taken back here.
        unsetenv("STANDIN_IGNORE_MJPG_STREAMER");
        // clearRecords() does not touch this file, so within one test the recorded signals add up.
        unlink(camPath("/tmp/standin.signals").c_str());
    }
    // Takes the pids from the journal, so it reaches only streamers recorded since the last clear.
    // SIGKILL also ends one that ignores SIGINT.
    void TearDown() override
    {
        for (const StandinCall &c : utiltest::journal())
            if (c.argv[0] == "mjpg_streamer")
                kill(c.pid, SIGKILL);
    }

    static std::string status(int channel)
    {
        return testsupport::readFile(camPath("/var/run/mjpg_over_http" + std::to_string(channel) + ".status"));
    }
    // commands() joins the words with blanks, so this text cannot show where one argument ends;
    // the first test therefore compares argv as well.
    static std::string start(int w, int h, int fps, int dev, int q, int port)
    {
        return "mjpg_streamer -i input_mjpg.so -r " + std::to_string(w) + "*" + std::to_string(h) + " -f " +
               std::to_string(fps) + " -d /dev/video" + std::to_string(dev) + " -i 32 -q " + std::to_string(q) +
               " -o output_http.so -p " + std::to_string(port);
    }
    // The streamers started since the journal was cleared, once each has
    // recorded its call.
    static std::vector<std::string> started(size_t expected)
    {
        // Waits for at least `expected` calls but returns all of them, so a surplus call recorded
        // by then fails the caller's comparison. An expected count of 0 returns at once.
        testsupport::wait_for([&] { return commands().size() >= expected; }, 30);
        return commands();
    }
    static std::vector<std::string> signals()
    {
        std::vector<std::string> out;
        std::istringstream in(testsupport::readFile(camPath("/tmp/standin.signals")));
        std::string name, pid, sig;
        // Each line is name, pid and signal, such as "mjpg_streamer 812 SIGINT"; only the signal
        // is kept.
        while (in >> name >> pid >> sig)
            out.push_back(sig);
        return out;
    }
    static void writePid(int channel, const std::string &text)
    {
        utiltest::writeFile("/var/run/mjpg_over_http" + std::to_string(channel) + ".pid", text);
    }
    // The text the stop prints when the pid file leads to no running streamer, whatever the cause.
    static std::string stopText(int channel)
    {
        return "[utility/mjpgoverhttp][mjpg_over_http_stopbyindex] pidfile=[/var/run/mjpg_over_http" +
               std::to_string(channel) + ".pid]:error\n";
    }
};

TEST_F(Mjpg, StartCommandAndStatusFileOnFirstCall)
{
    ASSERT_TRUE(devtest::storeChannels({channel(640, 480, 15, 70, 2, 1)}));
    mjpg_over_http_start(0, 1, 0);  // the stop pass starts a channel without history
    EXPECT_EQ(started(1), std::vector<std::string>{start(640, 480, 15, 1, 70, 58081)});
    // The plug-in texts are one argument each.
    std::vector<StandinCall> calls = utiltest::journal();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"mjpg_streamer", "-i",
                                                       "input_mjpg.so -r 640*480 -f 15 -d /dev/video1 -i 32 -q 70",
                                                       "-o", "output_http.so -p 58081"}));
    // In order: width, height, frame rate, device, the fixed 32, quality, port, transport and
    // enabled, then a last number that is 0 throughout these tests.
    EXPECT_EQ(status(0), "640 480 15 1 32 70 58081 2 1 0");
    EXPECT_FALSE(testsupport::exists(camPath("/var/run/mjpg_over_http0.status.new")));

    // The start pass finds key 1111 and nothing changed.
    mjpg_over_http_start(0, 2, 0);
    EXPECT_EQ(commands().size(), 1u);
}

// The first pass must leave an existing status file as it was, because the second still needs the
// old values to compare with the stored channel; only then is the file rewritten. In "switched on"
// the old enabled is 0 and the new one 1: the first pass sends nothing, the second starts the
// streamer, and the ninth number turns from 0 to 1.
TEST_F(Mjpg, DecisionsOverBothPasses)
{
    struct Row {
        const char *what;
        const char *oldStatus;  // nullptr: no status file
        ChannelSetting now;
        int all;
        std::vector<std::string> stopPass, startPass;
        const char *statusAfter;
    } rows[] = {
        {"disabled transport 0 stays", "0 0 0 1 32 0 58081 0 0 0", channel(640, 480, 15, 70, 0, 0), 0, kNone, kNone,
         "640 480 15 1 32 70 58081 0 0 0"},
        {"switched on",
         "640 480 15 1 32 70 58081 2 0 0",
         channel(640, 480, 15, 70, 2, 1),
         0,
         kNone,
         {start(640, 480, 15, 1, 70, 58081)},
         "640 480 15 1 32 70 58081 2 1 0"},
        {"unchanged", "640 480 15 1 32 70 58081 2 1 0", channel(640, 480, 15, 70, 2, 1), 0, kNone, kNone,
         "640 480 15 1 32 70 58081 2 1 0"},
        {"garbage status reads as zeros",
         "garbage",
         channel(320, 240, 5, 50, 2, 1),
         0,
         kNone,
         {start(320, 240, 5, 1, 50, 58081)},
         "320 240 5 1 32 50 58081 2 1 0"},
        {"short status keeps zeros",
         "640 480",
         channel(640, 480, 15, 70, 2, 1),
         0,
         kNone,
         {start(640, 480, 15, 1, 70, 58081)},
         "640 480 15 1 32 70 58081 2 1 0"},
        {"enabled 2 is no decision", "640 480 15 1 32 70 58081 2 1 0", channel(640, 480, 15, 70, 2, 2), 0, kNone, kNone,
         "640 480 15 1 32 70 58081 2 2 0"},
        {"all starts a disabled transport-2 channel",
         "640 480 15 1 32 70 58081 2 1 0",
         channel(640, 480, 15, 70, 2, 0),
         1,
         {"killall mjpg_streamer"},
         {start(640, 480, 15, 1, 70, 58081)},
         "640 480 15 1 32 70 58081 2 0 0"},
        {"all leaves other transports",
         "640 480 15 1 32 70 58081 0 1 0",
         channel(640, 480, 15, 70, 0, 1),
         1,
         {"killall mjpg_streamer"},
         kNone,
         "640 480 15 1 32 70 58081 0 1 0"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        unlink(camPath("/var/run/mjpg_over_http0.status").c_str());
        if (r.oldStatus)
            utiltest::writeFile("/var/run/mjpg_over_http0.status", r.oldStatus);
        ASSERT_TRUE(devtest::storeChannels({r.now}));
        devtest::clearRecords();
        // With `all` set, the stop pass runs one killall instead of going by a channel's pid file.
        mjpg_over_http_start(r.all, 1, 0);
        EXPECT_EQ(started(r.stopPass.size()), r.stopPass);
        EXPECT_EQ(status(0), r.oldStatus ? r.oldStatus : "");
        // Cleared between the passes, so a killall of the first does not count as a call of the
        // second.
        devtest::clearRecords();
        // With `all` set, a transport-2 channel is started even when disabled, and an enabled
        // channel of another transport is not.
        mjpg_over_http_start(r.all, 2, 0);
        EXPECT_EQ(started(r.startPass.size()), r.startPass);
        EXPECT_EQ(status(0), r.statusAfter);
        // Ends this row's streamers before the next row clears the journal and loses their pids;
        // the framework calls it once more after the last row.
        TearDown();
    }
}

TEST_F(Mjpg, ChannelsPastTheFirstShareDeviceZeroAndPort58080)
{
    ASSERT_TRUE(devtest::storeChannels(
        {channel(640, 480, 15, 70, 0, 0), channel(320, 240, 10, 60, 2, 1), channel(176, 144, 5, 50, 2, 1)}, 50));
    mjpg_over_http_start(0, 2, 0);
    std::vector<std::string> got = started(2);
    // Two streamers record their calls independently, so the journal's order is not fixed. Sorted
    // as text, "176*144" comes before "320*240".
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{start(176, 144, 5, 0, 50, 58080), start(320, 240, 10, 0, 60, 58080)}));
    EXPECT_EQ(status(2), "176 144 5 0 32 50 58080 2 1 0");
    // A stored size of 50 reads the record's five slots only.
    for (int i = 0; i < 5; i++)
        EXPECT_TRUE(testsupport::exists(camPath("/var/run/mjpg_over_http" + std::to_string(i) + ".status"))) << i;
    // Three channels were stored, yet slots 3 and 4 get status files too: the stored size decides,
    // cut from 50 to 5.
    EXPECT_FALSE(testsupport::exists(camPath("/var/run/mjpg_over_http5.status")));
}

TEST_F(Mjpg, RestartAfterAChangeStopsByPidAndStartsAnew)
{
    if (utiltest::emulated())
        GTEST_SKIP() << "a streamer is recognised by its name, which an emulated stand-in does not carry";
    ASSERT_TRUE(devtest::storeChannels({channel(640, 480, 15, 70, 2, 1)}));
    mjpg_over_http_start(0, 2, 0);
    ASSERT_EQ(started(1).size(), 1u);
    const int old = utiltest::journal()[0].pid;
    // The stop finds its streamer through this file. It is written here with a newline and further
    // down without one, and both have to be read as the same kind of pid.
    writePid(0, std::to_string(old) + "\n");

    // Only the frame rate differs, 15 to 30; one changed value is enough for a restart.
    ASSERT_TRUE(devtest::storeChannels({channel(640, 480, 30, 70, 2, 1)}));
    devtest::clearRecords();
    mjpg_over_http_start(0, 1, 0);
    EXPECT_EQ(signals(), std::vector<std::string>{"SIGINT"});
    // Signal 0 only asks whether the pid exists, so the call starts failing once the process has
    // ended and been reaped.
    EXPECT_TRUE(testsupport::wait_for([&] { return kill(old, 0) != 0; }, 30));
    EXPECT_TRUE(commands().empty());
    mjpg_over_http_start(0, 2, 0);
    // The journal was cleared before the stop, so after this wait its first entry is the new
    // streamer, whose pid the next step writes.
    EXPECT_EQ(started(1), std::vector<std::string>{start(640, 480, 30, 1, 70, 58081)});
    EXPECT_EQ(status(0), "640 480 30 1 32 70 58081 2 1 0");

    // Off transport 2 while enabled (key 1110): stopped, nothing started.
    writePid(0, std::to_string(utiltest::journal()[0].pid));
    ASSERT_TRUE(devtest::storeChannels({channel(640, 480, 30, 70, 0, 1)}));
    devtest::clearRecords();
    mjpg_over_http_start(0, 1, 0);
    mjpg_over_http_start(0, 2, 0);
    // The first entry is from the restart above, the second from this stop, since the signal file
    // is not cleared in between.
    EXPECT_EQ(signals(), (std::vector<std::string>{"SIGINT", "SIGINT"}));
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(status(0), "640 480 30 1 32 70 58081 0 1 0");
}

TEST_F(Mjpg, StopSignalsOnlyARunningStreamer)
{
    if (utiltest::emulated())
        GTEST_SKIP() << "a streamer is recognised by its name, which an emulated stand-in does not carry";
    // A stranger: a program of another name.
    testsupport::Process stranger;
    ASSERT_TRUE(stranger.start({"sleep", "60"}));
    // Zero and minus one matter most: kill(0, ...) signals the caller's whole process group and
    // kill(-1, ...) every process it may signal. "12ab" must not pass as pid 12, and the stranger
    // is alive but has the wrong name.
    struct Row {
        const char *what;
        std::string pidText;  // "-": no pid file
    } rows[] = {{"missing", "-"},    {"zero", "0"}, {"minus one", "-1"},
                {"garbage", "12ab"}, {"empty", ""}, {"a stranger", std::to_string(stranger.pid())},
                {"gone", "999999"}};
    for (const Row &r : rows) {
        unlink(camPath("/var/run/mjpg_over_http3.pid").c_str());
        if (r.pidText != "-")
            writePid(3, r.pidText);
        testing::internal::CaptureStdout();
        mjpg_over_http_stopbyindex(3);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), stopText(3)) << r.what;
    }
    EXPECT_TRUE(stranger.running());
    EXPECT_TRUE(signals().empty());
}

TEST_F(Mjpg, StopRepeatsForAStreamerThatIgnoresSigint)
{
    if (utiltest::emulated())
        GTEST_SKIP() << "a streamer is recognised by its name, which an emulated stand-in does not carry";
    // Set before the start, because the streamer takes its environment over at that moment.
    setenv("STANDIN_IGNORE_MJPG_STREAMER", "INT", 1);
    testsupport::Process streamer;
    ASSERT_TRUE(streamer.start({STANDIN_BIN "/mjpg_streamer"}));
    ASSERT_TRUE(testsupport::wait_for([&] { return waitsForSignals(streamer.pid()); }, 30));
    writePid(1, std::to_string(streamer.pid()));
    // Target and count are set before the stop, so that its first signal is already counted.
    sigintTarget = streamer.pid();
    sigintsSent = 0;
    mjpg_over_http_stopbyindex(1);
    // The first signal and ten repeats, then it gives up.
    EXPECT_EQ(sigintsSent.load(), 11);
    ASSERT_TRUE(testsupport::wait_for([] { return !signals().empty(); }, 30));
    const std::vector<std::string> got = signals();
    // Signals that merge while one is pending leave fewer records than were sent, so 11 is only
    // the upper limit here; the exact number is checked at the sender.
    EXPECT_LE(got.size(), 11u);
    EXPECT_EQ(got, std::vector<std::string>(got.size(), "SIGINT"));
    // Giving up means leaving the streamer alive: the stop does not go on to a signal that cannot
    // be ignored.
    EXPECT_TRUE(streamer.running());
}

TEST_F(Mjpg, AnEndedStreamerLeftUnreapedCountsAsGone)
{
    if (utiltest::emulated())
        GTEST_SKIP() << "a streamer is recognised by its name, which an emulated stand-in does not carry";
    // The test's own child: after SIGINT it is a zombie until reaped here.
    testsupport::Process streamer;
    ASSERT_TRUE(streamer.start({STANDIN_BIN "/mjpg_streamer"}));
    ASSERT_TRUE(testsupport::wait_for([] { return !commands().empty(); }, 30));
    writePid(1, std::to_string(streamer.pid()));
    // A zombie still answers kill(pid, 0), so that check alone would take the ended streamer for a
    // running one until the wait below reaps it.
    mjpg_over_http_stopbyindex(1);
    EXPECT_EQ(signals(), std::vector<std::string>{"SIGINT"});
    EXPECT_TRUE(streamer.wait(30));
    EXPECT_EQ(mjpg_over_http_stop(), 0);
    EXPECT_EQ(commands().back(), "killall mjpg_streamer");
}

TEST_F(Mjpg, StatusFileHelpers)
{
    int v[10];
    // -7 appears in none of the files read here, so a value that was not assigned stays visible.
    std::fill(v, v + 10, -7);
    EXPECT_EQ(mjpg_over_http_file_read("/var/run/none.status", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                                       &v[8], &v[9]),
              -1);
    // A missing file returns -1 and leaves the caller's value alone.
    EXPECT_EQ(v[0], -7);
    create_mjpg_over_http_file("/var/run/x.status", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    EXPECT_EQ(testsupport::readFile(camPath("/var/run/x.status")), "1 2 3 4 5 6 7 8 9 10");
    utiltest::writeFile("/var/run/short.status", "4 5 x 9");
    EXPECT_EQ(mjpg_over_http_file_read("/var/run/short.status", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7],
                                       &v[8], &v[9]),
              0);
    // Reading ends at the "x": 4 and 5 are stored, the 9 behind it is not reached, and the result
    // is still 0. Callers therefore have to set their values beforehand.
    EXPECT_EQ(std::vector<int>(v, v + 4), (std::vector<int>{4, 5, -7, -7}));
    testing::internal::CaptureStderr();
    // The directory does not exist, so the file cannot be created; the only sign checked is the
    // message on stderr, compared with its two blanks.
    create_mjpg_over_http_file("/no/such/dir/y.status", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to create  file\n");
}

}  // namespace
