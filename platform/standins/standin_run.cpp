/*
 * Runs a program in a forked child and reduces its outcome to one bool.
 */
#include "standin_run.h"

#include <cerrno>
#include <sys/wait.h>
#include <unistd.h>

bool standin_run(const std::vector<std::string> &argv)
{
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        execvp(args[0], args.data());
        // _exit skips the exit handlers and stdio buffers copied from the parent; 127 makes a
        // failed exec return false.
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
