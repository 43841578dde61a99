// Child programs and forked checks for the tests.
#include "test_support.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

extern char **environ;

namespace testsupport {
namespace {

// A signal death maps to 128 plus the signal number, so SIGKILL (9) gives 137, the same value as a
// plain exit with 137.
int endCode(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return -1;
}

// The child's environment: ours, with the options' variables replaced and
// their folders first on PATH.
std::vector<std::string> childEnvironment(const SpawnOptions &o)
{
    std::map<std::string, std::string> set = o.env;
    if (!o.pathFirst.empty()) {
        std::string path;
        for (const std::string &d : o.pathFirst)
            path += d + ":";
        // A PATH given in the options takes the place of ours as the tail: folders /a and /b with
        // PATH=/bin give "/a:/b:/bin".
        auto given = set.find("PATH");
        const char *old = getenv("PATH");
        path += given != set.end() ? given->second : (old ? old : "/usr/bin:/bin");
        set["PATH"] = path;
    }
    std::vector<std::string> out;
    for (char **e = environ; *e; e++) {
        std::string s(*e);
        // Inherited variables that the options replace are left out, so no name appears twice.
        if (!set.count(s.substr(0, s.find('='))))
            out.push_back(s);
    }
    for (const auto &kv : set)
        out.push_back(kv.first + "=" + kv.second);
    return out;
}

// The pointers lead into the strings' own buffers, so the vector passed in must outlive the result
// and stay unchanged.
std::vector<char *> pointers(std::vector<std::string> &strings)
{
    std::vector<char *> p;
    for (std::string &s : strings)
        p.push_back(&s[0]);
    p.push_back(nullptr);
    return p;
}

// In the child after fork: only async-signal-safe calls.
void redirect(const char *path, int to, int flags)
{
    int fd = open(path, flags, 0644);
    if (fd < 0)
        _exit(126);
    // The duplicate does not inherit close-on-exec, so it survives the exec although fd was opened
    // with O_CLOEXEC.
    dup2(fd, to);
    close(fd);
}

}  // namespace

// Kills and reaps a child that is still running, so a test that returns early leaves neither a
// process nor a zombie.
Process::~Process()
{
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

pid_t spawn(const std::vector<std::string> &argvIn, const SpawnOptions &o)
{
    if (argvIn.empty())
        return -1;
    // All strings and pointer arrays are built before the fork, because allocating memory in the
    // child is not async-signal-safe.
    std::vector<std::string> args = argvIn, env = childEnvironment(o);
    std::vector<char *> argv = pointers(args), envp = pointers(env);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (o.append ? O_APPEND : O_TRUNC);
    const bool errToOut = o.err == "&1";
    pid_t pid = fork();
    if (pid == 0) {
        if (!o.in.empty())
            redirect(o.in.c_str(), 0, O_RDONLY);
        // The order matters: a named output file overrides outFd, and stderr is set after stdout
        // so that "&1" copies its final target.
        if (o.outFd >= 0)
            dup2(o.outFd, 1);
        if (!o.out.empty())
            redirect(o.out.c_str(), 1, flags);
        if (errToOut)
            dup2(1, 2);
        else if (!o.err.empty())
            redirect(o.err.c_str(), 2, flags);
        // With a program set, that file is run while argv[0] may say something else. Otherwise
        // execvpe looks argv[0] up on this process's own PATH, not on the one in envp.
        if (!o.program.empty())
            execve(o.program.c_str(), argv.data(), envp.data());
        else
            execvpe(argv[0], argv.data(), envp.data());
        // Reached only if the exec failed, so the caller gets a valid pid and later sees exit code
        // 127.
        _exit(127);
    }
    return pid;
}

// On false the child has not been reaped, and ending it is left to the caller, as inChild() does.
bool reap(pid_t pid, double seconds, int *status)
{
    return wait_for([&] { return waitpid(pid, status, WNOHANG) == pid; }, seconds, 2);
}

bool Process::start(const std::vector<std::string> &argv, const SpawnOptions &o)
{
    ended_ = false;
    status_ = 0;
    pid_ = spawn(argv, o);
    return pid_ > 0;
}

bool Process::running()
{
    if (pid_ <= 0 || ended_)
        return false;
    pid_t r = waitpid(pid_, &status_, WNOHANG);
    // ECHILD means there is no such child left to wait for. Counting it as ended keeps wait() from
    // running to its limit.
    if (r == pid_ || (r < 0 && errno == ECHILD))
        ended_ = true;
    return !ended_;
}

bool Process::wait(double seconds)
{
    return wait_for([this] { return !running(); }, seconds, 2);
}

int Process::exitCode() const { return ended_ ? endCode(status_) : -1; }

// Gives the exit code if the child ends by itself or within the time after sig, and -1 if it had
// to be killed.
int Process::stop(int sig, double seconds)
{
    // An ended child gets no signal, since its pid may already belong to another process.
    if (!running())
        return exitCode();
    kill(pid_, sig);
    if (wait(seconds))
        return exitCode();
    kill(pid_, SIGKILL);
    waitpid(pid_, &status_, 0);
    ended_ = true;
    return -1;
}

// Output goes to a temporary file rather than a pipe, so a child that writes a lot never blocks
// for want of a reader. The caller's out and err options are overridden. On a timeout the status
// keeps its initial value, and out holds what was written so far.
RunResult run(const std::vector<std::string> &argv, double seconds, const SpawnOptions &options)
{
    RunResult r;
    char path[] = "/tmp/vltx-run-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0)
        return r;
    close(fd);
    SpawnOptions o = options;
    o.out = path;
    o.err = "&1";
    Process p;
    if (p.start(argv, o)) {
        if (p.wait(seconds))
            r.status = p.exitCode();
        else
            p.stop(SIGKILL, seconds);
    }
    r.out = readFile(path);
    unlink(path);
    return r;
}

int inChild(const std::function<int()> &body, double seconds)
{
    pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0)
        _exit(body());
    int status = 0;
    if (!reap(pid, seconds, &status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return endCode(status);
}

// Runs the check in a fork and brings its message back through a pipe; an empty result means it
// passed. The parent reads while the child runs, so a message larger than the pipe's buffer still
// gets through.
std::string inChildCheck(const std::function<std::string()> &check, double seconds)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    pid_t pid = fork();
    if (pid < 0)
        return "fork failed";
    if (pid == 0) {
        close(fds[0]);
        std::string err = check();
        if (write(fds[1], err.data(), err.size()) < 0)
            _exit(2);
        _exit(err.empty() ? 0 : 1);
    }
    // While the parent held the write end open, read() would never report the end of the data.
    close(fds[1]);
    std::string out;
    const double end = monoNow() + seconds;
    for (;;) {
        // Recomputed each round, so the limit covers the whole exchange and not each single read.
        int left = int((end - monoNow()) * 1000);
        pollfd p = {fds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        char buf[512];
        ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // This also covers the child killed at the time limit; whatever it had sent follows the
    // prefix.
    if (!WIFEXITED(status))
        return "child died: " + out;
    if (WEXITSTATUS(status) != 0 && out.empty())
        return "child failed";
    return out;
}

std::vector<std::string> emulatorArgv()
{
    std::vector<std::string> words;
    if (const char *emu = getenv("VLTX_EMULATOR")) {
        // Splits at whitespace only, without regard to quotes. An unset variable gives an empty
        // list, and laneArgv() then starts the program directly.
        std::istringstream in(emu);
        for (std::string w; in >> w;)
            words.push_back(w);
    }
    return words;
}

std::vector<std::string> laneArgv(const std::string &program, const std::vector<std::string> &args)
{
    std::vector<std::string> argv = emulatorArgv();
    argv.push_back(program);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

}  // namespace testsupport
