// The NTP client started by ntp_start asks a real server: Debian's chronyd,
// in the test's own network namespace on 127.0.0.1:123, serving its local
// clock at a stratum of its own (-x: it never touches the clock).
#include "cam_ntp.h"
#include "utility_support.h"

#include "nvram.h"
#include "settings/accessors.h"

#include <cmath>
#include <csignal>
#include <sched.h>
#include <time.h>

using namespace utiltest;

namespace {

// Goes into chronyd's configuration and is expected back in the client's state, which ties the
// client's answer to this server.
constexpr int kStratum = 9;

// One "name=value" line of the client's state text.
std::string stateField(const std::string &state, const std::string &name)
{
    std::istringstream in(state);
    // The '=' is part of the comparison, so "time" does not match a line that starts with
    // "timezone=". The first match wins, and a missing field gives an empty string.
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, name.size() + 1, name + "=") == 0)
            return line.substr(name.size() + 1);
    return "";
}

class NtpPeer : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ownNetwork = unshare(CLONE_NEWNET) == 0 && runProgram({"ip", "link", "set", "lo", "up"}).status == 0;
    }
    void SetUp() override
    {
        ASSERT_TRUE(ownNetwork) << "no network namespace of our own";
        useStandins();
        // Killing goes through to the real killall, so that stopping and restarting truly end the
        // client.
        setenv("STANDIN_PASS_KILLALL", "/usr/bin/killall", 1);
        setenv("STANDIN_NTP_POLL", "1", 1);
        std::string dir = camPath("/tmp/chrony");
        mkdir(dir.c_str(), 0700);
        std::string conf = dir + "/chrony.conf";
        // The stream is a temporary: it is closed at the end of this statement, so the file is
        // complete before chronyd reads it.
        std::ofstream(conf) << "local stratum " << kStratum << "\n"
                            << "allow 127.0.0.1\nport 123\nbindaddress 127.0.0.1\n"
                            << "cmdport 0\nbindcmdaddress /\n"
                            << "pidfile " << dir << "/chronyd.pid\ndriftfile " << dir << "/drift\n";
        // With -n chronyd stays in the foreground, so the process held here is the server itself
        // and stop() can end it.
        ASSERT_TRUE(chronyd.start({"/usr/sbin/chronyd", "-x", "-n", "-u", "root", "-f", conf}));
        TimeSetting t{};
        t.type = 2;
        t.enableDST = 1;
        t.timezoneID = 13;
        put(t.ntp.ntpServerLoc1, "127.0.0.1");
        ASSERT_EQ(rl_setTimeSetting(&t), 0);
    }
    void TearDown() override
    {
        // The client goes before its server, and the wait keeps it from being counted by the next
        // test.
        ntp_stop();
        testsupport::wait_for([] { return processesNamed("exeNtp").empty(); }, 30);
        chronyd.stop();
    }
    static bool ownNetwork;
    testsupport::Process chronyd;
};
bool NtpPeer::ownNetwork = false;

std::string state() { return readFile(camPath("/tmp/exeNtp.state")); }

TEST_F(NtpPeer, ClientLearnsTheServersTimeAndTheZone)
{
    ASSERT_EQ(ntp_start(), 0);
    // chronyd may take a moment to bind: the client asks again every second.
    ASSERT_TRUE(testsupport::wait_for([] { return stateField(state(), "server") == "127.0.0.1"; }, 60)) << state();
    // One copy of the text, so that the fields checked below come from the same read.
    std::string s = state();
    EXPECT_EQ(stateField(s, "stratum"), std::to_string(kStratum));
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    double served = atof(stateField(s, "time").c_str());
    EXPECT_NEAR(served, now.tv_sec + now.tv_nsec / 1e9, 2.5) << "the answer is the host's time (poll 1 s)";
    EXPECT_LT(std::abs(atof(stateField(s, "offset").c_str())), 1.0);
    // Zone id 13 is row 12 of the table: index 19, and 13 - 13 = 0 hours.
    EXPECT_EQ(stateField(s, "zone"), "019+00:00");
    EXPECT_EQ(stateField(s, "index"), "019");
    EXPECT_EQ(stateField(s, "dst"), "1");
}

TEST_F(NtpPeer, RestartLeavesOneClientAndStopNone)
{
    ASSERT_EQ(ntp_start(), 0);
    ASSERT_TRUE(testsupport::wait_for([] { return processesNamed("exeNtp").size() == 1; }, 30));
    int first = processesNamed("exeNtp")[0];
    ntp_restart();
    EXPECT_TRUE(testsupport::wait_for(
        [&] {
            std::vector<int> now = processesNamed("exeNtp");
            // While the restart runs there may be no client yet or still the old one, so both the
            // count and a changed pid are required.
            return now.size() == 1 && now[0] != first;
        },
        30))
        << testing::PrintToString(processesNamed("exeNtp"));
    // The new client keeps answering.
    int answers = atoi(stateField(state(), "answers").c_str());
    // Any change counts, not just a rise: a number left in the state by the first client could be
    // higher than the new client's.
    EXPECT_TRUE(testsupport::wait_for([&] { return atoi(stateField(state(), "answers").c_str()) != answers; }, 60));
    ntp_stop();
    EXPECT_TRUE(testsupport::wait_for([] { return processesNamed("exeNtp").empty(); }, 30));
}

}  // namespace
