// Support shared by the camera side's tests: programs started under the
// lane's emulator and stopped again, waits with a time limit, file helpers and
// the simulators' logs.  Every wait takes its limit in seconds; callers pick
// one well above the timers of the code under test.
#ifndef VLTX_TEST_SUPPORT_H
#define VLTX_TEST_SUPPORT_H

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// ---- time and waits ----
double monoNow();  // CLOCK_MONOTONIC, seconds
void sleepMs(int ms);
// Polls `pred` every `pollMs` until it holds (true) or `seconds` pass (false);
// `pred` is asked once more at the limit.
bool wait_for(const std::function<bool()> &pred, double seconds, int pollMs = 5);

// ---- files ----
std::string readFile(const std::string &path);  // "" when missing
bool writeFile(const std::string &path, const std::string &data);
bool exists(const std::string &path);  // lstat: links and FIFOs count
size_t countOf(const std::string &text, const std::string &what);

// ---- programs ----
// The words of VLTX_EMULATOR (the lane's emulator; none on the host lane).
std::vector<std::string> emulatorArgv();
// emulator words, program, args: a program of the test's own lane.
std::vector<std::string> laneArgv(const std::string &program, const std::vector<std::string> &args = {});

struct SpawnOptions {
    std::string program;                     // the file to run ("" runs argv[0], searched on PATH)
    std::string in;                          // stdin from this file ("" leaves it as the test's)
    int outFd = -1;                          // stdout to this descriptor of the test (before `out`)
    std::string out;                         // stdout to this file ("" leaves it as the test's)
    std::string err;                         // stderr likewise; "&1" joins stdout
    bool append = false;                     // open out and err for appending instead of truncating
    std::map<std::string, std::string> env;  // set (replacing) in the child's environment
    std::vector<std::string> pathFirst;      // folders put first on the child's PATH
};

// Starts a program from an argument vector, never through a shell; its pid,
// or -1 when it cannot be started.  The caller reaps it (reap, or Process).
pid_t spawn(const std::vector<std::string> &argv, const SpawnOptions &options = {});
// Waits up to `seconds` for the child `pid` to end: true, with its wait
// status in *status, when it ended; false while it still runs.
bool reap(pid_t pid, double seconds, int *status);

// A child program run from an argument vector, never through a shell.  The
// destructor kills (SIGKILL) and reaps it when it still runs.
class Process {
public:
    Process() = default;
    Process(const Process &) = delete;
    Process &operator=(const Process &) = delete;
    ~Process();

    // Starts argv[0] (searched on PATH); false when it cannot be started.
    bool start(const std::vector<std::string> &argv, const SpawnOptions &options = {});
    pid_t pid() const { return pid_; }
    bool started() const { return pid_ > 0; }
    // True while the child has not ended (reaps it when it has).
    bool running();
    // Waits up to `seconds` for the end; false when it still runs.
    bool wait(double seconds);
    bool exited() const { return ended_; }
    int rawStatus() const { return status_; }
    // The exit status; 128 + signal when a signal ended it; -1 while it runs.
    int exitCode() const;
    // Sends `sig` and waits up to `seconds`; kills it (SIGKILL) when it does not
    // end in time.  Returns exitCode(), or -1 when it had to be killed.
    int stop(int sig = SIGTERM, double seconds = 10);
    // Forgets the child without touching it (it was reaped elsewhere).
    void release() { pid_ = -1; }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int status_ = 0;
};

struct RunResult {
    int status = -1;  // exit status; 128 + signal; -1 when it could not run or timed out
    std::string out;  // stdout and stderr together
};
// Runs a program to its end (killed after `seconds`), capturing its output.
RunResult run(const std::vector<std::string> &argv, double seconds = 60, const SpawnOptions &options = {});

// Runs `body` in a forked child (fresh process-wide state, same memory image)
// and returns its exit status (the body's return value); 128 + signal when it
// died; -1 when it did not end within `seconds` (it is then killed).
int inChild(const std::function<int()> &body, double seconds = 30);
// The same for a check that reports its failure as text: "" when it passed.
std::string inChildCheck(const std::function<std::string()> &check, double seconds = 30);

// ---- simulator logs ----
// The video simulator's log: one flat JSON object per line.
using SimEntry = std::map<std::string, std::string>;
SimEntry parseSimLine(const std::string &line);
std::vector<SimEntry> readSimLog(const std::string &path);
// The log's calls as "call" or, for an ioctl, its request name, in order.
std::vector<std::string> simCalls(const std::vector<SimEntry> &log);
// The audio simulator's log: lines led by their monotonic time.  The times of
// the lines that contain `what`.
std::vector<double> logTimes(const std::string &log, const std::string &what);

}  // namespace testsupport

#endif
