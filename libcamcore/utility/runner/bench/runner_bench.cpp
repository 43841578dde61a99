// The command runner against a bare posix_spawn and waitpid of the same
// program, in the same run: spawn and wait of /bin/true, alternating rounds so
// both contenders see the same machine.  Target: runner / bare <= 1.3.
#include "bench_row.h"
#include "bench_stats.h"
#include "cmd_runner.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <spawn.h>
#include <sys/wait.h>
#include <vector>

extern char **environ;

namespace {

using bench_stats::median;

using Clock = std::chrono::steady_clock;

double bareRound(int n)
{
    char *argv[] = {const_cast<char *>("/bin/true"), nullptr};
    auto start = Clock::now();
    for (int i = 0; i < n; i++) {
        pid_t pid;
        if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv, environ) != 0)
            return -1;
        int status;
        waitpid(pid, &status, 0);
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / n;
}

double runnerRound(int n)
{
    ToolCommand cmd;
    cmd.argv = {"/bin/true"};
    auto start = Clock::now();
    for (int i = 0; i < n; i++)
        if (cmd_run(cmd) != 0)
            return -1;
    return std::chrono::duration<double, std::micro>(Clock::now() - start).count() / n;
}

}  // namespace

int main()
{
    const int rounds = 41, perRound = 50;
    std::vector<double> bare, runner;
    for (int r = 0; r < rounds; r++) {
        if (r % 2) {
            bare.push_back(bareRound(perRound));
            runner.push_back(runnerRound(perRound));
        } else {
            runner.push_back(runnerRound(perRound));
            bare.push_back(bareRound(perRound));
        }
    }
    double b = median(bare), c = median(runner);
    bench_row::ratio("runner spawn+wait / bare", c / b, bench_row::at_most(1.3),
                     "/bin/true %.1f us, bare posix_spawn+waitpid %.1f us", c, b);
    return 0;
}
