// The guest bridge with a stand-in emulator that runs its program natively
// (dropping qemu's -0 and -E options): real-time signals reach the guest
// renumbered as qemu expects, queued commands keep their value, SIGTERM
// passes as it is, the bridge ends with the guest's status and never leaves
// the guest behind.
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

using namespace testsupport;

// Whether the process has ended: gone, or a zombie (in the test's own PID
// namespace the test is the reaper of orphans, and reaps none).
bool ended(pid_t pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t at = stat.rfind(')');
    return stat.empty() || (at != std::string::npos && at + 2 < stat.size() && stat[at + 2] == 'Z');
}

class GuestBridge : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/bridge.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        emulator_ = dir_ + "/emulator";
        writeFile(emulator_, "#!/bin/sh\n"
                             "while [ \"$1\" = -0 ] || [ \"$1\" = -E ]; do shift 2; done\n"
                             "exec \"$@\"\n");
        chmod(emulator_.c_str(), 0755);
        // The bridge answers to the name it was started under: the probe's.
        ASSERT_EQ(symlink(GUEST_BRIDGE, (dir_ + "/bridge_probe").c_str()), 0);
        mkdir((dir_ + "/guest").c_str(), 0755);
        ASSERT_EQ(symlink(BRIDGE_PROBE, (dir_ + "/guest/bridge_probe").c_str()), 0);
    }
    void TearDown() override { run({"rm", "-rf", dir_}); }

    // Starts the bridge; its output (the guest's) goes to dir_/out.
    void start()
    {
        SpawnOptions o;
        o.program = dir_ + "/bridge_probe";
        o.out = dir_ + "/out";
        o.env = {{"VLTX_EMULATOR", emulator_}, {"VLTX_GUEST_PATH", dir_ + "/nothing:" + dir_ + "/guest"}};
        ASSERT_TRUE(bridge_.start({"bridge_probe"}, o));
        ASSERT_TRUE(wait_for([&] { return output().find('\n') != std::string::npos; }, 30));
        guest_ = atoi(output().c_str() + 4);
        ASSERT_GT(guest_, 0);
        ASSERT_NE(guest_, bridge_.pid());
    }
    std::string output() { return readFile(dir_ + "/out"); }
    bool saw(const std::string &line)
    {
        return wait_for([&] { return output().find(line + "\n") != std::string::npos; }, 30);
    }

    std::string dir_, emulator_;
    Process bridge_;
    pid_t guest_ = -1;
};

TEST_F(GuestBridge, RealTimeSignalsReachTheGuestRenumberedWithTheirValue)
{
    start();
    // qemu delivers the host's s + (32 - SIGRTMIN) to its guest: the bridge
    // queues the host number that arrives as the guest's 40, 41 and 34.
    const int base = SIGRTMIN - 32;
    union sigval v;
    v.sival_int = 8;
    ASSERT_EQ(sigqueue(bridge_.pid(), 40, v), 0);
    EXPECT_TRUE(saw("signal " + std::to_string(40 + base) + " -1 8")) << output();
    v.sival_int = 2;
    ASSERT_EQ(sigqueue(bridge_.pid(), 41, v), 0);
    EXPECT_TRUE(saw("signal " + std::to_string(41 + base) + " -1 2")) << output();
    // A plain kill stays a plain kill (the producers refuse those).
    ASSERT_EQ(kill(bridge_.pid(), SIGRTMIN), 0);
    EXPECT_TRUE(saw("signal " + std::to_string(SIGRTMIN + base) + " 0 0")) << output();
}

TEST_F(GuestBridge, TermPassesAndTheBridgeEndsWithTheGuestsStatus)
{
    start();
    EXPECT_EQ(bridge_.stop(SIGTERM, 30), 7);
    EXPECT_TRUE(ended(guest_));
}

TEST_F(GuestBridge, AKilledBridgeTakesItsGuest)
{
    start();
    ASSERT_EQ(kill(bridge_.pid(), SIGKILL), 0);
    EXPECT_TRUE(bridge_.wait(30));
    EXPECT_TRUE(wait_for([&] { return ended(guest_); }, 30)) << "guest " << guest_ << " still runs";
}

TEST_F(GuestBridge, NoGuestProgramIsAClearError)
{
    RunResult r = run(
        {dir_ + "/bridge_probe"}, 30,
        SpawnOptions{
            "", "", -1, "", "", false, {{"VLTX_EMULATOR", emulator_}, {"VLTX_GUEST_PATH", dir_ + "/nothing"}}, {}});
    EXPECT_EQ(r.status, 127);
    EXPECT_NE(r.out.find("no guest program"), std::string::npos) << r.out;
}

}  // namespace
