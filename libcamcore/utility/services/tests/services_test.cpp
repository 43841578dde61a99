// The process, command-socket, messenger, 3G and network helpers: argument
// vectors and keys through the stand-ins and the store, the command socket
// against a peer of our own, and create_process's process-wide SIGCHLD in
// children of the test.
#include "cam_services.h"
#include "utility_support.h"

#include "cmd_runner.h"
#include "nvram.h"
#include "settings/accessors.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>

using namespace utiltest;

namespace {

using Argv = std::vector<std::string>;

// Reduces the journal to argument vectors in recorded order. An empty program name keeps them all;
// otherwise argv[0] must match exactly.
std::vector<Argv> calls(const std::string &program = "")
{
    std::vector<Argv> out;
    for (const StandinCall &c : journal())
        if (program.empty() || c.argv[0] == program)
            out.push_back(c.argv);
    return out;
}

// ---- atol_hex -------------------------------------------------------------

TEST(AtolHex, LastEightDigitsAndTheTextUpperCased)
{
    // Nine digits keep the last eight, so 123456789 gives 0x23456789, and ffffffff fills all 32
    // bits and reads as -1. In "0x10" the X stands in the third place from the right: 33 * 256 +
    // 16 = 8464. The g is upper-cased first, so it counts 71 - 55 = 16.
    struct {
        const char *text;
        int value;
        const char *after;
    } cases[] = {
        {"1f", 31, "1F"},
        {"123456789", 0x23456789, "123456789"},
        {"aBc", 0xabc, "ABC"},
        {"ffffffff", -1, "FFFFFFFF"},
        {"7fffffff", 0x7fffffff, "7FFFFFFF"},
        {"", 0, ""},
        {"0", 0, "0"},
        // Nothing is validated: 'X' counts 88 - 55 = 33 in its place.
        {"0x10", 0x10 + (33 << 8), "0X10"},
        {"g", 'G' - 55, "G"},
    };
    for (auto &c : cases) {
        // atol_hex upper-cases its argument in place, so it gets a writable copy, with the NUL
        // included, instead of the literal.
        std::vector<char> text(c.text, c.text + strlen(c.text) + 1);
        EXPECT_EQ(atol_hex(text.data()), c.value) << c.text;
        EXPECT_STREQ(text.data(), c.after);
    }
    EXPECT_EQ(atol_hex(nullptr), 0);
}

// ---- command socket ---------------------------------------------------------

// A command-socket peer: accepts one connection (CloseAtOnce: every one,
// closing each at once), reads what is sent (bounded:
// one read of at most 1024 bytes), answers as scripted and closes.  Nothing
// it receives is run or interpreted.
class SocketPeer {
public:
    // NoAnswer reads the command and closes without a word; CloseAtOnce does not even read.
    enum Mode { Answer, NoAnswer, CloseAtOnce };
    // Binding and listening are done before the thread starts, so a caller can connect as soon as
    // the constructor returns, even if the thread has not yet reached accept.
    SocketPeer(const std::string &path, Mode mode, const std::string &answer = "") : path_(camPath(path))
    {
        // bind fails on a path that exists, such as a socket file left by an earlier peer.
        unlink(path_.c_str());
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        snprintf(a.sun_path, sizeof a.sun_path, "%s", path_.c_str());
        if (bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || listen(fd_, 4) != 0)
            ADD_FAILURE() << "cannot serve " << path_;
        // The mode and the answer are captured by value: the thread outlives the constructor and
        // its reference parameter.
        thread_ = std::thread([this, mode, answer] {
            int c = accept(fd_, nullptr, nullptr);
            // Gone at once, for every caller until the peer ends.
            for (; mode == CloseAtOnce && c >= 0; c = accept(fd_, nullptr, nullptr))
                close(c);
            // Reached when shutdown ends the accept: either nobody called, or the CloseAtOnce loop
            // is over. What was received stays empty.
            if (c < 0)
                return;
            {
                char buf[1024];
                ssize_t n = read(c, buf, sizeof buf);
                if (n > 0)
                    received_.assign(buf, static_cast<size_t>(n));
                // The caller may have closed its end already; the flag turns the SIGPIPE that
                // would end the test into a plain send error.
                if (mode == Answer)
                    send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            }
            // The close is what the caller sees as the end of the answer, and in NoAnswer mode it
            // is the only thing it sees.
            close(c);
        });
    }
    ~SocketPeer()
    {
        // shutdown wakes a thread blocked in accept, without which the join could wait forever.
        // The descriptor is closed after the join, so its number cannot be reused while the thread
        // still holds it.
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        close(fd_);
        unlink(path_.c_str());
    }
    // What arrived, once the peer has finished.
    std::string received()
    {
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        return received_;
    }

private:
    std::string path_;
    int fd_ = -1;
    std::thread thread_;
    // Written by the peer's thread and read after the join, so it needs no lock.
    std::string received_;
};

// A longer answer is cut to 255 bytes: the peer ran the command, and the
// caller gets what fits with the call's success.
TEST(CommandSocket, AnswersUpTo255BytesAlwaysTerminated)
{
    // In the last case the three bytes of "OK " leave room for 252 of the 4000 letters, 255 in
    // all.
    struct Case {
        const char *what;
        std::string answer;
        int result;
        std::string reply;
    } cases[] = {
        {"short", "OK 1", 0, "OK 1"},
        {"255 bytes", std::string(255, 'a'), 0, std::string(255, 'a')},
        {"256 bytes", std::string(256, 'b'), 0, std::string(255, 'b')},
        {"far longer", "OK " + std::string(4000, 'c'), 0, "OK " + std::string(252, 'c')},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SocketPeer peer("/tmp/event.sock", SocketPeer::Answer, c.answer);
        // Sixteen bytes more than the 256 a reply may fill, all set to 'x'. A full reply puts its
        // NUL at index 255, so index 256 must still hold the 'x'; a missing NUL would make the
        // string comparison fail.
        char reply[256 + 16];
        memset(reply, 'x', sizeof reply);
        EXPECT_EQ(event_send_cmd("/tmp/event.sock", "get status", reply), c.result);
        EXPECT_EQ(std::string(reply), c.reply);
        EXPECT_EQ(reply[256], 'x') << "written past the 256-byte reply";
        // The command's bytes, without its NUL.
        EXPECT_EQ(peer.received(), "get status");
    }
}

TEST(CommandSocket, NoAnswerIsAnEmptyReply)
{
    SocketPeer peer("/tmp/event.sock", SocketPeer::NoAnswer);
    char reply[256];
    // The fill shows that the call itself wrote the NUL, rather than leaving the buffer as it was.
    memset(reply, 'x', sizeof reply);
    EXPECT_EQ(event_send_cmd("/tmp/event.sock", "reload", reply), 0);
    EXPECT_STREQ(reply, "");
}

TEST(CommandSocket, PeerGoneOrUnreachableIsAFailureWithoutSignal)
{
    char reply[256];
    {
        // Closes without reading: the send or the receive fails, and no
        // SIGPIPE ends this process.
        SocketPeer peer("/tmp/event.sock", SocketPeer::CloseAtOnce);
        // Repeated because the peer's close can fall before, during or after the send, and each
        // outcome has to end in -1.
        for (int i = 0; i < 20; i++)
            EXPECT_EQ(event_send_cmd("/tmp/event.sock", std::string(200000, 'z').c_str(), reply), -1);
    }
    // Nobody listens on the path any more / there is no such path.
    EXPECT_EQ(event_send_cmd("/tmp/event.sock", "x", reply), -1);
    // The peer's destructor removed its socket file, so the call above and this one both find
    // nothing to connect to.
    EXPECT_EQ(event_send_cmd("/tmp/no-such.sock", "x", reply), -1);
    EXPECT_EQ(__domain_socket_init("/tmp/no-such.sock"), -1);
}

TEST(CommandSocket, BadArgumentsRunNothing)
{
    char reply[256];
    // 205 characters, more than the 108 bytes that sun_path holds on Linux.
    std::string tooLong = "/tmp/" + std::string(200, 's');
    struct {
        const char *path, *command;
        char *reply;
    } cases[] = {
        {nullptr, "x", reply},
        {"", "x", reply},
        {"/tmp/event.sock", nullptr, reply},
        {"/tmp/event.sock", "", reply},
        {"/tmp/event.sock", "x", nullptr},
        {tooLong.c_str(), "x", reply},
    };
    // A peer really listens on the good path, so a call that went ahead despite a bad argument
    // would connect and leave its command in received().
    SocketPeer peer("/tmp/event.sock", SocketPeer::Answer, "should not be asked");
    for (auto &c : cases)
        EXPECT_EQ(event_send_cmd(c.path, c.command, c.reply), -1);
    EXPECT_EQ(__domain_socket_init(nullptr), -1);
    EXPECT_EQ(__domain_socket_init(tooLong.c_str()), -1);
    // Checked last, because asking for what arrived also ends the peer.
    EXPECT_EQ(peer.received(), "");
}

// ---- messenger bot -----------------------------------------------------------

class Messenger : public ::testing::Test {
protected:
    void SetUp() override
    {
        useStandins({"msnmanager", "msnbot", "send_frame", "msncam"});
        clearJournal();
        setenv("STANDIN_FD3_MSNBOT", "1", 1);
        Msnbot m{};
        put(m.account, "cam@example.com");
        put(m.passwd, "s3cret pw");
        ASSERT_EQ(rl_setMsnbot(&m), 0);
    }
    // The store numbers the channels from 0 and the printed text from 1: channels0 here is
    // "Channel 1" in the expected output.
    static void channels(const char *codec0, const char *on0, const char *codec1, const char *on1)
    {
        nvram_set("ChannelSetSetting.channelList.channels0.video.format.codecType", codec0);
        nvram_set("ChannelSetSetting.channelList.channels0.enabled", on0);
        nvram_set("ChannelSetSetting.channelList.channels1.video.format.codecType", codec1);
        nvram_set("ChannelSetSetting.channelList.channels1.enabled", on1);
    }
};

// One round of kills in the order msn_start runs them. The tests compare the order too, so a
// changed sequence fails them.
const std::vector<Argv> kKills = {{"killall", "-9", "msnmanager"},
                                  {"killall", "-9", "send_frame"},
                                  {"killall", "-9", "msnbot"},
                                  {"killall", "-9", "msncam"}};

TEST_F(Messenger, StartsForTheFirstEnabledMimicChannel)
{
    // A channel counts when it is enabled and its codec is exactly MIMIC: lower case or a trailing
    // space does not match. When both channels qualify the text names Channel 2, and a MIMIC
    // channel that is switched off is passed over.
    struct Case {
        const char *codec0, *on0, *codec1, *on1;
        int result;
        const char *text;
    } cases[] = {
        {"MIMIC", "0", "H264", "1", 0, ""},
        {"H264", "1", "MJPEG", "1", 0, ""},
        {"MIMIC", "1", "MIMIC", "1", 1, "Channel 2:MSN Start\nmsn start\n"},
        {"MIMIC", "1", "H264", "1", 1, "Channel 1:MSN Start\nmsn start\n"},
        {"MIMIC", "1", "MIMIC", "0", 1, "Channel 1:MSN Start\nmsn start\n"},
        {"H264", "0", "MIMIC", "1", 1, "Channel 2:MSN Start\nmsn start\n"},
        {"MIMIC", "0", "MIMIC", "0", 0, ""},
        {"mimic", "1", "MIMIC ", "1", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.codec0) + "/" + c.on0 + " " + c.codec1 + "/" + c.on1);
        clearJournal();
        channels(c.codec0, c.on0, c.codec1, c.on1);
        // The printed line is the one visible sign of which channel was chosen, so the output is
        // captured around the call.
        testing::internal::CaptureStdout();
        int r = msn_start();
        fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.text);
        EXPECT_EQ(r, c.result);
        std::vector<Argv> kills = kKills;
        // When no channel qualifies the round of kills runs twice, eight calls in all. A start has
        // four kills and two programs, and the wait for six is needed because the programs run in
        // the background.
        if (c.result == 0)
            kills.insert(kills.end(), kKills.begin(), kKills.end());
        else
            EXPECT_TRUE(testsupport::wait_for([] { return calls().size() == 6; }, 30))
                << testing::PrintToString(calls());
        EXPECT_EQ(calls("killall"), kills);
        // The kills come first (they are waited for); then both programs,
        // the account as the bot's one argument and its password on
        // descriptor 3.
        std::vector<StandinCall> all = journal();
        // Fatal, because the entries at 4 and 5 are indexed below: 4 + 2 = 6 calls after a start,
        // 8 without one.
        ASSERT_EQ(all.size(), kills.size() + (c.result ? 2 : 0));
        if (c.result) {
            std::vector<Argv> started = {all[4].argv, all[5].argv};
            // Both programs start in the background and may record in either order, so they are
            // sorted before the comparison.
            std::sort(started.begin(), started.end());
            EXPECT_EQ(started, (std::vector<Argv>{{"msnbot", "cam@example.com"}, {"msnmanager"}}));
            // The sorted list carries arguments only; the data from descriptor 3 has to be looked
            // up in the journal entries.
            for (size_t i = 4; i < 6; i++)
                if (all[i].argv[0] == "msnbot") {
                    EXPECT_EQ(all[i].fd3Data, "s3cret pw");
                }
        }
    }
}

TEST_F(Messenger, AnAccountThatLooksLikeAnOptionStartsNothing)
{
    Msnbot m{};
    // The account is passed to the bot as an argument, where a leading '-' could be read as an
    // option. The channels set below would otherwise allow a start.
    put(m.account, "-c/etc/passwd");
    put(m.passwd, "pw");
    ASSERT_EQ(rl_setMsnbot(&m), 0);
    channels("MIMIC", "1", "H264", "0");
    // Programs of earlier tests record and end; once they are gone, a start
    // would show among the processes.
    ASSERT_TRUE(testsupport::wait_for(
        [] { return processesNamed("msnmanager").empty() && processesNamed("msnbot").empty(); }, 30));
    // A manager started by mistake would now stay up for a minute and be found by the process
    // checks at the end, even if it had not recorded itself yet.
    setenv("STANDIN_SLEEP_MSNMANAGER", "60000", 1);
    testing::internal::CaptureStdout();
    int r = msn_start();
    fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    unsetenv("STANDIN_SLEEP_MSNMANAGER");
    EXPECT_EQ(r, 0);
    EXPECT_NE(out.find("refused"), std::string::npos) << out;
    // A single round of kills, unlike the two rounds when no channel qualifies.
    EXPECT_EQ(calls(), kKills);
    EXPECT_TRUE(processesNamed("msnmanager").empty());
    EXPECT_TRUE(processesNamed("msnbot").empty());
}

// With the real killall (in the test's own PID namespace) and stand-ins that
// stay up: a second start ends the running bot and manager and leaves one of
// each.
TEST_F(Messenger, RestartReplacesTheRunningBot)
{
    if (emulated())
        GTEST_SKIP() << "killall finds the bot by its name, which an emulated stand-in does not carry";
    setenv("STANDIN_PASS_KILLALL", "/usr/bin/killall", 1);
    setenv("STANDIN_SLEEP_MSNBOT", "600000", 1);
    setenv("STANDIN_SLEEP_MSNMANAGER", "600000", 1);
    channels("MIMIC", "1", "H264", "0");
    testing::internal::CaptureStdout();
    ASSERT_EQ(msn_start(), 1);
    ASSERT_TRUE(testsupport::wait_for(
        [] { return processesNamed("msnbot").size() == 1 && processesNamed("msnmanager").size() == 1; }, 30));
    // Kept to tell the second bot from the first, since a count of one alone would also be met by
    // the old bot still running.
    int bot = processesNamed("msnbot")[0];
    ASSERT_EQ(msn_start(), 1);
    EXPECT_TRUE(testsupport::wait_for(
        [&] {
            // The list is taken once, so the count and the pid compared belong to the same moment.
            std::vector<int> b = processesNamed("msnbot");
            return b.size() == 1 && b[0] != bot && processesNamed("msnmanager").size() == 1;
        },
        30))
        << testing::PrintToString(processesNamed("msnbot"));
    // With no MIMIC channel nothing is started, yet the kills still run, so the call works as a
    // stop.
    channels("H264", "1", "H264", "0");
    EXPECT_EQ(msn_start(), 0);
    // The text is of no interest here; the call ends the capture.
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(testsupport::wait_for(
        [] { return processesNamed("msnbot").empty() && processesNamed("msnmanager").empty(); }, 30));
    // The environment outlives the test, and later tests expect the recording killall and programs
    // that end at once.
    for (const char *v : {"STANDIN_PASS_KILLALL", "STANDIN_SLEEP_MSNBOT", "STANDIN_SLEEP_MSNMANAGER"})
        unsetenv(v);
}

// ---- 3G modem ----------------------------------------------------------------

class Modem : public ::testing::Test {
protected:
    // The nvram tool is replaced by a recorder, so a commit shows as a call. Both files are
    // removed because their absence is itself a case: no driver list, and no count written.
    void SetUp() override
    {
        useStandins({"nvram"});
        clearJournal();
        unlink(camPath("/proc/tty/driver/usbserial").c_str());
        unlink(camPath("/etc/config/3G").c_str());
    }
};

// Three ports, of which the two "module:option" lines are expected in the count; the pl2303 line
// between them is not.
const char kTwoModems[] =
    "usbserinfo:1.0 driver:2.0\n"
    "0: module:option name:\"GSM modem (1-port)\" vendor:12d1 product:1001 num_ports:1 port:1 path:usb-3G1\n"
    "1: module:pl2303 name:\"pl2303\" vendor:067b product:2303 num_ports:1 port:1 path:usb-1.2\n"
    "2: module:option name:\"3G data card\" vendor:12d1 product:1003 num_ports:1 port:2 path:usb-1.3\n";
const char kNoModem[] = "usbserinfo:1.0 driver:2.0\n"
                        "0: module:pl2303 name:\"pl2303\" vendor:067b product:2303 num_ports:1 port:1 path:usb-1.2\n";

TEST_F(Modem, DeviceFlagFromTheDriversListAndTheFallback)
{
    // The address type changes from 3 to 1 when no modem is found, and that change is what brings
    // the commit; types 1 and 2 stay as they are. The count file is written whenever the driver
    // list exists, even for a count of 0.
    struct Case {
        const char *what;
        const char *list;  // nullptr: no USB serial driver
        const char *type;
        const char *device, *typeAfter, *count;
        bool commit;
    } cases[] = {
        {"two modems", kTwoModems, "3", "1", "3", "2\n", false},
        {"no modem line", kNoModem, "3", "0", "1", "0\n", true},
        {"no driver, over the modem", nullptr, "3", "0", "1", nullptr, true},
        {"no driver, wired", nullptr, "1", "0", "1", nullptr, false},
        {"no driver, PPPoE", nullptr, "2", "0", "2", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        clearJournal();
        // Removed for each row, so a count left by the row before cannot satisfy this one or break
        // a row that expects no file.
        unlink(camPath("/etc/config/3G").c_str());
        if (c.list)
            writeFile("/proc/tty/driver/usbserial", c.list);
        else
            unlink(camPath("/proc/tty/driver/usbserial").c_str());
        nvram_set("BasicNetworkSetting.addressType", c.type);
        // A value the call never stores, so a flag that was not written is noticed.
        nvram_set("3GSetting.device", "unset");
        set3GToNvram();
        EXPECT_STREQ(nvram_get("3GSetting.device"), c.device);
        EXPECT_STREQ(nvram_get("BasicNetworkSetting.addressType"), c.typeAfter);
        if (c.count) {
            EXPECT_EQ(readFile(camPath("/etc/config/3G")), c.count);
        } else {
            EXPECT_FALSE(testsupport::exists(camPath("/etc/config/3G")));
        }
        std::vector<Argv> commit;
        if (c.commit)
            commit.push_back({"nvram", "commit"});
        EXPECT_EQ(calls(), commit);
    }
}

TEST_F(Modem, CountFileReplacesALinkWithoutFollowingIt)
{
    writeFile("/data/victim", "keep me");
    // The count's path is a link to another file: writing through it would destroy that file's
    // text.
    ASSERT_EQ(symlink(camPath("/data/victim").c_str(), camPath("/etc/config/3G").c_str()), 0);
    writeFile("/proc/tty/driver/usbserial", kTwoModems);
    set3GToNvram();
    EXPECT_EQ(readFile(camPath("/data/victim")), "keep me");
    struct stat st;
    // lstat looks at the path itself. stat would follow a link to the victim and report a regular
    // file either way.
    ASSERT_EQ(lstat(camPath("/etc/config/3G").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readFile(camPath("/etc/config/3G")), "2\n");
    EXPECT_STREQ(nvram_get("3GSetting.device"), "1");
}

TEST_F(Modem, FallbackIsCommittedByTheStoresTool)
{
    // The real nvram tool of the store, not the recorder.
    std::string bin = camPath("/tmp/modem-bin");
    mkdir(bin.c_str(), 0755);
    // The tool is looked up by name through PATH, so it has to be called nvram whatever
    // NVRAM_TOOL's own file name is.
    std::string tool = bin + "/nvram";
    unlink(tool.c_str());
    if (emulated()) {
        // A foreign binary cannot be started directly, so a small script of that name hands it to
        // the emulator; "$@" passes the arguments on unchanged.
        std::ofstream(tool) << "#!/bin/sh\nexec " << getenv("VLTX_EMULATOR") << " " << NVRAM_TOOL << " \"$@\"\n";
        chmod(tool.c_str(), 0755);
    } else {
        ASSERT_EQ(symlink(NVRAM_TOOL, tool.c_str()), 0);
    }
    // Copied into a string because the pointer from getenv may not survive the setenv that
    // follows.
    std::string path = getenv("PATH");
    // In front, so the real tool is found before the recorder. The old value is put back after the
    // call, since the variable is shared by the whole process.
    setenv("PATH", (bin + ":" + path).c_str(), 1);
    // SetUp removed the driver list, so type 3 leads to the fallback and its commit.
    nvram_set("BasicNetworkSetting.addressType", "3");
    set3GToNvram();
    setenv("PATH", path.c_str(), 1);
    // Read from the file rather than through nvram_get, which could also return a value that was
    // set but not committed.
    std::string committed = readFile(camPath("/data/nvram/nvram.db"));
    EXPECT_NE(committed.find("S BasicNetworkSetting.addressType=1\n"), std::string::npos) << committed;
    EXPECT_NE(committed.find("S 3GSetting.device=0\n"), std::string::npos);
}

// ---- interface list ------------------------------------------------------------

TEST(Interfaces, ExactNameBeforeTheColon)
{
    // The rows cover padded names, a counter that follows the colon without a space, counters too
    // large for 32 bits, and a name of 15 characters, the longest Linux allows.
    writeFile("/proc/net/dev",
              "Inter-|   Receive                                                |  Transmit\n"
              " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo "
              "colls carrier compressed\n"
              "    lo:  123456     100    0    0    0     0          0         0   123456     100    0    0    0     "
              "0       0          0\n"
              " veth0: 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n"
              "eth0.100:1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n"
              "  br0: 9999999999 88888888 0 0 0 0 0 0 9999999999 88888888 0 0 0 0 0 0\n"
              "averylongname15: 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16\n");
    // Parts of a name do not match: eth0 is not found in eth0.100, nor br or r0 in br0. Words from
    // the two heading lines are no interfaces, and a space in the name asked for is not skipped.
    struct {
        const char *name;
        int listed;
    } cases[] = {{"lo", 1}, {"veth0", 1}, {"eth0", 0}, {"eth0.100", 1}, {"br0", 1}, {"br", 0},
                 {"r0", 0}, {"ppp0", 0},  {"face", 0}, {"Inter-", 0},   {"", 0},    {"averylongname15", 1},
                 {"0", 0},  {" lo", 0}};
    for (auto &c : cases)
        EXPECT_EQ(get_device(c.name), c.listed) << "'" << c.name << "'";
    EXPECT_EQ(get_device(nullptr), 0);
    // Without the list every name counts as not listed, even the loopback found a moment ago.
    unlink(camPath("/proc/net/dev").c_str());
    EXPECT_EQ(get_device("lo"), 0);
}

TEST(Interfaces, NoGpioDeviceNoLinkState)
{
    // This test has no board simulator: the node is not there.
    int link = 7;
    EXPECT_EQ(get_ethStatus(&link), -1);
    // A failed call leaves the caller's variable as it was.
    EXPECT_EQ(link, 7);
}

// ---- HTTP port filter ------------------------------------------------------------

TEST(HttpFilter, FlushThenDropPerAddressType)
{
    useStandins({"iptables"});
    // Types 2 and 3 put the rule on ppp0, while 0, 1 and an empty type put it on br0. With HTTP
    // enabled there is no rule to add and the chain is left flushed.
    struct Case {
        int enabled, port;
        const char *type;
        const char *ifname;  // nullptr: only the flush
    } cases[] = {
        {0, 80, "3", "ppp0"}, {0, 80, "2", "ppp0"}, {0, 8080, "1", "br0"},
        {0, 80, "0", "br0"},  {0, 80, "", "br0"},   {1, 80, "3", nullptr},
    };
    // Expected first in all cases: without it, a rule for an old port or interface would stay
    // beside the new one.
    const Argv flush = {"iptables", "-F", "HTTP_FILTER"};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.enabled));
        clearJournal();
        nvram_set("BasicNetworkSetting.addressType", c.type);
        HTTPSetting http{c.enabled, c.port};
        EXPECT_EQ(set_iptables_rule_for_http(&http), 0);
        std::vector<Argv> want = {flush};
        if (c.ifname)
            want.push_back({"iptables", "-A", "HTTP_FILTER", "-i", c.ifname, "-p", "TCP", "--dport",
                            std::to_string(c.port), "-j", "DROP"});
        EXPECT_EQ(calls(), want);
    }
    // Without a record, the stored one.
    clearJournal();
    // Port 8081 appears in none of the rows above, so finding it in the rule shows that the record
    // came from the store.
    HTTPSetting stored{0, 8081};
    ASSERT_EQ(rl_setHTTP(&stored), 0);
    nvram_set("BasicNetworkSetting.addressType", "1");
    EXPECT_EQ(set_iptables_rule_for_http(nullptr), 0);
    EXPECT_EQ(calls(), (std::vector<Argv>{flush,
                                          {"iptables", "-A", "HTTP_FILTER", "-i", "br0", "-p", "TCP", "--dport", "8081",
                                           "-j", "DROP"}}));
}

// ---- processes and services ------------------------------------------------------

// Children of this process, zombies included.
std::vector<int> children()
{
    std::vector<int> out;
    DIR *d = opendir("/proc");
    // If /proc cannot be opened, the loop ends at once and the list is empty.
    while (struct dirent *e = d ? readdir(d) : nullptr) {
        int pid = atoi(e->d_name);
        // Entries that are not processes, such as "self" or "net", turn into 0 and are skipped.
        if (pid <= 0)
            continue;
        std::string stat = readFile(std::string("/proc/") + e->d_name + "/stat");
        // The program name stands in parentheses and may itself hold spaces or a ')'. Reading on
        // from the last one makes the state and the parent's pid the next two fields.
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        int ppid = 0;
        char state = 0;
        if (sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2 && ppid == getpid())
            out.push_back(pid);
    }
    if (d)
        closedir(d);
    return out;
}

// create_process changes the whole process: each case runs in a child.
TEST(CreateProcess, ChildrenReapedByTheKernelAndTheRunnerReportsNoStatus)
{
    // The check runs in a forked child and returns a text: empty when all went well, otherwise the
    // reason, which the comparison then prints.
    EXPECT_EQ(testsupport::inChildCheck([]() -> std::string {
                  useStandins();
                  clearJournal();
                  int pid = create_process("log");
                  if (pid <= 0)
                      return "no child";
                  // Many children that end at once: none is left a zombie.
                  for (int i = 0; i < 30; i++)
                      if (create_process("true") <= 0)
                          return "no child " + std::to_string(i);
                  // Also makes the journal check below reliable: with no children left, the
                  // logging program has finished recording.
                  if (!testsupport::wait_for([] { return children().empty(); }, 30))
                      return "children left: " + testing::PrintToString(children());
                  if (journal().size() != 1 || journal()[0].argv != Argv{"log"})
                      return "the program was not run by its name alone";
                  // A command waited for afterwards runs, but its status is gone.
                  int status = cmd_run_argv({"log", "after"});
                  // The kernel reaps the runner's child as well, so waiting for it yields no
                  // status and the runner reports -1 although the command ran.
                  if (status != -1)
                      return "runner status " + std::to_string(status);
                  if (journal().size() != 2)
                      return "the runner's command did not run";
                  return "";
              }),
              "");
}

TEST(CreateProcess, ChildHoldsOnlyTheStandardDescriptors)
{
    EXPECT_EQ(testsupport::inChildCheck([]() -> std::string {
                  useStandins();
                  // Keeps the program alive long enough for its descriptors to be examined.
                  setenv("STANDIN_SLEEP_LOG", "60000", 1);
                  int leaked = open("/dev/null", O_RDONLY);  // inheritable on purpose
                  int pid = create_process("log");
                  if (pid <= 0 || leaked < 0)
                      return "no child";
                  std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
                  // Once the program runs (its name in its command line), only 0, 1, 2.
                  bool settled = testsupport::wait_for(
                      [&] {
                          struct stat st;
                          // Between fork and exec the child is still a copy of the test and may
                          // hold its descriptors, so the command line is checked first. Descriptor
                          // 0 must be there too: it shows that the list can be read, so a missing
                          // entry means closed and not a process already gone.
                          return readFile("/proc/" + std::to_string(pid) + "/cmdline").find("log") !=
                                     std::string::npos &&
                                 stat((fds + "0").c_str(), &st) == 0 &&
                                 lstat((fds + std::to_string(leaked)).c_str(), &st) != 0;
                      },
                      30);
                  // Otherwise the sleeping program would outlive the check by up to a minute.
                  kill(pid, SIGKILL);
                  return settled ? "" : "descriptor " + std::to_string(leaked) + " inherited";
              }),
              "");
}

TEST(Services, StartFailureAndStopByName)
{
    EXPECT_EQ(testsupport::inChildCheck([]() -> std::string {
                  useStandins();
                  // The 7 is a marker: a failed start must leave the record's pid untouched.
                  ServiceRecord none = {"", 7};
                  testing::internal::CaptureStdout();
                  int r = super_start_service(&none);
                  fflush(stdout);
                  std::string out = testing::internal::GetCapturedStdout();
                  if (r != 1 || out != "Starting service (): FAIL \n" || none.pid != 7)
                      return "empty name: " + std::to_string(r) + " " + out;
                  // A null record is a failure for the start but counts as success for the stop.
                  if (super_start_service(nullptr) != 1 || super_stop_service(nullptr) != 0)
                      return "null record";
                  if (emulated())
                      return "";  // the stop finds the program by its name
                  setenv("STANDIN_SLEEP_MSNCAM", "600000", 1);
                  useStandins({"msncam"});
                  ServiceRecord cam = {"msncam", -1};
                  if (super_start_service(&cam) != 0 || cam.pid <= 0)
                      return "not started";
                  // The stop resets the record's pid to -1, so the number is kept to watch the
                  // process itself.
                  int pid = cam.pid;
                  // The stop works by name, so the child must already be running under its own
                  // name; before exec it would not be found.
                  if (!testsupport::wait_for([] { return processesNamed("msncam").size() == 1; }, 30))
                      return "not running";
                  if (super_stop_service(&cam) != 0 || cam.pid != -1)
                      return "stop result";
                  // Signal 0 sends nothing and just tests whether the pid exists. A zombie still
                  // counts as existing, so this waits until the process has been reaped as well.
                  if (!testsupport::wait_for([&] { return kill(pid, 0) != 0; }, 30))
                      return "still running after the stop";
                  return "";
              }),
              "");
}

}  // namespace
