#include "cmd_runner.h"

#include "cam_path.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace {

// Time a child gets to end after SIGTERM before it is killed.
constexpr int kTermGraceMs = 2000;

// The children running under a time limit, each the leader of its own
// process group, until reaped; and whether the process is stopping.  Never
// destroyed: a background child's reaper may outlive main.
struct Children {
    std::mutex mu;
    std::condition_variable reaped;
    std::set<pid_t> running;
    bool stopping = false;
};

Children &children()
{
    static Children *c = new Children;
    return *c;
}

void forget(pid_t pid)
{
    Children &c = children();
    std::lock_guard<std::mutex> lock(c.mu);
    c.running.erase(pid);
    c.reaped.notify_all();
}

long long nowMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

int pidfdOpen(pid_t pid)
{
#ifdef SYS_pidfd_open
    int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0)
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    return fd;
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Waits until the child ends or `deadline` (monotonic ms, 0: none) passes.
// True with *status set when it ended.
bool waitUntil(pid_t pid, int pidfd, long long deadline, int *status)
{
    for (;;) {
        pid_t r = waitpid(pid, status, deadline ? WNOHANG : 0);
        if (r == pid)
            return true;
        if (r < 0 && errno != EINTR) {
            *status = -1;  // reaped elsewhere (SIGCHLD ignored): nothing left to wait for
            return true;
        }
        if (r < 0)
            continue;
        long long left = deadline - nowMs();
        if (left <= 0)
            return false;
        if (pidfd >= 0) {
            struct pollfd p = {pidfd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left > 1000000 ? 1000000 : left));
        } else {
            struct timespec ts = {0, 5 * 1000000L};
            nanosleep(&ts, nullptr);
        }
    }
}

// Waits for the child within its limit, then ends it: SIGTERM, and SIGKILL
// when it is still there after the grace period.
int waitLimited(pid_t pid, int limitMs)
{
    int status = 0;
    if (limitMs <= 0) {
        waitUntil(pid, -1, 0, &status);
        return status;
    }
    int pidfd = pidfdOpen(pid);
    long long deadline = nowMs() + limitMs;
    if (!waitUntil(pid, pidfd, deadline, &status)) {
        fprintf(stderr, "%s: program %d ran past %d ms, ended\n", "camcore", static_cast<int>(pid), limitMs);
        kill(-pid, SIGTERM);
        if (!waitUntil(pid, pidfd, nowMs() + kTermGraceMs, &status)) {
            kill(-pid, SIGKILL);
            waitUntil(pid, -1, 0, &status);
        }
    }
    if (pidfd >= 0)
        close(pidfd);
    forget(pid);
    return status;
}

struct Reap {
    pid_t pid;
    int limitMs;
};

void *reaper(void *arg)
{
    Reap r = *static_cast<Reap *>(arg);
    delete static_cast<Reap *>(arg);
    waitLimited(r.pid, r.limitMs);
    return nullptr;
}

// Descriptors the child gets, opened close-on-exec in the parent.
struct ChildFds {
    int in = -1, out = -1, secret = -1;
    ~ChildFds()
    {
        for (int fd : {in, out, secret})
            if (fd >= 0)
                close(fd);
    }
};

bool openFds(const ToolCommand &cmd, ChildFds &fds)
{
    if (!cmd.stdinFile.empty()) {
        fds.in = open(camPath(cmd.stdinFile).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fds.in < 0) {
            fprintf(stderr, "camcore: cannot open %s: %s\n", cmd.stdinFile.c_str(), strerror(errno));
            return false;
        }
    } else if (cmd.stdinNull) {
        fds.in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fds.in < 0)
            return false;
    }
    if (cmd.stdoutFd >= 0) {
        fds.out = fcntl(cmd.stdoutFd, F_DUPFD_CLOEXEC, 3);
        if (fds.out < 0)
            return false;
    } else if (cmd.stdoutNull) {
        fds.out = open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (fds.out < 0)
            return false;
    }
    if (cmd.hasSecret) {
        int p[2];
        if (pipe2(p, O_CLOEXEC) < 0)
            return false;
        // Secrets are short: the whole text fits the pipe, so writing it
        // before the child starts never blocks.
        bool ok = cmd.secret.size() < 4096 &&
                  write(p[1], cmd.secret.data(), cmd.secret.size()) == static_cast<ssize_t>(cmd.secret.size());
        close(p[1]);
        fds.secret = p[0];
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace

int cmd_run(const ToolCommand &cmd)
{
    if (cmd.argv.empty() || cmd.argv[0].empty())
        return -1;
    ChildFds fds;
    if (!openFds(cmd, fds))
        return -1;

    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // dup2 onto a descriptor clears its close-on-exec flag; every other
    // descriptor of the caller is closed in the child.
    if (fds.in >= 0)
        posix_spawn_file_actions_adddup2(&fa, fds.in, 0);
    if (fds.out >= 0)
        posix_spawn_file_actions_adddup2(&fa, fds.out, 1);
    if (fds.secret >= 0)
        posix_spawn_file_actions_adddup2(&fa, fds.secret, 3);
    posix_spawn_file_actions_addclosefrom_np(&fa, fds.secret >= 0 ? 4 : 3);

    // The caller may block or ignore signals (daemons do); the tool starts
    // with none blocked and the usual dispositions, as from a shell.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int s : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2, SIGCHLD})
        sigaddset(&defaults, s);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (cmd.limitMs > 0) {
        posix_spawnattr_setpgroup(&attr, 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(&attr, flags);

    std::vector<char *> args;
    for (const std::string &a : cmd.argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char *> envp;
    for (char **e = environ; e && *e; e++) {
        bool replaced = false;
        for (const std::string &add : cmd.env) {
            size_t eq = add.find('=');
            if (eq != std::string::npos && strncmp(*e, add.c_str(), eq + 1) == 0)
                replaced = true;
        }
        if (!replaced)
            envp.push_back(*e);
    }
    for (const std::string &add : cmd.env)
        envp.push_back(const_cast<char *>(add.c_str()));
    envp.push_back(nullptr);

    pid_t pid;
    int err;
    {
        // Started and listed at once, so a stop in between cannot miss it.
        Children &c = children();
        std::lock_guard<std::mutex> lock(c.mu);
        if (c.stopping) {
            err = ECANCELED;
        } else {
            err = posix_spawnp(&pid, args[0], &fa, &attr, args.data(), envp.data());
            if (err == 0 && cmd.limitMs > 0)
                c.running.insert(pid);
        }
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    if (err != 0) {
        fprintf(stderr, "camcore: cannot run %s: %s\n", args[0], strerror(err));
        return -1;
    }
    if (!cmd.background)
        return waitLimited(pid, cmd.limitMs);

    Reap *r = new Reap{pid, cmd.limitMs};
    pthread_attr_t ta;
    pthread_attr_init(&ta);
    pthread_attr_setdetachstate(&ta, PTHREAD_CREATE_DETACHED);
    pthread_t t;
    int terr = pthread_create(&t, &ta, reaper, r);
    pthread_attr_destroy(&ta);
    if (terr != 0) {
        // No thread for the reaper: wait here rather than leave a zombie.
        delete r;
        waitLimited(pid, cmd.limitMs);
    }
    return 0;
}

void cmd_end_all(int graceMs)
{
    Children &c = children();
    std::unique_lock<std::mutex> lock(c.mu);
    c.stopping = true;
    auto none = [&c] { return c.running.empty(); };
    if (none())
        return;
    for (pid_t pid : c.running)
        kill(-pid, SIGTERM);
    if (c.reaped.wait_for(lock, std::chrono::milliseconds(graceMs), none))
        return;
    for (pid_t pid : c.running)
        kill(-pid, SIGKILL);
    // Their waiters reap them at once; the limit only guards against a
    // waiter that cannot run.
    c.reaped.wait_for(lock, std::chrono::seconds(5), none);
}

int cmd_run_argv(const std::vector<std::string> &argv)
{
    ToolCommand cmd;
    cmd.argv = argv;
    return cmd_run(cmd);
}
