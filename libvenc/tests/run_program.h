// Runs a program from an argument vector (no shell) and returns its
// standard output and error together with its exit status.
#ifndef VENC_TEST_RUN_PROGRAM_H
#define VENC_TEST_RUN_PROGRAM_H

#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

struct ProgramResult {
    int status = -1;
    std::string out;
};

inline ProgramResult runProgram(const std::vector<std::string> &args)
{
    ProgramResult r;
    int fds[2];
    if (pipe(fds) < 0)
        return r;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char *> argv;
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(fds[1]);
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        r.out.append(buf, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

#endif
