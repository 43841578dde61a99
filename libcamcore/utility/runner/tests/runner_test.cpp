// The command runner: argument vectors kept whole, redirections, the secret
// on descriptor 3, nothing else inherited, background children reaped and
// children past their limit ended.
#include "cmd_runner.h"
#include "utility_support.h"

#include <fcntl.h>
#include <sys/wait.h>

using namespace utiltest;

namespace {

class Runner : public ::testing::Test {
protected:
    void SetUp() override
    {
        useStandins();
        clearJournal();
    }
};

TEST_F(Runner, ArgumentsArriveWholeAndEmptyOnesStay)
{
    std::vector<std::string> argv = {"log", "", "two words", "\"quoted\"", "a;b|c", "$HOME", "*", ""};
    int status = cmd_run_argv(argv);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    auto calls = journal();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].argv, argv);
}

TEST_F(Runner, WaitStatusIsTheToolsLikeSystem)
{
    setenv("STANDIN_EXIT_LOG", "3", 1);
    int status = cmd_run_argv({"log"});
    unsetenv("STANDIN_EXIT_LOG");
    EXPECT_EQ(status, 768);
}

TEST_F(Runner, StandardInputFromTheFileAndOutputToNull)
{
    std::string body("line one\nline two\0binary", 24);
    writeFile("/tmp/body.txt", body);
    setenv("STANDIN_STDIN_EMAIL", "1", 1);
    setenv("STANDIN_STDOUT_EMAIL", "must not show", 1);
    ToolCommand cmd;
    cmd.argv = {"email"};
    cmd.stdinFile = "/tmp/body.txt";
    cmd.stdoutNull = true;
    testing::internal::CaptureStdout();
    cmd_run(cmd);
    std::string out = testing::internal::GetCapturedStdout();
    unsetenv("STANDIN_STDIN_EMAIL");
    unsetenv("STANDIN_STDOUT_EMAIL");
    auto calls = journal();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].stdinData, body);
    EXPECT_EQ(out, "");
}

TEST_F(Runner, MissingInputFileOrProgramRunsNothing)
{
    ToolCommand cmd;
    cmd.argv = {"email"};
    cmd.stdinFile = "/tmp/no-such-body";
    EXPECT_EQ(cmd_run(cmd), -1);
    // A missing program: -1 where the spawn reports it (the camera), the
    // shell's 127 where an emulator can only let the child exit.
    int r = cmd_run_argv({"no-such-program-here"});
    EXPECT_TRUE(r == -1 || (WIFEXITED(r) && WEXITSTATUS(r) == 127)) << r;
    EXPECT_TRUE(journal().empty());
}

// A shell that writes its pid to `pidFile` (whole, by a rename), then runs `rest`.
std::vector<std::string> shellWithPid(const std::string &pidFile, const std::string &rest,
                                      const std::vector<std::string> &more = {})
{
    std::vector<std::string> argv = {"/bin/sh", "-c", "echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; " + rest, "sh",
                                     pidFile};
    argv.insert(argv.end(), more.begin(), more.end());
    return argv;
}

int waitPidFile(const std::string &pidFile)
{
    if (!testsupport::wait_for([&] { return !readFile(pidFile).empty(); }, 30))
        return -1;
    return atoi(readFile(pidFile).c_str());
}

std::vector<std::string> fdList(int pid)
{
    std::vector<std::string> fds;
    std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    for (int fd = 0; fd < 1024; fd++) {
        struct stat st;
        if (lstat((dir + "/" + std::to_string(fd)).c_str(), &st) == 0)
            fds.push_back(std::to_string(fd));
    }
    return fds;
}

// The child holds 0, 1, 2 and (with a secret) 3, whatever the caller holds
// open without close-on-exec; the secret is on 3 and not in its argument
// vector or environment.
TEST_F(Runner, OnlyTheGivenDescriptorsAndTheSecretOnThree)
{
    int leaked = open("/dev/null", O_RDONLY);  // deliberately inheritable
    ASSERT_GE(leaked, 0);
    for (bool secret : {false, true}) {
        SCOPED_TRACE(secret ? "with secret" : "without secret");
        std::string pidFile = camPath("/tmp/fds.pid");
        unlink(pidFile.c_str());
        ToolCommand cmd;
        cmd.argv = shellWithPid(pidFile, "exec sleep 600");
        cmd.hasSecret = secret;
        cmd.secret = "pa ss\"wd";
        cmd.env = {"EXTRA_NAME=value"};
        cmd.background = true;
        ASSERT_EQ(cmd_run(cmd), 0);
        int pid = waitPidFile(pidFile);
        ASSERT_GT(pid, 0);
        std::string proc = "/proc/" + std::to_string(pid);
        // The shell has exec'd sleep once its command line says so.
        ASSERT_TRUE(testsupport::wait_for([&] { return readFile(proc + "/cmdline").rfind("sleep", 0) == 0; }, 30));
        std::vector<std::string> expected = {"0", "1", "2"};
        if (secret)
            expected.push_back("3");
        // cmdline changes before exec closes the shell's close-on-exec
        // descriptors: wait for the list to settle (a leak never does).
        EXPECT_TRUE(testsupport::wait_for([&] { return fdList(pid) == expected; }, 10))
            << testing::PrintToString(fdList(pid));
        std::string environ_ = readFile(proc + "/environ");
        EXPECT_NE(environ_.find("EXTRA_NAME=value"), std::string::npos);
        EXPECT_EQ(environ_.find("pa ss"), std::string::npos);
        EXPECT_EQ(readFile(proc + "/cmdline").find("pa ss"), std::string::npos);
        if (secret) {
            EXPECT_EQ(readFile(proc + "/fd/3"), "pa ss\"wd");
        }
    }
    close(leaked);
}

bool processGone(int pid)
{
    // A zombie still has /proc/<pid>; a reaped child has none.
    struct stat st;
    return stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0;
}

TEST_F(Runner, BackgroundStartReturnsAtOnceAndTheChildIsReaped)
{
    std::string pidFile = camPath("/tmp/bg.pid");
    std::string gate = camPath("/tmp/bg.go");
    ToolCommand cmd;
    cmd.argv = shellWithPid(pidFile, "while [ ! -e \"$2\" ]; do sleep 0.01; done", {gate});
    cmd.background = true;
    ASSERT_EQ(cmd_run(cmd), 0);
    int pid = waitPidFile(pidFile);
    ASSERT_GT(pid, 0);
    EXPECT_FALSE(processGone(pid)) << "the start waited for the child";
    writeFile("/tmp/bg.go", "");
    EXPECT_TRUE(testsupport::wait_for([&] { return processGone(pid); }, 30)) << "child left as a zombie";
}

// Not running: gone, or a zombie no one reaps (an orphan of this test,
// which is the first process of its namespace).
bool notRunning(int pid)
{
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close == std::string::npos || stat.compare(close + 1, 3, " Z ") == 0;
}

// The limit ends the tool and what the tool started: its process group.
TEST_F(Runner, ToolPastItsLimitIsEndedWithWhatItStarted)
{
    for (bool background : {false, true}) {
        SCOPED_TRACE(background ? "background" : "foreground");
        std::string pidFile = camPath("/tmp/slow.pid");
        unlink(pidFile.c_str());
        ToolCommand cmd;
        // The tool starts a child of its own and waits for it; the limit
        // leaves it time to say which process that is.
        cmd.argv = {"/bin/sh", "-c", "sleep 600 & echo $! > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; wait", "sh", pidFile};
        cmd.limitMs = 3000;
        cmd.background = background;
        int status = cmd_run(cmd);
        if (!background) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        }
        int pid = waitPidFile(pidFile);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(testsupport::wait_for([&] { return notRunning(pid); }, 30))
            << "the tool's own child outlived the limit";
    }
}

}  // namespace
