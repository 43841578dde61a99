// The maker's utility routines as their callers rely on them.
#include "maker_util.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the utility routines against real files, processes and network interfaces. The routines
// place camera paths under the directory named by CAM_ROOT, so the tests put root() in front of
// the same path to prepare or inspect a file. The variable must therefore be set, with tmp and
// var/run present below it. The process test forks its own children and has to kill and reap them
// itself.
std::string root() { return getenv("CAM_ROOT"); }

using testsupport::readFile;

// The journal is switched on only around the three writes. Its expected text shows that the path
// is recorded as the caller gave it, without the root, and that the newline inside "1 2 3\n" is
// kept, hence the blank line after it.
TEST(MakerUtil, ProcFilesWriteReadAndJournal)
{
    mkdir((root() + "/proc").c_str(), 0755);
    mkdir((root() + "/proc/fcap").c_str(), 0755);
    setenv("MAKERUTIL_JOURNAL", "/tmp/writes.journal", 1);
    EXPECT_EQ(generic_procfile_write("/proc/fcap/brightness", -12), 0);
    EXPECT_EQ(generic_procfile_write_string("/proc/fcap/gamma", "1 2 3\n"), 0);
    EXPECT_EQ(generic_procfile_write("/proc/fcap/brightness", 40), 0);
    unsetenv("MAKERUTIL_JOURNAL");
    // The camera path landed under the root, and the journal keeps the order of writes.
    EXPECT_EQ(readFile(root() + "/proc/fcap/brightness"), "40");
    EXPECT_EQ(readFile(root() + "/tmp/writes.journal"),
              "/proc/fcap/brightness\t-12\n/proc/fcap/gamma\t1 2 3\n\n/proc/fcap/brightness\t40\n");

    char buf[16];
    EXPECT_EQ(generic_procfile_read("/proc/fcap/gamma", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "1 2 3\n");
    EXPECT_EQ(generic_procfile_get("/proc/fcap/gamma", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "1 2 3");
    EXPECT_EQ(generic_procfile_read("/proc/fcap/absent", buf, sizeof buf), -1);
    EXPECT_EQ(generic_procfile_write("/no/such/dir/file", 1), -1);

    // Content that does not fit is refused, not cut.
    ASSERT_EQ(generic_procfile_write_string("/tmp/boot_resolution.txt", "1280x800,640x400,320x192"), 0);
    // Room for 7 characters against a text of 24: the reader fills the buffer, finds a further
    // byte and clears what it had read, so the caller gets "" and not "1280x80".
    char small[8];
    EXPECT_EQ(generic_procfile_get("/tmp/boot_resolution.txt", small, sizeof small), -1);
    EXPECT_STREQ(small, "");
    // 24 characters plus the terminator, the smallest buffer that succeeds.
    char exact[25];
    EXPECT_EQ(generic_procfile_get("/tmp/boot_resolution.txt", exact, sizeof exact), 0);
    EXPECT_STREQ(exact, "1280x800,640x400,320x192");
}

TEST(MakerUtil, PidFilesAndExistence)
{
    // Both an empty file and one without a number give 0, the same answer as for a file that is
    // absent, so callers cannot tell these cases apart.
    const struct {
        const char *content;
        int pid;
    } cases[] = {{"1234", 1234}, {"77\n", 77}, {"", 0}, {"none", 0}};
    for (const auto &c : cases) {
        std::ofstream(root() + "/var/run/test.pid") << c.content;
        EXPECT_EQ(read_pid_from_file("/var/run/test.pid"), c.pid) << c.content;
    }
    EXPECT_EQ(CS_ISFileExisted("/var/run/test.pid"), 1);
    EXPECT_EQ(read_pid_from_file("/var/run/absent.pid"), 0);
    EXPECT_EQ(CS_ISFileExisted("/var/run/absent.pid"), 0);
    EXPECT_EQ(CS_ISFileExisted("/etc/config/BOX"), 0);
}

TEST(MakerUtil, CopyFileIsWholeOrNothing)
{
    // Larger than the 65536-byte copy buffer, so the loop has to run at least four times (three
    // full blocks make 196608 bytes, leaving 3392). The NUL byte shows that lengths, not string
    // ends, decide how much is copied.
    std::string data(200000, 'x');
    data[1234] = '\0';
    std::ofstream(root() + "/tmp/snapshot.jpg", std::ios::binary) << data;
    EXPECT_EQ(copyFile("/tmp/snapshot.jpg", "/tmp/copy.jpg"), 0);
    EXPECT_EQ(readFile(root() + "/tmp/copy.jpg"), data);
    EXPECT_EQ(copyFile("/tmp/absent.jpg", "/tmp/copy2.jpg"), -1);
    EXPECT_EQ(CS_ISFileExisted("/tmp/copy2.jpg"), 0);
    // The source is readable here, but the side file cannot be created because the directory does
    // not exist.
    EXPECT_EQ(copyFile("/tmp/snapshot.jpg", "/no/such/dir/copy.jpg"), -1);
}

TEST(MakerUtil, CommandFirstLine)
{
    char buf[32];
    EXPECT_EQ(generic_get_string2("printf 'BL_Basic=1,2\\nsecond\\n'", buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "BL_Basic=1,2");
    EXPECT_EQ(generic_get_string2("true", buf, sizeof buf), -1);
    EXPECT_STREQ(buf, "");
    // The 11-character line does not fit in 4 bytes, and the call reports failure instead of
    // returning "too".
    char tiny[4];
    EXPECT_EQ(generic_get_string2("echo toolongline", tiny, sizeof tiny), -1);
}

// A child that renames itself and ignores SIGTERM, as a stubborn service would.
// Returns once the child runs under its new name.
pid_t startNamed(const char *name, bool ignoreTerm)
{
    // The child writes one byte after it has set its name and signal handling, and the parent's
    // read blocks until then. Without this, a lookup could run before the new name is in place, or
    // SIGTERM could arrive before it is ignored.
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_NAME, name);
        if (ignoreTerm)
            signal(SIGTERM, SIG_IGN);
        if (write(ready[1], "r", 1) != 1)
            _exit(1);
        for (;;)
            pause();
    }
    char c;
    // The parent gives up its own write end first; otherwise a child that died early would leave
    // the read waiting forever instead of returning 0.
    close(ready[1]);
    if (read(ready[0], &c, 1) != 1)
        pid = -1;
    close(ready[0]);
    return pid;
}

TEST(MakerUtil, FindAndStopProcessesByName)
{
    EXPECT_EQ(FINDPROCID("autoIris"), 0);
    pid_t polite = startNamed("autoIris", false);
    pid_t stubborn = startNamed("autoIris", true);
    pid_t other = startNamed("LightSenCtl", false);
    ASSERT_GT(polite, 0);
    ASSERT_GT(stubborn, 0);
    ASSERT_GT(other, 0);
    // Either id is accepted, as the lookup returns the lower one and the order in which the kernel
    // hands out ids is not assumed.
    int found = FINDPROCID("autoIris");
    EXPECT_TRUE(found == polite || found == stubborn) << found;
    EXPECT_EQ(FINDPROCID("LightSenCtl"), other);
    EXPECT_EQ(FINDPROCID("autoIri"), 0);  // whole names only

    // Takes about two seconds, since the stubborn child outlives the whole SIGTERM wait and goes
    // only with SIGKILL. Both children stay zombies until the waitpid calls below, and are still
    // counted as gone.
    EXPECT_EQ(stop_service("autoIris"), 0);
    EXPECT_EQ(FINDPROCID("autoIris"), 0);
    EXPECT_EQ(FINDPROCID("LightSenCtl"), other);  // others keep running
    int status;
    // The status shows which signal ended each child, proving that SIGKILL was kept for the one
    // that ignored SIGTERM.
    waitpid(polite, &status, 0);
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    waitpid(stubborn, &status, 0);
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    kill(other, SIGKILL);
    waitpid(other, &status, 0);
    EXPECT_EQ(stop_service("autoIris"), 0);  // nothing to stop
}

TEST(MakerUtil, ClockAndNetwork)
{
    struct timeval tv;
    struct timespec mono;
    ASSERT_EQ(sysGettimeofday(&tv), 0);
    // Read after the routine, so on the same clock it can only be equal or later; the one-second
    // allowance covers a second boundary passing between the two reads.
    clock_gettime(CLOCK_MONOTONIC, &mono);
    EXPECT_LE(tv.tv_sec, mono.tv_sec);
    EXPECT_GE(tv.tv_sec + 1, mono.tv_sec);  // the monotonic clock, not the wall clock
    EXPECT_LT(tv.tv_usec, 1000000);

    char ip[16];
    EXPECT_EQ(ifc_get_ip("lo", ip, sizeof ip), 0);
    EXPECT_STREQ(ip, "127.0.0.1");
    // The buffer still holds the loopback address from the call before, so the empty string
    // checked next proves that a failed lookup clears it.
    EXPECT_EQ(ifc_get_ip("nosuchif0", ip, sizeof ip), -1);
    EXPECT_STREQ(ip, "");
    EXPECT_EQ(getwirelessEssid(), 0);
}

}  // namespace
