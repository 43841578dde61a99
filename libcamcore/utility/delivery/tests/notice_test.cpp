// The low-memory gate, HTTP notifications and the snapshot trigger.
#include "cam_utility.h"
#include "utility_support.h"

#include "nvram.h"
#include "result_codes.h"
#include "settings/accessors.h"
#include "venc_ring.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <fstream>
#include <sys/wait.h>

using namespace utiltest;

namespace {

using Argv = std::vector<std::string>;

// Holds the wall clock at a new moment, later than any this process used
// before (the rate gate's time stamp only moves forward).
long long holdClock(long long after = 0)
{
    static long long base = static_cast<long long>(std::chrono::duration_cast<std::chrono::seconds>(
                                                       std::chrono::system_clock::now().time_since_epoch())
                                                       .count()) +
                            1000000;
    base += 1000;
    writeFile("/tmp/sim/clock", "=" + std::to_string(base + after));
    return base;
}

void holdClockAt(long long t) { writeFile("/tmp/sim/clock", "=" + std::to_string(t)); }

// Puts the monotonic clock `seconds` further ahead; the lead only grows, so
// the clock never goes back.  The lead before the move is returned.
long long moveMonotonic(long long seconds)
{
    static long long lead = [] {  // "+N" left by an earlier run
        std::string text = readFile(camPath("/tmp/sim/monotonic"));
        return text.size() > 1 ? atoll(text.c_str() + 1) : 0LL;
    }();
    long long before = lead;
    lead += seconds;
    writeFile("/tmp/sim/monotonic", "+" + std::to_string(lead));
    return before;
}

// A monotonic moment more than the gate's 5 s past every notice this
// process sent before (the gate remembers the last one).
void freshMonotonic() { moveMonotonic(10); }

class Notices : public ::testing::Test {
protected:
    void SetUp() override
    {
        useStandins();
        clearJournal();
        unlink(camPath("/tmp/sim/sysinfo").c_str());
        unlink(camPath("/tmp/sim/clock").c_str());
        nvram_set("System.LowFreeMemThreshold", "0");
        setenv("STANDIN_FD3_HTTPNOTIFICATION", "1", 1);
    }
};

// Threshold 500 + a 10,239-byte file (9 KB) + margin 1000 = 1509 KB needed;
// free RAM given both as KB units and as a byte count.
TEST_F(Notices, GateAtTheBoundaryInEitherMemoryUnit)
{
    nvram_set("System.LowFreeMemThreshold", "500");
    writeFile("/tmp/snapshot/snap.jpg", std::string(10239, 'x'));
    struct {
        unsigned long count;
        unsigned unit;
        int pass;
    } cases[] = {{1509, 1024, 1}, {1508, 1024, 0}, {1509 * 1024, 1, 1}, {1508 * 1024 + 1023, 1, 0}};
    for (auto &c : cases) {
        setFreeRam(c.count, c.unit);
        testing::internal::CaptureStdout();
        EXPECT_EQ(check_if_mem_available(1000, "/tmp/snapshot/snap.jpg"), c.pass) << c.count << " x " << c.unit;
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.pass ? "" : "Low free memory (1508) is lower than the threshold (1509).\n");
    }
}

// A free figure above 4 GiB in bytes: the 64-bit product keeps it.
TEST_F(Notices, FreeRamPastFourGigabytes)
{
    setFreeRam(5UL * 1024 * 1024, 1024);  // 5 GiB in KB units
    EXPECT_EQ(get_SystemStatistics(1), 5 * 1024 * 1024);
    EXPECT_EQ(get_SystemStatistics(7), -1);
}

// Without a chosen figure the free RAM is the kernel's, in any lane: an
// emulated 32-bit program must not see it cut to its low 32 bits.
TEST_F(Notices, FreeRamWithoutAChosenFigureIsTheKernels)
{
    auto memFree = [] {
        std::ifstream in("/proc/meminfo");
        std::string name;
        long long kb = -1;
        while (in >> name && name != "MemFree:")
            in.ignore(1 << 10, '\n');
        in >> kb;
        return kb;
    };
    const long long before = memFree();
    const long long seen = get_SystemStatistics(1);
    const long long after = memFree();
    ASSERT_GT(before, 0);
    // Free memory moves while the figures are read; a cut figure is off by 4 GiB or more.
    const long long slack = 512 * 1024;
    EXPECT_GE(seen, std::min(before, after) - slack) << before << " KB free, seen " << seen;
    EXPECT_LE(seen, std::max(before, after) + slack) << before << " KB free, seen " << seen;
}

TEST_F(Notices, LowFreeFigureOfMeminfo)
{
    struct {
        const char *meminfo;
        int kb;
    } cases[] = {{"MemTotal: 65536 kB\nLowFree:   1234 kB\nLowFree: 9 kB\n", 1234},
                 {"MemTotal: 65536 kB\nMemFree: 100 kB\n", 0},
                 {"LowFree: none\n", 0}};
    for (auto &c : cases) {
        writeFile("/proc/meminfo", c.meminfo);
        EXPECT_EQ(get_low_free_mem(), c.kb) << c.meminfo;
    }
    unlink(camPath("/proc/meminfo").c_str());
    EXPECT_EQ(get_low_free_mem(), 0);
}

TEST_F(Notices, LowMemoryRefusesEveryDeliveryAndRunsNothing)
{
    setFreeRam(10, 1024);
    writeFile("/tmp/snapshot/snap.jpg", "x");
    FTPSetting ftp{};
    put(ftp.primary.ipAddress, "127.0.0.1");
    char path[] = "/tmp/snapshot/snap.jpg";
    testing::internal::CaptureStdout();
    EXPECT_EQ(tqFtpUpload(&ftp, path), RC_LOW_MEMORY);
    EXPECT_EQ(send_mailalert(EmailSetting{}, nullptr, nullptr, nullptr), RC_LOW_MEMORY);
    EXPECT_EQ(tqLumetra("http://127.0.0.1/", "m", "", ""), RC_LOW_MEMORY);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(journal().empty());
}

TEST_F(Notices, MessageInTheBackgroundWithTheSchemeKept)
{
    struct {
        const char *url, *sent;
    } cases[] = {{"https://alarm.lan/in?x=1", "https://alarm.lan/in?x=1"},
                 {"http://alarm.lan/in", "http://alarm.lan/in"},
                 {"ftp://alarm.lan/in", "http://alarm.lan/in"},
                 {"alarm.lan:8080/in", "http://alarm.lan:8080/in"}};
    for (auto &c : cases) {
        clearJournal();
        ASSERT_EQ(tqLumetra(c.url, "door open", "admin", "pw 1"), RC_OK);
        ASSERT_TRUE(testsupport::wait_for([] { return !journal().empty(); }, 30));
        auto calls = journal();
        EXPECT_EQ(calls[0].argv, (Argv{"httpNotification", "-t", "2", "-a", "admin", "-u", c.sent, "-m", "door open"}));
        EXPECT_EQ(calls[0].fd3Data, "pw 1");
    }
    EXPECT_EQ(tqLumetra("", "m", "", ""), RC_FAILURE);
}

// A CR LF would end the tool's request line and start a header of the URL's
// choosing: such a URL runs nothing.
TEST_F(Notices, UrlWithAControlCharacterRunsNothing)
{
    for (const char *url : {"http://alarm.lan/in\r\nX-Forged: 1", "http://alarm.lan/\tin", "alarm.lan/in\x7f"}) {
        SCOPED_TRACE(url);
        clearJournal();
        EXPECT_EQ(tqLumetra(url, "door open", "admin", "pw"), RC_FAILURE);
        EventHttpSetting http{};
        put(http.transport.destURL, url);
        ASSERT_EQ(rl_setEventHttpSetting(&http), 0);
        writeFile("/tmp/snapshot/snap.jpg", "jpeg");
        freshMonotonic();  // past the 5-s gate of the case before
        EXPECT_EQ(tqCURLHttpPost("/tmp/snapshot/snap.jpg"), RC_FAILURE);
        EXPECT_TRUE(journal().empty());
    }
}

// The gate runs on the monotonic clock: a wall clock set back an hour holds
// nothing back, one set forward lets nothing through early.  (Each held step
// comes at least three seconds before its gate opens, so a slow machine
// crossing a second between steps cannot change an answer.)
TEST_F(Notices, TriggerGateAcceptsOncePerIntervalWhateverTheWallClockDoes)
{
    long long wall = holdClock();
    freshMonotonic();
    struct {
        long long at, wall;
        int answer;
    } steps[] = {{0, 0, 0}, {2, 2, 1}, {5, -3600, 0}, {6, -3599, 1}, {10, -3595, 0}, {11, 7200, 1}, {15, 7204, 0}};
    long long at = 0;
    for (auto &s : steps) {
        holdClockAt(wall + s.wall);
        moveMonotonic(s.at - at);
        at = s.at;
        EXPECT_EQ(isTriggerTimeOut(5), s.answer) << "at +" << s.at << " s, wall clock " << s.wall;
    }
}

TEST_F(Notices, AlarmFilePostWithEncodedFormValues)
{
    EventHttpSetting http{};
    put(http.transport.destURL, "https://hook.lan/alarm");
    put(http.transport.destMsg, "a&SN=forged+50%\nnext");
    put(http.transport.username, "admin");
    put(http.transport.password, "se=cret");
    ASSERT_EQ(rl_setEventHttpSetting(&http), 0);
    DeviceBasicInfo dev{};
    put(dev.serialNumber, "SN 0042");
    put(dev.macAddress, "00:11:22:33:44:55");
    ASSERT_EQ(rl_setdevicebasicinfo(&dev), 0);
    writeFile("/tmp/snapshot/snap.jpg", "jpeg");

    holdClock();
    freshMonotonic();
    ASSERT_EQ(tqCURLHttpPost("/tmp/snapshot/snap.jpg"), RC_OK);
    moveMonotonic(2);
    ASSERT_EQ(tqCURLHttpPost("/tmp/snapshot/snap.jpg"), RC_OK);  // within 5 s: dropped
    ASSERT_EQ(journal().size(), 1u);
    moveMonotonic(3);
    ASSERT_EQ(tqCURLHttpPost("/tmp/snapshot/snap.jpg"), RC_OK);
    auto calls = journal();
    ASSERT_EQ(calls.size(), 2u);
    const Argv &a = calls[0].argv;
    ASSERT_EQ(a.size(), 11u);
    EXPECT_EQ(Argv(a.begin(), a.begin() + 10),
              (Argv{"httpNotification", "-t", "2", "-a", "admin", "-u", "https://hook.lan/alarm", "-f",
                    camPath("/tmp/snapshot/snap.jpg"), "-m"}));
    const std::string &body = a[10];
    EXPECT_EQ(body.rfind("message=a%26SN%3Dforged%2B50%25%0Anext&SN=SN 0042&MAC=00:11:22:33:44:55&TIME=", 0), 0u)
        << body;
    // TIME is ctime's 24 characters without its newline.
    EXPECT_EQ(body.size() - body.find("&TIME=") - 6, 24u) << body;
    EXPECT_EQ(calls[0].fd3Data, "se=cret");
}

TEST_F(Notices, InputTriggerUrlGivenUpOnTheTenthFailureOnly)
{
    nvram_set("Lumetra.inputTrigger.URL", "http://hook.lan/in");
    count = 0;
    // Refusals for lack of memory are not failed notices.
    setFreeRam(10, 1024);
    testing::internal::CaptureStdout();
    for (int i = 0; i < 12; i++)
        ioTriggerWget("", 1, 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(count, 0);
    EXPECT_STREQ(nvram_get("Lumetra.inputTrigger.URL"), "http://hook.lan/in");
    unlink(camPath("/tmp/sim/sysinfo").c_str());

    for (int i = 0; i < 5; i++)
        ioTriggerWget("", 1, 0);
    ioTriggerWget("http://hook.lan/in", 2, 1);  // a success starts the count again
    EXPECT_EQ(count, 0);
    for (int i = 1; i <= 10; i++) {
        EXPECT_STREQ(nvram_get("Lumetra.inputTrigger.URL"), "http://hook.lan/in") << i;
        ioTriggerWget("", 1, 0);
    }
    EXPECT_EQ(count, 10);
    EXPECT_STREQ(nvram_get("Lumetra.inputTrigger.URL"), "");
    ASSERT_TRUE(testsupport::wait_for([] { return !journal().empty(); }, 30));
    std::string msg = journal()[0].argv.back();
    EXPECT_EQ(msg.rfind("input2_1,Time:", 0), 0u) << msg;
}

// A producer stand-in: waits for the producer signal and reports its value.
pid_t startReceiver(int pipeOut)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, PRODUCER_SIGNAL);
    sigprocmask(SIG_BLOCK, &set, nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        siginfo_t info;
        struct timespec limit = {60, 0};
        int v = sigtimedwait(&set, &info, &limit) == PRODUCER_SIGNAL ? info.si_value.sival_int : -1;
        if (write(pipeOut, &v, sizeof v) != sizeof v)
            _exit(2);
        _exit(0);
    }
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    return pid;
}

TEST_F(Notices, SnapshotRequestReachesTheProducerOnly)
{
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pid_t producer = startReceiver(p[1]);
    for (const char *bad : {"0", "1", "", "12abc", "-5", "99999999999"}) {
        writeFile("/var/run/mdengine_ch1.pid", bad);
        testing::internal::CaptureStdout();
        getSnapshot();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "send error\n") << "pid file \"" << bad << "\"";
    }
    writeFile("/var/run/mdengine_ch1.pid", std::to_string(producer));
    testing::internal::CaptureStdout();
    getSnapshot();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    int value = 0;
    ASSERT_EQ(read(p[0], &value, sizeof value), static_cast<ssize_t>(sizeof value));
    EXPECT_EQ(value, PRODUCER_CMD_SNAPSHOT);
    int status;
    waitpid(producer, &status, 0);
    close(p[0]);
    close(p[1]);
}

TEST_F(Notices, FileSize)
{
    writeFile("/tmp/a.bin", std::string(1234, 'a'));
    EXPECT_EQ(getFileSize("/tmp/a.bin"), 1234);
    EXPECT_EQ(getFileSize("/tmp/none.bin"), 0);
}

}  // namespace
