// What the daemon's benchmarks share: timing statistics and starting the
// daemon with its output discarded.
#ifndef ALARMD_BENCH_COMMON_H
#define ALARMD_BENCH_COMMON_H

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "msgq_family_keys.h"
#include "msgq_message.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// Starts a daemon to measure and reduces the samples taken against it: start_daemon() yields the
// pid that status_field() reads from, and us() turns clock differences into the microseconds that
// stats() sums up.
struct Native {
    long mtype;
    unsigned char text[MSGQ_TEXT_SIZE];
};

inline double us(Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count(); }

struct Stats {
    double mean, p99, max;
};

inline Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v)
        sum += x;
    // Needs at least one sample. The p99 index rounds down: 3000 samples give index 2970, but 100
    // samples give 99, which is the maximum itself.
    return {sum / v.size(), v[v.size() * 99 / 100], v.back()};
}

// A number field of /proc/PID/status ("Threads:", "VmRSS:"), -1 when absent.
inline long status_field(pid_t pid, const char *name)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, strlen(name), name) == 0)
            return atol(line.c_str() + strlen(name));
    return -1;
}

inline pid_t start_daemon()
{
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        execl(ALARMD_PROGRAM, ALARMD_PROGRAM, (char *)nullptr);
        _exit(127);
    }
    // The reply queue's appearance marks the daemon as up. After 500 tries of 10 ms, about 5 s,
    // the wait ends and the pid is returned all the same.
    for (int i = 0; i < 500 && msgget(MSGQ_KEY_event_REPLY, 0) == -1; i++)
        usleep(10 * 1000);
    usleep(50 * 1000);
    return pid;
}

}  // namespace bench

#endif
