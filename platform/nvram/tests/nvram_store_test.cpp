// The NVRAM store as the camera's processes use it: shared between processes,
// safe under concurrent writers, and crash-safe on commit.
#include "nvram.h"
#include "nvram_admin.h"
#include "nvram_format.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// The store's swap of its files goes through this definition, which takes
// the place of the C library's: a test can make the system refuse it.
int refuseRenameat2 = 0;  // the errno to fail with, or 0

extern "C" int renameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, unsigned int flags)
{
    if (refuseRenameat2 != 0) {
        errno = refuseRenameat2;
        return -1;
    }
    return static_cast<int>(syscall(SYS_renameat2, olddirfd, oldpath, newdirfd, newpath, flags));
}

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

    // Runs fn in a child process and returns its exit status.
    template <typename Fn>
    static int inChild(Fn fn)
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

    // Every line of a store file is the header or a well-formed record with a
    // valid key; returns the first bad line (empty when all are good) and
    // fills `values` with what the file holds.
    static std::string badLine(const std::string &text, std::map<std::string, std::string> &values)
    {
        size_t pos = 0;
        while (pos < text.size()) {
            size_t nl = text.find('\n', pos);
            if (nl == std::string::npos)
                return "unterminated: " + text.substr(pos);
            std::string line = text.substr(pos, nl - pos);
            pos = nl + 1;
            if (line == kNvramHeader)
                continue;
            NvramRecord rec;
            std::string why;
            if (!nvram_parse_line(line.data(), line.size(), rec) || !nvram_valid_key(rec.key, why) ||
                !nvram_valid_value(rec.value, why))
                return line;
            if (rec.isSet)
                values[rec.key] = rec.value;
            else
                values.erase(rec.key);
        }
        return std::string();
    }

    // Waits for a child and returns its exit code (128 + signal when killed).
    static int reap(pid_t pid)
    {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::string saved_, root_;
};

// Writer w sets writerKeys keys "Fork.w<w>.<i>", overwriting its hot keys
// meanwhile so that the log is compacted under the writers' feet.
int forkedWriter(int w, int keys)
{
    char key[64], value[64];
    for (int i = 0; i < keys; i++) {
        snprintf(key, sizeof key, "Fork.w%d.%d", w, i);
        snprintf(value, sizeof value, "%d", w * 100000 + i);
        if (nvram_set(key, value) != 0)
            return 1;
        snprintf(key, sizeof key, "Hot.w%d.%d", w, i % 3);
        if (nvram_set(key, value) != 0 || nvram_set("Hot.shared", value) != 0)
            return 1;
    }
    return 0;
}

// Forks writer w; the child exits with forkedWriter's result.
pid_t startWriter(int w, int keys)
{
    pid_t pid = fork();
    if (pid == 0)
        _exit(forkedWriter(w, keys));
    EXPECT_GT(pid, 0);
    return pid;
}

// How many of writer w's first `keys` keys hold their value in `values`, and
// whether they form an unbroken run from key 0.
std::pair<int, bool> writerKeysIn(const std::map<std::string, std::string> &values, int w, int keys)
{
    int present = 0;
    bool gap = false, run = true;
    for (int i = 0; i < keys; i++) {
        auto it = values.find("Fork.w" + std::to_string(w) + "." + std::to_string(i));
        bool ok = it != values.end() && it->second == std::to_string(w * 100000 + i);
        if (ok) {
            present++;
            run = run && !gap;
        } else {
            gap = true;
        }
    }
    return {present, run};
}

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
        {"EmailSetting.subject", "line one\nline two"},  // newline inside a value
        {"FTPSetting.ShareDIR", "C:\\alarm\\n"},         // backslashes, and a literal "\n"
        {"UserSetSetting.userList.size", ""},            // empty is a value, not a missing key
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

// The store follows the camera root and the trace file however the
// environment changes between two calls: a variable's string replaced, its
// slot moved (unset and set again, an earlier variable removed), the array
// grown by new variables, or a string of the caller's own put in.
TEST_F(NvramStore, FollowsEveryChangeOfTheEnvironment)
{
    const std::string a = root_ + "/a", b = root_ + "/b";
    for (const std::string &dir : {a, b}) {
        mkdir(dir.c_str(), 0755);
        setenv("CAM_ROOT", dir.c_str(), 1);
        ASSERT_EQ(nvram_set("Env.root", dir.c_str()), 0);
    }
    static std::string putB;  // putenv keeps the string itself
    putB = "CAM_ROOT=" + b;
    const struct {
        const char *what;
        void (*toB)(const std::string &b);
    } changes[] = {
        {"setenv", [](const std::string &to) { setenv("CAM_ROOT", to.c_str(), 1); }},
        {"unset and set again",
         [](const std::string &to) {
             unsetenv("CAM_ROOT");
             setenv("CAM_ROOT", to.c_str(), 1);
         }},
        {"an earlier variable removed",
         [](const std::string &to) {
             unsetenv("CAM_ROOT");
             setenv("NVRAM_TEST_ENV_FILLER", "x", 1);
             setenv("CAM_ROOT", to.c_str(), 1);
             unsetenv("NVRAM_TEST_ENV_FILLER");
         }},
        {"new variables",
         [](const std::string &to) {
             for (int i = 0; i < 64; i++)
                 setenv(("NVRAM_TEST_ENV_" + std::to_string(i)).c_str(), "x", 1);
             setenv("CAM_ROOT", to.c_str(), 1);
         }},
        {"putenv", [](const std::string &) { putenv(&putB[0]); }},
    };
    for (const auto &c : changes) {
        setenv("CAM_ROOT", a.c_str(), 1);
        ASSERT_STREQ(nvram_get("Env.root"), a.c_str()) << c.what;
        c.toB(b);
        EXPECT_STREQ(nvram_get("Env.root"), b.c_str()) << c.what;
        setenv("CAM_ROOT", a.c_str(), 1);
        EXPECT_STREQ(nvram_get("Env.root"), a.c_str()) << c.what;
    }
    for (int i = 0; i < 64; i++)
        unsetenv(("NVRAM_TEST_ENV_" + std::to_string(i)).c_str());

    // The trace starts, moves and stops with NVRAM_TRACE.
    auto lines = [](const std::string &path) {
        std::ifstream in(path);
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += line == "get Env.root";
        return n;
    };
    setenv("NVRAM_TRACE", "/tmp/trace1", 1);
    nvram_get("Env.root");
    setenv("NVRAM_TRACE", "/tmp/trace2", 1);
    nvram_get("Env.root");
    nvram_get("Env.root");
    unsetenv("NVRAM_TRACE");
    nvram_get("Env.root");
    EXPECT_EQ(lines(a + "/tmp/trace1"), 1);
    EXPECT_EQ(lines(a + "/tmp/trace2"), 2);
}

TEST_F(NvramStore, RefusesOverlongKeysAndValuesWithoutCutting)
{
    std::string key255(255, 'k'), key256(256, 'k');
    EXPECT_EQ(nvram_set(key255.c_str(), "ok"), 0);
    EXPECT_STREQ(nvram_get(key255.c_str()), "ok");

    EXPECT_EQ(nvram_set(key256.c_str(), "x"), -1);
    EXPECT_EQ(nvram_safe_get(key256.c_str()), nullptr);
    EXPECT_EQ(nvram_safe_get(key255.c_str()) != nullptr, true);  // no cut key overwrote the 255 one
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
    std::string log = testsupport::readFile(file("/tmp/nvram/working.db"));
    size_t lines = std::count(log.begin(), log.end(), '\n');
    EXPECT_LT(lines, static_cast<size_t>(writers * perWriter * 3));
}

// The parent has the store open (its lock and working-file descriptors) when
// it forks: every child must lock and append on descriptors of its own.
TEST_F(NvramStore, WritersForkedFromAnOpenStoreLoseNothing)
{
    ASSERT_EQ(nvram_set("Parent.before", "1"), 0);
    ASSERT_STREQ(nvram_get("Parent.before"), "1");
    const int writers = 4, keys = 300;
    std::vector<pid_t> pids;
    for (int w = 0; w < writers; w++)
        pids.push_back(startWriter(w, keys));
    for (pid_t pid : pids)
        EXPECT_EQ(reap(pid), 0);

    // A reader forked after the writers sees every value, and so does the parent.
    int missing = inChild([&] {
        int lost = 0;
        for (int w = 0; w < writers; w++)
            for (int i = 0; i < keys; i++) {
                std::string k = "Fork.w" + std::to_string(w) + "." + std::to_string(i);
                const char *v = nvram_safe_get(k.c_str());
                lost += !v || std::to_string(w * 100000 + i) != v;
            }
        return lost > 255 ? 255 : lost;
    });
    EXPECT_EQ(missing, 0);
    EXPECT_STREQ(nvram_get("Parent.before"), "1");

    std::map<std::string, std::string> working, committed;
    std::string log = testsupport::readFile(file("/tmp/nvram/working.db"));
    EXPECT_EQ(badLine(log, working), "");
    // Each writer set three keys a round: the log was compacted under them.
    EXPECT_LT(static_cast<size_t>(std::count(log.begin(), log.end(), '\n')), static_cast<size_t>(writers * keys * 3));
    ASSERT_EQ(nvram_commit2(), 0);
    EXPECT_EQ(badLine(testsupport::readFile(file("/data/nvram/nvram.db")), committed), "");
    for (int w = 0; w < writers; w++) {
        EXPECT_EQ(writerKeysIn(working, w, keys).first, keys) << "writer " << w << " in the working copy";
        EXPECT_EQ(writerKeysIn(committed, w, keys).first, keys) << "writer " << w << " in the committed store";
    }
    EXPECT_EQ(committed.count("Parent.before"), 1u);
}

// A writer killed in the middle of its batch loses at most the value it was
// writing; its siblings, forked from the same open store, lose nothing.
TEST_F(NvramStore, WriterKilledMidBatchLosesOnlyItsLastValue)
{
    ASSERT_EQ(nvram_set("Parent.before", "1"), 0);
    const int writers = 3, keys = 300, victimKeys = 1000000;
    pid_t victim = startWriter(writers, victimKeys);
    std::vector<pid_t> pids;
    for (int w = 0; w < writers; w++)
        pids.push_back(startWriter(w, keys));
    // Kill the victim once it is well into its batch.
    std::string mark = "Fork.w" + std::to_string(writers) + ".200";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!nvram_safe_get(mark.c_str()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_NE(nvram_safe_get(mark.c_str()), nullptr) << "the victim never got going";
    kill(victim, SIGKILL);
    EXPECT_EQ(reap(victim), 128 + SIGKILL);
    for (pid_t pid : pids)
        EXPECT_EQ(reap(pid), 0);

    // One more write cuts whatever the victim left half-written.
    ASSERT_EQ(nvram_set("Parent.after", "1"), 0);
    std::map<std::string, std::string> working;
    EXPECT_EQ(badLine(testsupport::readFile(file("/tmp/nvram/working.db")), working), "");
    for (int w = 0; w < writers; w++)
        EXPECT_EQ(writerKeysIn(working, w, keys).first, keys) << "writer " << w;
    // The victim's keys present must be exactly its keys 0..n-1.
    std::string prefix = "Fork.w" + std::to_string(writers) + ".";
    int victimCount = static_cast<int>(std::count_if(working.begin(), working.end(), [&](const auto &kv) {
        return kv.first.compare(0, prefix.size(), prefix) == 0;
    }));
    EXPECT_GT(victimCount, 200);
    EXPECT_EQ(writerKeysIn(working, writers, victimCount), std::make_pair(victimCount, true))
        << "more than the victim's last value is missing";
    EXPECT_EQ(working.count("Parent.before"), 1u);
    ASSERT_EQ(nvram_commit2(), 0);
    std::map<std::string, std::string> committed;
    EXPECT_EQ(badLine(testsupport::readFile(file("/data/nvram/nvram.db")), committed), "");
    EXPECT_EQ(committed, working);
}

// The foreach callback holds nothing of the store: it may read the store, and
// fork a child that writes it.
TEST_F(NvramStore, ForeachCallbackMayUseTheStoreAndFork)
{
    ASSERT_EQ(nvram_set("Each.a", "1"), 0);
    ASSERT_EQ(nvram_set("Each.b", "2"), 0);
    struct Seen {
        int same = 0, children = 0;
    } seen;
    int n = nvram_foreach(
        [](const char *name, const char *value, void *arg) {
            Seen *s = static_cast<Seen *>(arg);
            const char *again = nvram_safe_get(name);
            s->same += again && strcmp(again, value) == 0;
            pid_t pid = fork();
            if (pid == 0)
                _exit(nvram_set((std::string("Copy.") + name).c_str(), value) == 0 ? 0 : 1);
            int status = 0;
            waitpid(pid, &status, 0);
            s->children += WIFEXITED(status) && WEXITSTATUS(status) == 0;
        },
        &seen);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(seen.same, 2);
    EXPECT_EQ(seen.children, 2);
    EXPECT_STREQ(nvram_get("Copy.Each.a"), "1");
    EXPECT_STREQ(nvram_get("Copy.Each.b"), "2");
}

// Commits in turn, growing and shrinking the store and adding keys between
// them: each committed store is exactly the live set, its lines in key
// order, with nothing left over from the longer store before it.
TEST_F(NvramStore, CommitsInTurnKeepEachStoreExact)
{
    std::map<std::string, std::string> expected;
    auto set = [&](const std::string &k, const std::string &v) {
        ASSERT_EQ(nvram_set(k.c_str(), v.c_str()), 0);
        expected[k] = v;
    };
    auto committedIsExact = [&] {
        ASSERT_EQ(nvram_commit2(), 0);
        std::string text = testsupport::readFile(file("/data/nvram/nvram.db"));
        std::map<std::string, std::string> committed;
        EXPECT_EQ(badLine(text, committed), "");
        EXPECT_EQ(committed, expected);
        std::string lines;
        for (const auto &kv : expected)
            lines += nvram_format_set(kv.first, kv.second);
        EXPECT_EQ(text, std::string(kNvramHeader) + "\n" + lines);
    };
    for (int i = 0; i < 60; i++)
        set("Grow.k" + std::to_string(i), std::string(40, 'a' + i % 26));
    committedIsExact();
    for (int i = 60; i < 120; i++)
        set("Grow.k" + std::to_string(i), "line\nbreak " + std::to_string(i));
    committedIsExact();
    for (int i = 5; i < 120; i++) {  // far shorter than either store before
        std::string k = "Grow.k" + std::to_string(i);
        ASSERT_EQ(nvram_unset(k.c_str()), 0);
        expected.erase(k);
    }
    set("Grow.k1", "changed");
    committedIsExact();
    set("Added.first", "1");
    set("Zebra.last", "2");
    committedIsExact();
    committedIsExact();  // nothing changed: the same store again

    // Power cut: what the committed store holds is the set.
    ASSERT_EQ(nvram_revert(), 0);
    EXPECT_EQ(nvram_safe_get("Grow.k7"), nullptr);
    EXPECT_STREQ(nvram_get("Grow.k1"), "changed");
    EXPECT_STREQ(nvram_get("Zebra.last"), "2");
}

// The file aside is kept between commits and rewritten only where it
// differs; whatever it holds (a crash half-way through a commit, another
// writer), the next committed store is exactly the live set.
TEST_F(NvramStore, CommitOverAnyFileAsideIsExact)
{
    const std::string aside = file("/data/nvram/nvram.db.tmp");
    struct Case {
        const char *what;
        void (*spoil)(const std::string &path);
    };
    const Case cases[] = {
        {"missing", [](const std::string &path) { unlink(path.c_str()); }},
        {"longer, garbage at its end",
         [](const std::string &path) { std::ofstream(path, std::ios::app) << std::string(9000, 'x'); }},
        {"one byte changed in a middle page",
         [](const std::string &path) {
             std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(4096 + 17);
             f.put('#');
         }},
        {"cut short", [](const std::string &path) { ASSERT_EQ(truncate(path.c_str(), 5000), 0); }},
        {"the same store", [](const std::string &) {}},
    };
    std::map<std::string, std::string> expected;
    for (int i = 0; i < 400; i++) {  // about ten pages
        std::string k = "Many.k" + std::to_string(1000 + i), v = "value " + std::to_string(i);
        ASSERT_EQ(nvram_set(k.c_str(), v.c_str()), 0);
        expected[k] = v;
    }
    ASSERT_EQ(nvram_commit2(), 0);
    ASSERT_EQ(nvram_commit2(), 0);  // the store before now lies aside
    int round = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil(aside);
        // One value in the middle, of another length: every page after it moves.
        std::string k = "Many.k" + std::to_string(1200 + round), v = std::string(round + 1, 'v');
        ASSERT_EQ(nvram_set(k.c_str(), v.c_str()), 0);
        expected[k] = v;
        ASSERT_EQ(nvram_commit2(), 0);
        std::string lines;
        for (const auto &kv : expected)
            lines += nvram_format_set(kv.first, kv.second);
        EXPECT_EQ(testsupport::readFile(file("/data/nvram/nvram.db")), std::string(kNvramHeader) + "\n" + lines);
        ASSERT_EQ(nvram_revert(), 0);  // a power cut: the committed store is what remains
        EXPECT_STREQ(nvram_get(k.c_str()), v.c_str());
        round++;
    }
}

// A commit after changed values rewrites only their lines of the last
// store's text: whatever the changes (several, out of order, one key twice,
// lines growing and shrinking, made by another process, more than it
// patches), the committed store is exactly the live set.
TEST_F(NvramStore, CommitAfterChangedValuesIsExact)
{
    using Changes = std::vector<std::pair<int, std::string>>;  // key number, value
    struct Round {
        const char *what;
        Changes changes;
        bool inChild;
    };
    Changes many;
    for (int i = 0; i < 100; i++)
        many.push_back({(i * 37) % 300, "many " + std::to_string(i)});
    const Round rounds[] = {
        {"one value, the same length", {{150, "value 999"}}, false},
        {"several, out of order, longer and shorter",
         {{299, "a much longer value than before"}, {0, ""}, {77, "x"}},
         false},
        {"one key twice", {{10, "first"}, {10, "second and last"}}, false},
        {"escaped text", {{200, "line\nbreak\\slash\rreturn"}}, false},
        {"by another process", {{5, "from the child"}, {250, "from the child too"}}, true},
        {"more than are patched", many, false},
        {"after the text was written anew", {{1, "again"}}, false},
    };
    std::map<std::string, std::string> expected;
    auto key = [](int i) { return "Patch.k" + std::to_string(1000 + i); };
    for (int i = 0; i < 300; i++) {
        std::string v = "value " + std::to_string(i);
        ASSERT_EQ(nvram_set(key(i).c_str(), v.c_str()), 0);
        expected[key(i)] = v;
    }
    ASSERT_EQ(nvram_commit2(), 0);
    for (const Round &r : rounds) {
        SCOPED_TRACE(r.what);
        auto apply = [&] {
            for (const auto &c : r.changes)
                if (nvram_set(key(c.first).c_str(), c.second.c_str()) != 0)
                    return std::string("set failed");
            return std::string();
        };
        if (r.inChild)
            ASSERT_EQ(testsupport::inChildCheck(apply), "");
        else
            ASSERT_EQ(apply(), "");
        for (const auto &c : r.changes)
            expected[key(c.first)] = c.second;
        ASSERT_EQ(nvram_commit2(), 0);
        std::string lines;
        for (const auto &kv : expected)
            lines += nvram_format_set(kv.first, kv.second);
        EXPECT_EQ(testsupport::readFile(file("/data/nvram/nvram.db")), std::string(kNvramHeader) + "\n" + lines);
    }
}

// The file aside that a commit swaps out holds the store before it, with the
// values since changed: it is made a copy of the new store, so an old
// password stays nowhere.
TEST_F(NvramStore, CommitLeavesNoEarlierValueAside)
{
    const std::string store = file("/data/nvram/nvram.db"), aside = file("/data/nvram/nvram.db.tmp");
    for (int i = 0; i < 300; i++) {
        std::string k = "Filler.k" + std::to_string(i);
        ASSERT_EQ(nvram_set(k.c_str(), "a value to fill a few pages"), 0);
    }
    const char *passwords[] = {"first-secret", "second-secret-longer", "third"};
    for (const char *password : passwords) {
        SCOPED_TRACE(password);
        ASSERT_EQ(nvram_set("Mail.password", password), 0);
        ASSERT_EQ(nvram_commit2(), 0);
        std::string text = testsupport::readFile(store);
        EXPECT_NE(text.find(std::string("Mail.password=") + password + "\n"), std::string::npos);
        if (password != passwords[0]) {  // the first commit had no store to swap out
            EXPECT_EQ(testsupport::readFile(aside), text);
        }
    }
    std::string left = testsupport::readFile(aside);
    EXPECT_EQ(left.find("first-secret"), std::string::npos);
    EXPECT_EQ(left.find("second-secret"), std::string::npos);
}

// Where the system refuses the swap (a file system without it, an emulator,
// a system-call filter), the commit falls back to the plain rename.
TEST_F(NvramStore, CommitWhereTheSwapIsRefusedRenames)
{
    for (int refused : {EINVAL, ENOSYS, EPERM}) {
        SCOPED_TRACE(strerror(refused));
        ASSERT_EQ(nvram_set("Net.ip", "10.0.0.1"), 0);
        ASSERT_EQ(nvram_commit2(), 0);
        refuseRenameat2 = refused;
        ASSERT_EQ(nvram_set("Net.ip", "192.0.2.1"), 0);
        int rc = nvram_commit2();
        refuseRenameat2 = 0;
        EXPECT_EQ(rc, 0);
        struct stat st;
        EXPECT_NE(stat(file("/data/nvram/nvram.db.tmp").c_str(), &st), 0) << "the file aside took the store's name";
        ASSERT_EQ(nvram_revert(), 0);  // a power cut: the committed store is what remains
        EXPECT_STREQ(nvram_get("Net.ip"), "192.0.2.1");
    }
}

TEST_F(NvramStore, CommitKilledHalfWayLeavesTheOldStore)
{
    ASSERT_EQ(nvram_set("Net.ip", "10.0.0.1"), 0);
    ASSERT_EQ(nvram_set("Net.mask", "255.0.0.0"), 0);
    ASSERT_EQ(nvram_commit2(), 0);
    std::string committedBefore = testsupport::readFile(file("/data/nvram/nvram.db"));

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

    EXPECT_EQ(testsupport::readFile(file("/data/nvram/nvram.db")), committedBefore);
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

// A RAM disk too full for the working copy: nothing partial is left in it,
// gets answer from the committed store and changes fail; once there is room
// the working copy is made and changes land again.
TEST_F(NvramStore, FullRamDiskLeavesNoPartialWorkingCopyAndGetsReadTheCommittedStore)
{
    for (int i = 0; i < 300; i++) {
        std::string k = "Filler.k" + std::to_string(i);
        ASSERT_EQ(nvram_set(k.c_str(), "a value long enough to make the store bigger than a page"), 0);
    }
    ASSERT_EQ(nvram_set("Net.ip", "10.0.0.1"), 0);
    ASSERT_EQ(nvram_commit2(), 0);
    ASSERT_EQ(nvram_set("Net.ip", "192.0.2.9"), 0);  // lost with the RAM disk

    // Two pages: the lock file takes one, the working copy needs four.
    std::string ramDisk = file("/tmp/nvram");
    if (mount("tmpfs", ramDisk.c_str(), "tmpfs", 0, "size=8k") != 0)
        GTEST_SKIP() << "cannot mount a small RAM disk here: " << strerror(errno);
    struct Unmount {
        std::string dir;
        ~Unmount() { umount2(dir.c_str(), MNT_DETACH); }
    } unmount{ramDisk};

    // A fresh process (its store opens the files anew), as at boot.
    std::string failed = testsupport::inChildCheck([] {
        const char *ip = nvram_safe_get("Net.ip");
        if (!ip || strcmp(ip, "10.0.0.1") != 0)
            return std::string("get of Net.ip: ") + (ip ? ip : "(none)");
        if (!nvram_safe_get("Filler.k299"))
            return std::string("the last committed key is missing");
        int n = nvram_foreach([](const char *, const char *, void *) {}, nullptr);
        if (n != 301)
            return "foreach saw " + std::to_string(n) + " keys";
        if (nvram_set("Net.ip", "192.0.2.10") == 0)
            return std::string("a set succeeded without a working copy");
        return std::string();
    });
    EXPECT_EQ(failed, "");
    struct stat st;
    EXPECT_NE(stat(file("/tmp/nvram/working.db.new").c_str(), &st), 0) << "a partial working copy was left";
    EXPECT_NE(stat(file("/tmp/nvram/working.db").c_str(), &st), 0);

    ASSERT_EQ(mount("tmpfs", ramDisk.c_str(), nullptr, MS_REMOUNT, "size=1m"), 0) << strerror(errno);
    failed = testsupport::inChildCheck([] {
        if (nvram_set("Net.ip", "192.0.2.11") != 0)
            return std::string("a set failed with room on the RAM disk");
        const char *ip = nvram_safe_get("Net.ip");
        if (!ip || strcmp(ip, "192.0.2.11") != 0)
            return std::string("get after the set: ") + (ip ? ip : "(none)");
        return nvram_safe_get("Filler.k0") ? std::string() : std::string("the committed keys are gone");
    });
    EXPECT_EQ(failed, "");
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
    std::string log = testsupport::readFile(file("/tmp/nvram/working.db"));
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
    std::ofstream(good)
        << "# factory defaults\nSystem.LowFreeMemThreshold=2048\n\nHTTPSetting.port=80\nKeep.me=default\n";
    std::ofstream(bad) << "X.a=1\nthis line has no equals sign\nX.b=2\n";
    ASSERT_EQ(nvram_set("Keep.me", "user"), 0);

    EXPECT_EQ(nvram_load_file(good.c_str(), 0), 2);
    EXPECT_STREQ(nvram_get("System.LowFreeMemThreshold"), "2048");
    EXPECT_STREQ(nvram_get("Keep.me"), "user");  // defaults never overwrite a set key
    EXPECT_EQ(nvram_load_file(good.c_str(), 1), 3);
    EXPECT_STREQ(nvram_get("Keep.me"), "default");

    EXPECT_EQ(nvram_load_file(bad.c_str(), 1), -1);
    EXPECT_EQ(nvram_safe_get("X.a"), nullptr);
    EXPECT_EQ(nvram_load_file((root_ + "/absent").c_str(), 1), -1);
}

// A NUL byte in a line would make a key that no C string can name: the load
// refuses the line by number and writes nothing, and the checks that set and
// load share refuse the NUL wherever it sits.
TEST_F(NvramStore, LoadRefusesALineWithANulByte)
{
    ASSERT_EQ(nvram_set("Keep.me", "user"), 0);
    std::string before = testsupport::readFile(file("/tmp/nvram/working.db"));
    const struct {
        const char *what;
        std::string text;
    } cases[] = {
        {"in the key", std::string("Ok.a=1\nnul\0tail=value\nOk.b=2\n", 30)},
        {"in the value", std::string("Ok.a=1\nnul=val\0ue\nOk.b=2\n", 26)},
    };
    for (const auto &c : cases) {
        std::string path = root_ + "/nul.txt";
        std::ofstream(path, std::ios::binary) << c.text;
        fflush(stderr);
        int saved = dup(2);
        std::string errPath = root_ + "/stderr.txt";
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        int n = nvram_load_file(path.c_str(), 1);
        fflush(stderr);
        dup2(saved, 2);
        close(saved);
        close(err);
        EXPECT_EQ(n, -1) << c.what;
        EXPECT_NE(testsupport::readFile(errPath).find("nul.txt:2: "), std::string::npos)
            << c.what << ": " << testsupport::readFile(errPath);
        EXPECT_EQ(nvram_safe_get("Ok.a"), nullptr) << c.what;
        EXPECT_EQ(nvram_safe_get("nul"), nullptr) << c.what;
        EXPECT_EQ(testsupport::readFile(file("/tmp/nvram/working.db")), before) << c.what;
    }
    std::string why;
    EXPECT_FALSE(nvram_valid_key(std::string("nul\0tail", 8), why));
    EXPECT_FALSE(nvram_valid_value(std::string("val\0ue", 6), why));
    EXPECT_TRUE(nvram_valid_value(std::string("value"), why));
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

    // A defaults file with a NUL byte: refused, nothing of it stored.
    std::ofstream(root_ + "/nul.txt", std::ios::binary) << std::string("Tool.c=1\nnul\0tail=val\0ue\n", 26);
    EXPECT_EQ(run("load -f " + root_ + "/nul.txt").first, 1);
    EXPECT_EQ(run("get Tool.c").first, 1);
    EXPECT_EQ(run("show"), std::make_pair(0, std::string("Tool.a=from-library\nTool.b=from-tool\n")));
}

}  // namespace
