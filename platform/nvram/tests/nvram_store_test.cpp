// The NVRAM store as the camera's processes use it: shared between processes,
// safe under concurrent writers, and crash-safe on commit.
#include "nvram.h"
#include "nvram_admin.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string base()
{
    const char *root = getenv("CAM_ROOT");
    return root ? root : "/tmp";
}

// Every test gets its own camera root below the isolated one.
class NvramStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = base();
        root_ = saved_ + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        mkdir(root_.c_str(), 0755);
        setenv("CAM_ROOT", root_.c_str(), 1);
    }
    void TearDown() override { setenv("CAM_ROOT", saved_.c_str(), 1); }

    std::string file(const char *camPath) const { return root_ + camPath; }

    static std::string slurp(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }

    // Runs fn in a child process and returns its exit status.
    template <typename Fn> static int inChild(Fn fn)
    {
        pid_t pid = fork();
        if (pid == 0) {
            fflush(stdout);
            _exit(fn());
        }
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string saved_, root_;
};

TEST_F(NvramStore, MissingKeysAndRoundTrip)
{
    EXPECT_EQ(nvram_safe_get("System.LowFreeMemThreshold"), nullptr);
    ASSERT_NE(nvram_get("System.LowFreeMemThreshold"), nullptr);
    EXPECT_STREQ(nvram_get("System.LowFreeMemThreshold"), "");

    const struct {
        const char *key;
        const char *value;
    } cases[] = {
        {"ChannelSetSetting.channelList.channels0.video.format.codecType", "H264"},
        {"EmailSetting.subject", "line one\nline two"},   // newline inside a value
        {"FTPSetting.ShareDIR", "C:\\alarm\\n"},          // backslashes, and a literal "\n"
        {"UserSetSetting.userList.size", ""},             // empty is a value, not a missing key
        {"Odd.Chars", "a=b#c %s \t tab"},
    };
    for (const auto &c : cases)
        ASSERT_EQ(nvram_set(c.key, c.value), 0) << c.key;
    for (const auto &c : cases) {
        ASSERT_NE(nvram_safe_get(c.key), nullptr) << c.key;
        EXPECT_STREQ(nvram_safe_get(c.key), c.value) << c.key;
    }
    // A second process sees the same values.
    EXPECT_EQ(inChild([&] {
                  for (const auto &c : cases) {
                      const char *v = nvram_safe_get(c.key);
                      if (!v || strcmp(v, c.value) != 0)
                          return 1;
                  }
                  return 0;
              }),
              0);
}

TEST_F(NvramStore, RefusesOverlongKeysAndValuesWithoutCutting)
{
    std::string key255(255, 'k'), key256(256, 'k');
    EXPECT_EQ(nvram_set(key255.c_str(), "ok"), 0);
    EXPECT_STREQ(nvram_get(key255.c_str()), "ok");

    EXPECT_EQ(nvram_set(key256.c_str(), "x"), -1);
    EXPECT_EQ(nvram_safe_get(key256.c_str()), nullptr);
    EXPECT_EQ(nvram_safe_get(key255.c_str()) != nullptr, true); // no cut key overwrote the 255 one
    EXPECT_STREQ(nvram_get(key255.c_str()), "ok");

    ASSERT_EQ(nvram_set("Big.value", "before"), 0);
    std::string huge(NVRAM_VALUE_MAX + 1, 'v');
    EXPECT_EQ(nvram_set("Big.value", huge.c_str()), -1);
    EXPECT_STREQ(nvram_get("Big.value"), "before");
    std::string max(NVRAM_VALUE_MAX, 'v');
    EXPECT_EQ(nvram_set("Big.value", max.c_str()), 0);
    EXPECT_EQ(strlen(nvram_get("Big.value")), static_cast<size_t>(NVRAM_VALUE_MAX));

    for (const char *bad : {"", "has space", "has=equals", "new\nline"})
        EXPECT_EQ(nvram_set(bad, "x"), -1) << bad;

    // The injected failure refuses exactly the named key.
    setenv("NVRAM_TEST_FAIL_KEY", "Big.value", 1);
    EXPECT_EQ(nvram_set("Big.value", "after"), -1);
    EXPECT_EQ(nvram_set("Big.other", "after"), 0);
    unsetenv("NVRAM_TEST_FAIL_KEY");
    EXPECT_EQ(strlen(nvram_get("Big.value")), static_cast<size_t>(NVRAM_VALUE_MAX));
}

TEST_F(NvramStore, ConcurrentWritersLoseNothing)
{
    // Several processes write their own keys and overwrite shared ones at once;
    // with this many overwrites the log is compacted several times meanwhile.
    const int writers = 6, perWriter = 600;
    std::vector<pid_t> pids;
    for (int w = 0; w < writers; w++) {
        pid_t pid = fork();
        if (pid == 0) {
            char key[64], value[64];
            for (int i = 0; i < perWriter; i++) {
                snprintf(key, sizeof key, "W%d.key%d", w, i);
                snprintf(value, sizeof value, "%d-%d", w, i);
                if (nvram_set(key, value) != 0)
                    _exit(1);
                snprintf(key, sizeof key, "Shared.slot%d", i % 7);
                if (nvram_set(key, value) != 0 || nvram_set("Hot.key", value) != 0)
                    _exit(1);
                // Read another writer's key meanwhile: never a torn value.
                snprintf(key, sizeof key, "W%d.key%d", (w + 1) % writers, i / 2);
                const char *v = nvram_safe_get(key);
                if (v && !strchr(v, '-'))
                    _exit(2);
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    char key[64], value[64];
    for (int w = 0; w < writers; w++) {
        for (int i = 0; i < perWriter; i++) {
            snprintf(key, sizeof key, "W%d.key%d", w, i);
            snprintf(value, sizeof value, "%d-%d", w, i);
            const char *v = nvram_safe_get(key);
            ASSERT_NE(v, nullptr) << key;
            ASSERT_STREQ(v, value) << key;
        }
    }
    for (int s = 0; s < 7; s++) {
        snprintf(key, sizeof key, "Shared.slot%d", s);
        EXPECT_NE(nvram_safe_get(key), nullptr) << key;
    }
    // The log was compacted while the writers ran: far fewer lines than writes.
    std::string log = slurp(file("/tmp/nvram/working.db"));
    size_t lines = std::count(log.begin(), log.end(), '\n');
    EXPECT_LT(lines, static_cast<size_t>(writers * perWriter * 3));
}

TEST_F(NvramStore, CommitKilledHalfWayLeavesTheOldStore)
{
    ASSERT_EQ(nvram_set("Net.ip", "10.0.0.1"), 0);
    ASSERT_EQ(nvram_set("Net.mask", "255.0.0.0"), 0);
    ASSERT_EQ(nvram_commit2(), 0);
    std::string committedBefore = slurp(file("/data/nvram/nvram.db"));

    for (int i = 0; i < 200; i++) {
        std::string k = "Filler.k" + std::to_string(i);
        ASSERT_EQ(nvram_set(k.c_str(), "some longer value to make the store big"), 0);
    }
    ASSERT_EQ(nvram_set("Net.ip", "192.0.2.7"), 0);

    // The child stops itself half-way through writing the new store; kill it there.
    pid_t pid = fork();
    if (pid == 0) {
        setenv("NVRAM_TEST_STALL_COMMIT", "1", 1);
        _exit(nvram_commit2() == 0 ? 0 : 1);
    }
    int status;
    ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);

    EXPECT_EQ(slurp(file("/data/nvram/nvram.db")), committedBefore);
    struct stat st;
    EXPECT_EQ(stat(file("/data/nvram/nvram.db.tmp").c_str(), &st), 0) << "the half-written store lies aside";

    // Power cut: the working copy is lost, the committed store is what remains.
    ASSERT_EQ(nvram_revert(), 0);
    EXPECT_STREQ(nvram_get("Net.ip"), "10.0.0.1");
    EXPECT_STREQ(nvram_get("Net.mask"), "255.0.0.0");
    EXPECT_EQ(nvram_safe_get("Filler.k0"), nullptr);

    // A later commit completes and survives the next power cut.
    ASSERT_EQ(nvram_set("Net.ip", "192.0.2.8"), 0);
    ASSERT_EQ(nvram_commit2(), 0);
    ASSERT_EQ(nvram_revert(), 0);
    EXPECT_STREQ(nvram_get("Net.ip"), "192.0.2.8");
}

TEST_F(NvramStore, WriterKilledMidRecordLosesOnlyThatRecord)
{
    ASSERT_EQ(nvram_set("A.one", "1"), 0);
    // What a writer killed inside write() leaves: an unterminated line.
    {
        int fd = open(file("/tmp/nvram/working.db").c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(fd, 0);
        const char torn[] = "S A.two=half-writ";
        ASSERT_EQ(write(fd, torn, sizeof torn - 1), static_cast<ssize_t>(sizeof torn - 1));
        close(fd);
    }
    EXPECT_EQ(inChild([] { return nvram_safe_get("A.two") == nullptr ? 0 : 1; }), 0);
    ASSERT_EQ(nvram_set("A.three", "3"), 0);
    EXPECT_EQ(inChild([] {
                  const char *one = nvram_safe_get("A.one"), *three = nvram_safe_get("A.three");
                  return one && three && !strcmp(one, "1") && !strcmp(three, "3") && !nvram_safe_get("A.two") ? 0 : 1;
              }),
              0);
    std::string log = slurp(file("/tmp/nvram/working.db"));
    EXPECT_EQ(log.find("half-writ"), std::string::npos);
}

TEST_F(NvramStore, ValueTextStaysReadableAfterAnotherProcessChangesIt)
{
    ASSERT_EQ(nvram_set("Cam.mode", "day"), 0);
    const char *old = nvram_safe_get("Cam.mode");
    ASSERT_NE(old, nullptr);
    ASSERT_EQ(inChild([] { return nvram_set("Cam.mode", "night"); }), 0);
    EXPECT_STREQ(nvram_safe_get("Cam.mode"), "night");
    EXPECT_STREQ(old, "day");
}

TEST_F(NvramStore, LoadDefaultsIsAllOrNothing)
{
    std::string good = root_ + "/defaults.txt", bad = root_ + "/bad.txt";
    std::ofstream(good) << "# factory defaults\nSystem.LowFreeMemThreshold=2048\n\nHTTPSetting.port=80\nKeep.me=default\n";
    std::ofstream(bad) << "X.a=1\nthis line has no equals sign\nX.b=2\n";
    ASSERT_EQ(nvram_set("Keep.me", "user"), 0);

    EXPECT_EQ(nvram_load_file(good.c_str(), 0), 2);
    EXPECT_STREQ(nvram_get("System.LowFreeMemThreshold"), "2048");
    EXPECT_STREQ(nvram_get("Keep.me"), "user");   // defaults never overwrite a set key
    EXPECT_EQ(nvram_load_file(good.c_str(), 1), 3);
    EXPECT_STREQ(nvram_get("Keep.me"), "default");

    EXPECT_EQ(nvram_load_file(bad.c_str(), 1), -1);
    EXPECT_EQ(nvram_safe_get("X.a"), nullptr);
    EXPECT_EQ(nvram_load_file((root_ + "/absent").c_str(), 1), -1);
}

// The nvram tool works on the same store as the library.
TEST_F(NvramStore, ToolSharesTheStore)
{
    const char *emulator = getenv("VLTX_EMULATOR");
    if (emulator && *emulator)
        GTEST_SKIP() << "child programs need the emulator; covered on the host lane";
    auto run = [](const std::string &args) {
        std::string cmd = std::string(NVRAM_TOOL_PATH) + " " + args + " 2>/dev/null";
        FILE *p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[256];
        while (p && fgets(buf, sizeof buf, p))
            out += buf;
        int status = p ? pclose(p) : -1;
        return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, out);
    };
    ASSERT_EQ(nvram_set("Tool.a", "from-library"), 0);
    EXPECT_EQ(run("get Tool.a"), std::make_pair(0, std::string("from-library\n")));
    EXPECT_EQ(run("get Tool.missing").first, 1);
    EXPECT_EQ(run("set Tool.b=from-tool").first, 0);
    EXPECT_STREQ(nvram_get("Tool.b"), "from-tool");
    EXPECT_EQ(run("show"), std::make_pair(0, std::string("Tool.a=from-library\nTool.b=from-tool\n")));
    EXPECT_EQ(run("commit").first, 0);
    EXPECT_EQ(run("set Tool.b=uncommitted").first, 0);
    EXPECT_EQ(run("revert").first, 0);
    EXPECT_STREQ(nvram_get("Tool.b"), "from-tool");
    EXPECT_EQ(run("bogus").first, 2);
}

} // namespace
