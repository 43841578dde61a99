// Runs a check in a forked child so it starts from fresh process-wide state
// (the family clients' counters and cached queues).  The child reports a
// failure as text; "" means it passed.
#ifndef CHILD_H
#define CHILD_H

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

inline std::string in_child(const std::function<std::string()> &check)
{
    int fds[2];
    if (pipe(fds) != 0)
        return "pipe failed";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::string err = check();
        if (write(fds[1], err.data(), err.size()) < 0)
            _exit(2);
        _exit(err.empty() ? 0 : 1);
    }
    close(fds[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status))
        return "child died: " + out;
    if (WEXITSTATUS(status) != 0 && out.empty())
        return "child failed";
    return out;
}

#endif
