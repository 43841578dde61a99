// Runs one of the camera's ARM programs under qemu-arm for a host (x86_64)
// parent, answering to the program's own name and pid.
//
// qemu's user mode numbers real-time signals from the host's SIGRTMIN (34 in
// glibc) onto the guest's from the kernel's 32: a host process that queues
// the producers' literal signal 40 reaches the guest as 38, and the guest's
// 40 is the host's 42.  Between two guests the numbers agree; only a host
// parent (the stream server's stand-in, whose libvenc commands its
// producers) needs this bridge.  It stays the parent's child under the
// program's name, starts the guest, queues every real-time signal it gets
// on to the guest under the guest's number (with its value, so a queued
// command stays a queued command), passes SIGTERM, SIGINT and SIGHUP on as
// they are, and ends with the guest's status, never before the guest (so a
// look for the program's name finds it while the guest runs; the guest's own
// name is the emulator's).
//
// Started as <name> (a link to this program), it runs
//   $VLTX_EMULATOR -0 <name> [-E LD_PRELOAD=$VLTX_GUEST_PRELOAD] <dir>/<name> args...
// with <dir> the first folder of $VLTX_GUEST_PATH holding <name>.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The kernel's first real-time signal, the guest's numbering base.
const int kKernelRtMin = 32;

std::string guestProgram(const std::string &name)
{
    const char *path = getenv("VLTX_GUEST_PATH");
    std::stringstream dirs(path ? path : "");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string file = dir + "/" + name;
        if (!dir.empty() && access(file.c_str(), X_OK) == 0)
            return file;
    }
    return "";
}

std::vector<std::string> guestArgv(const std::string &name, const std::string &program, int argc, char **argv)
{
    std::vector<std::string> out;
    std::stringstream words(getenv("VLTX_EMULATOR") ? getenv("VLTX_EMULATOR") : "");
    for (std::string w; words >> w;)
        out.push_back(w);
    out.insert(out.end(), {"-0", name});
    if (const char *preload = getenv("VLTX_GUEST_PRELOAD"); preload && *preload)
        out.insert(out.end(), {"-E", std::string("LD_PRELOAD=") + preload});
    out.push_back(program);
    out.insert(out.end(), argv + 1, argv + argc);
    return out;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *slash = strrchr(argv[0], '/');
    const std::string name = slash ? slash + 1 : argv[0];
    const std::string program = guestProgram(name);
    if (program.empty() || !getenv("VLTX_EMULATOR")) {
        fprintf(stderr, "%s: no guest program (VLTX_EMULATOR, VLTX_GUEST_PATH)\n", name.c_str());
        return 127;
    }
    const std::vector<std::string> args = guestArgv(name, program, argc, argv);

    // Every signal the bridge passes on is taken synchronously, before the
    // guest exists, so none is lost between fork and the wait loop.
    sigset_t wanted;
    sigemptyset(&wanted);
    for (int s : {SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&wanted, s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; s++)
        sigaddset(&wanted, s);
    sigset_t old;
    sigprocmask(SIG_BLOCK, &wanted, &old);

    const pid_t parent = getpid();
    const pid_t guest = fork();
    if (guest < 0) {
        perror("fork");
        return 1;
    }
    if (guest == 0) {
        // The guest ends with the bridge, whatever ends the bridge.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(1);
        sigprocmask(SIG_SETMASK, &old, nullptr);
        std::vector<char *> v;
        for (const std::string &a : args)
            v.push_back(const_cast<char *>(a.c_str()));
        v.push_back(nullptr);
        execvp(v[0], v.data());
        perror("execvp");
        _exit(127);
    }

    for (;;) {
        siginfo_t info;
        const int s = sigwaitinfo(&wanted, &info);
        if (s < 0) {
            if (errno == EINTR)
                continue;
            perror("sigwaitinfo");
            kill(guest, SIGKILL);
        } else if (s == SIGCHLD) {
            int status = 0;
            const pid_t r = waitpid(guest, &status, WNOHANG);
            if (r == guest)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            continue;
        } else if (s >= SIGRTMIN) {
            // The guest's signal s arrives at the guest from the host's s - 32 + SIGRTMIN.
            const int host = s - kKernelRtMin + SIGRTMIN;
            if (host > SIGRTMAX)
                continue;
            if (info.si_code == SI_QUEUE)
                sigqueue(guest, host, info.si_value);
            else
                kill(guest, host);
            continue;
        } else {
            kill(guest, s);
            continue;
        }
        int status = 0;
        while (waitpid(guest, &status, 0) < 0 && errno == EINTR) {
        }
        return 1;
    }
}
