// The analytics engine's start and the rule flags over the real repository
// and NVRAM store, with the engines' stand-ins first on the PATH (run
// isolated: the keys and the store are the camera's).
#include "standin_journal.h"

#include "settings/accessors.h"
#include "venc_vision.h"

#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// Upper bound for each polling loop below. The loops look again every 10 ms and end as soon as
// their condition holds, so the full wait is spent only when something fails.
const auto kPatience = std::chrono::seconds(30);

class VisionEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes gtest skip the test body, so a run that is not isolated never
        // starts an engine or writes a rule.
        ASSERT_NE(getenv("CAM_ROOT"), nullptr) << "must run isolated";
        static std::string path = std::string(STANDIN_BIN) + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
        setenv("PATH", path.c_str(), 1);
    }
    void TearDown() override
    {
        for (pid_t pid : engines_)
            stop(pid);
    }
    // The engines' calls, once `count` of them are recorded.
    std::vector<StandinCall> calls(size_t count)
    {
        // The journal is read whole each time, so `count` is the total so far, not the number of
        // new calls. At the deadline the last reading is returned even if it is too short, which
        // is why callers assert the size before indexing.
        std::vector<StandinCall> c;
        for (const auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
            c = standin_read_journal(standin_journal_path());
            if (c.size() >= count)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return c;
    }
    static bool waitFor(int key, bool present)
    {
        for (const auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
            // Size 0 without IPC_CREAT looks a segment up and never creates one. Comparing the
            // result with `present` lets the same loop wait for a record to appear or to vanish.
            if ((shmget(key, 0, 0) >= 0) == present)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // Stops an engine the library started; it is reaped when this test is
    // the namespace's first process, which inherits the detached engines.
    void stop(pid_t pid)
    {
        kill(pid, SIGTERM);
        for (const auto deadline = Clock::now() + kPatience; Clock::now() < deadline;) {
            // An exited child stays a zombie and still answers kill(pid, 0), so it has to be
            // reaped by waitpid. For a process that is not our child waitpid fails, and the
            // failing kill shows that it is gone.
            if (waitpid(pid, nullptr, WNOHANG) == pid || kill(pid, 0) < 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        engines_.erase(std::remove(engines_.begin(), engines_.end(), pid), engines_.end());
    }
    static void mode(int m, int icExist, int enabled)
    {
        // Stores the mode through the settings library, from where VisionIVAInit picks it up. The
        // assertion leaves just this helper, so a failed write marks the test as failed but does
        // not stop it.
        VisionMode v = {m, icExist, enabled};
        ASSERT_EQ(rl_setVisionMode(&v), 0);
    }
    // Engines still to be stopped. A test adds the pid as soon as the journal shows it, before the
    // next assertion that could end the test.
    std::vector<pid_t> engines_;
};

TEST_F(VisionEngine, StartsTheModesEngineOnceWithItsArguments)
{
    VisionInform vi;
    memset(&vi, 0, sizeof vi);
    // Emptied so that the check below proves that the call without a board composed no command.
    cmd[0] = '\0';
    mode(0, 0, 1);  // no engine board: nothing starts
    EXPECT_EQ(VisionIVAInit(1, 1280, 720, &vi), 0);
    EXPECT_EQ(vi.ICExist, 0);
    EXPECT_STREQ(cmd, "");

    mode(0, 1, 1);
    EXPECT_EQ(VisionIVAInit(1, 1280, 720, &vi), 0);
    EXPECT_EQ(vi.Mode, 0);
    EXPECT_EQ(vi.VisionEnabled, 1);
    EXPECT_STREQ(cmd, "motiondetect -c 0 -i 0 1280x720 &");
    std::vector<StandinCall> c = calls(1);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].argv, (std::vector<std::string>{"motiondetect", "-c", "0", "-i", "0", "1280x720"}));
    engines_.push_back(c[0].pid);
    // The next init can recognise the running engine only by its record, so the record must exist
    // before that call is made.
    ASSERT_TRUE(waitFor(VISION_KEY_MD, true));

    // The engine of the first start holds its records: no second one.
    EXPECT_EQ(VisionIVAInit(1, 1280, 720, &vi), 0);
    stop(c[0].pid);
    ASSERT_TRUE(waitFor(VISION_KEY_MD, false));

    mode(1, 1, 1);
    EXPECT_EQ(VisionIVAInit(2, 640, 480, &vi), 0);
    EXPECT_STREQ(cmd, "counter -c 0 -i 1 640x480 &");
    c = calls(2);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c[1].argv, (std::vector<std::string>{"counter", "-c", "0", "-i", "1", "640x480"}));
    engines_.push_back(c[1].pid);
    ASSERT_TRUE(waitFor(VISION_KEY_PC, true));
    // Two entries in total, one per mode: the repeated init in mode 0 added none.
    EXPECT_EQ(standin_read_journal(standin_journal_path()).size(), 2u);
}

EventRuleSetting rule(int enabled, const char *name, const char *actions, const char *token)
{
    EventRuleSetting r;
    // Zeroed first so that fields not set here have a defined value when the rule is stored.
    memset(&r, 0, sizeof r);
    r.enabled = enabled;
    snprintf(r.token, sizeof r.token, "%s", token);
    snprintf(r.eventName, sizeof r.eventName, "%s", name);
    snprintf(r.actions, sizeof r.actions, "%s", actions);
    return r;
}

TEST_F(VisionEngine, RuleFlagsFromTheEventPolicy)
{
    struct Flags {
        int md, fz, pc, snapMDPC, snapFZ, saveMDPC, saveFZ;
        // Comparing bytes is valid because the struct holds nothing but ints and so has no
        // padding.
        bool operator==(const Flags &o) const { return memcmp(this, &o, sizeof o) == 0; }
    };
    auto flags = [](const VisionInform &v) {
        return Flags{v.ruleMD, v.ruleFZ, v.rulePC, v.snapshotMDPC, v.snapshotFZ, v.saveMDPC, v.saveFZ};
    };
    // Expected flags are in the order of Flags. "rule IVAFZ 2" with "MAIL,SAVESTREAM" gives fz and
    // saveFZ: the name is found inside a longer text and the action inside a list. Motion and
    // counting rules share the MDPC pair, while IVAFZ has its own.
    const struct {
        int enabled;
        const char *name, *actions;
        Flags expected;
    } cases[] = {
        {1, "IVAPC", "SNAPSHOT", {0, 0, 1, 1, 0, 0, 0}},
        {1, "rule IVAFZ 2", "MAIL,SAVESTREAM", {0, 1, 0, 0, 0, 0, 1}},
        {1, "IVAFZ", "SNAPSHOT", {0, 1, 0, 0, 1, 0, 0}},
        {1, "IVAMD", "SAVESTREAM,SNAPSHOT", {1, 0, 0, 1, 0, 1, 0}},
        {1, "IVAMD IVAFZ", "SNAPSHOT", {1, 0, 0, 1, 0, 0, 0}},  // the first name found decides
        {2, "IVAMD", "SNAPSHOT", {0, 0, 0, 0, 0, 0, 0}},        // enabled must be exactly 1
        {1, "DI", "SNAPSHOT,SAVESTREAM", {0, 0, 0, 0, 0, 0, 0}},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case adds its rule under a new token and removes it again, so the flags seen come
        // from one case at a time.
        EventRuleSetting r = rule(c.enabled, c.name, c.actions, ("r" + std::to_string(n++)).c_str());
        ASSERT_EQ(rl_addEventRuleSetting(&r), 0);
        VisionInform vi;
        memset(&vi, 0, sizeof vi);
        EXPECT_EQ(UpdateVisionInform(&vi), 0);
        EXPECT_TRUE(flags(vi) == c.expected);
        ASSERT_EQ(rl_removeEventRuleSetting(&r), 0);
    }

    // Flags are only ever set: a rule switched off leaves them to the caller.
    EventRuleSetting r = rule(1, "IVAPC", "SNAPSHOT", "kept");
    ASSERT_EQ(rl_addEventRuleSetting(&r), 0);
    VisionInform vi;
    memset(&vi, 0, sizeof vi);
    EXPECT_EQ(UpdateVisionInform(&vi), 0);
    r.enabled = 0;
    ASSERT_EQ(rl_updateEventRuleSetting(&r), 0);
    EXPECT_EQ(UpdateVisionInform(&vi), 0);
    EXPECT_EQ(vi.rulePC, 1);
    EXPECT_EQ(vi.snapshotMDPC, 1);

    // The init sets the flags too; a mode without an engine starts none.
    const size_t started = standin_read_journal(standin_journal_path()).size();
    mode(5, 1, 1);
    // Cleared so that rulePC can only come from the init call, not from the updates above.
    memset(&vi, 0, sizeof vi);
    r.enabled = 1;
    ASSERT_EQ(rl_updateEventRuleSetting(&r), 0);
    EXPECT_EQ(VisionIVAInit(1, 640, 480, &vi), 0);
    EXPECT_EQ(vi.Mode, 5);
    EXPECT_EQ(vi.rulePC, 1);
    EXPECT_EQ(standin_read_journal(standin_journal_path()).size(), started);
}

}  // namespace
