/*
 * Starts outside programs with posix_spawnp and, in run_program, waits for them. A caller of
 * spawn_program itself must reap the returned pid.
 */
#include "process_run.h"

#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <string.h>
#include <sys/wait.h>

extern char **environ;

pid_t spawn_program(const std::vector<std::string> &argv)
{
    // The pointers borrow argv's strings, which must stay unchanged until the spawn returns; argv
    // needs at least one element, the program's name.
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    // The daemon blocks SIGTERM and ignores SIGPIPE; the program starts with
    // neither, as it would from a shell.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without these flags the spawn ignores the mask and the default set stored above.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    // The error comes back as the return value, not in errno.
    int err = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
    posix_spawnattr_destroy(&attr);
    if (err != 0) {
        fprintf(stderr, "alarmd: cannot run %s: %s\n", args[0], strerror(err));
        return -1;
    }
    return pid;
}

int run_program(const std::vector<std::string> &argv)
{
    pid_t pid = spawn_program(argv);
    if (pid < 0)
        return -1;
    int status = 0;
    // A signal may interrupt the wait, so only other errors give up.
    while (waitpid(pid, &status, 0) == -1) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
