// Detection snapshot to FTP: the time from posting a motion event, with the
// encoder's snapshot file in place, to the whole file being on a real FTP
// server (pyftpdlib on loopback), as a ratio to tnftp alone sending the same
// file with the same command line, measured in the same run.  Then a flood
// of motion events whose rule asks for every pooled action: the daemon's
// thread count and resident memory are sampled and must stay within the
// pools.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>

#include "bench_common.h"
#include "bench_row.h"
#include "bench_stats.h"
#include "cam_path.h"
#include "cmd_runner.h"
#include "event_commands.h"
#include "event_packet.h"
#include "msgq.h"
#include "nvram.h"
#include "settings/accessors.h"
#include "sysl_event.h"

namespace {

using namespace bench;
using bench_stats::median;
const int kRounds = 100;
const int kFlood = 3000;
// Pooled workers: clip 5, detection and requested snapshots 5 each, mail 3,
// HTTP, UDP and multicast 1 each.
const int kPoolThreads = 21;
const size_t kFileBytes = 256 * 1024;

std::string readFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

long file_size(const std::string &path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Polls until done() holds; false after 60 s.
bool wait_for(const std::function<bool()> &done)
{
    auto until = Clock::now() + std::chrono::seconds(60);
    while (!done()) {
        if (Clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

struct FtpServer {
    pid_t pid = -1;
    int port = 0;
    std::string home = camPath("/tmp/bench-ftp");
    FtpServer()
    {
        mkdir(home.c_str(), 0755);
        mkdir((home + "/alarm").c_str(), 0755);
        std::string portFile = home + ".port";
        unlink(portFile.c_str());
        pid = fork();
        if (pid == 0) {
            int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execl("/usr/bin/python3", "python3", PEERS_PY, "ftp", home.c_str(), "cam", "ftp pw", portFile.c_str(),
                  (char *)nullptr);
            _exit(127);
        }
        wait_for([&] { return !readFile(portFile).empty() || waitpid(pid, nullptr, WNOHANG) == pid; });
        port = atoi(readFile(portFile).c_str());
    }
    ~FtpServer()
    {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
};

// The daemon with the stand-ins first on its PATH and its output in a file
// of the camera root, shown when a round fails.
const std::string daemonLog = camPath("/tmp/alarmd.log");

pid_t start_daemon_with_standins()
{
    std::string path = std::string(STANDIN_BIN) + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
    pid_t pid = fork();
    if (pid == 0) {
        int log = open(daemonLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, 1);
        dup2(log, 2);
        execl(ALARMD_PROGRAM, ALARMD_PROGRAM, (char *)nullptr);
        _exit(127);
    }
    wait_for([] { return readFile(daemonLog).find("DONE startup!") != std::string::npos; });
    return pid;
}

int fail(pid_t daemon, const char *what)
{
    fprintf(stderr, "snapshot_delivery_bench: %s\n%s", what, readFile(daemonLog).c_str());
    kill(daemon, SIGKILL);
    waitpid(daemon, nullptr, 0);
    return 1;
}

bool add_rule(const char *token, const char *actions)
{
    EventRuleSetting r{};
    r.enabled = 1;
    strcpy(r.token, token);
    strcpy(r.eventName, "MD");
    strcpy(r.actions, actions);
    strcpy(r.eventCondStr, "SRC_CH1:1-SRC_CH2:1-SRC_CH3:1-SRC_CH4:1");
    int result = -1;
    return event_msgq_send(&r, sizeof r, nullptr, nullptr, MSG_ADD_EVENT_RULE, &result) == 0 && result == 0;
}

bool remove_rule(const char *token)
{
    EventRuleSetting r{};
    strcpy(r.token, token);
    int result = -1;
    return event_msgq_send(&r, sizeof r, nullptr, nullptr, MSG_REMOVE_EVENT_RULE, &result) == 0 && result == 0;
}

// tnftp as the FTP delivery runs it: the account in the URL, the password
// on descriptor 3 as a netrc.
void tnftp_alone(int port, const std::string &cameraPath, const std::string &name)
{
    ToolCommand cmd;
    cmd.argv = {"tnftp", "-u", "ftp://cam@127.0.0.1:" + std::to_string(port) + "/alarm/" + name, camPath(cameraPath)};
    cmd.stdoutNull = true;
    cmd.stdinNull = true;
    cmd.hasSecret = true;
    cmd.secret = "machine 127.0.0.1 login \"cam\" password \"ftp pw\"\n";
    cmd.env = {"NETRC=/proc/self/fd/3"};
    cmd_run(cmd);
}

}  // namespace

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    MDPolicySetting everyEvent{0, 1};
    rl_setMDPolicySetting(&everyEvent);
    nvram_set("System.LowFreeMemThreshold", "0");
    mkdir(camPath("/tmp/snapshot").c_str(), 0755);
    FtpServer ftp;
    if (ftp.port <= 0) {
        fprintf(stderr, "snapshot_delivery_bench: the FTP server did not start\n");
        return 1;
    }
    FTPSetting setting{};
    strcpy(setting.primary.ipAddress, "127.0.0.1");
    setting.primary.portNo = ftp.port;
    strcpy(setting.primary.accountName, "cam");
    strcpy(setting.primary.password, "ftp pw");
    strcpy(setting.primary.ShareDIR, "/alarm/");
    rl_setFTPSetting(&setting);

    std::string content(kFileBytes, '\0');
    for (size_t i = 0; i < content.size(); i++)
        content[i] = static_cast<char>((i * 131 + i / 977) & 0xff);

    pid_t daemon = start_daemon_with_standins();
    if (!add_rule("snap", "SNAPSHOT:FTP"))
        return fail(daemon, "the rule was not added");
    long idleThreads = status_field(daemon, "Threads:");
    long idleRss = status_field(daemon, "VmRSS:");

    // Alternating rounds, so both contenders see the same machine.
    std::vector<double> viaDaemon, alone;
    for (int i = 0; i < kRounds; i++) {
        char name[64];
        snprintf(name, sizeof name, "snapshot_20261216_08%04d.jpg", i);
        std::string camera = std::string("/tmp/snapshot/") + name;
        std::string received = ftp.home + "/alarm/" + name;
        {
            std::ofstream(camPath(camera), std::ios::binary) << content;
            uint32_t region = 1;
            // Channels in turn: each slot has long been free when it is used again.
            int channel = i % 4 + 1;
            auto start = Clock::now();
            if (sysl_postEvent(EVENT_MD, 0x20000 + channel, &region, sizeof region) != 0)
                return fail(daemon, "the event was not posted");
            if (!wait_for([&] { return file_size(received) == static_cast<long>(kFileBytes); }))
                return fail(daemon, "the daemon delivered nothing");
            viaDaemon.push_back(us(Clock::now() - start));
            wait_for([&] { return file_size(camPath(camera)) < 0; });
        }
        {
            std::string again = std::string("again_") + name;
            std::string camera2 = "/tmp/" + again;
            std::ofstream(camPath(camera2), std::ios::binary) << content;
            std::string received2 = ftp.home + "/alarm/" + again;
            auto start = Clock::now();
            tnftp_alone(ftp.port, camera2, again);
            if (!wait_for([&] { return file_size(received2) == static_cast<long>(kFileBytes); }))
                return fail(daemon, "tnftp delivered nothing");
            alone.push_back(us(Clock::now() - start));
            unlink(camPath(camera2).c_str());
        }
    }
    Stats d = stats(viaDaemon), t = stats(alone);
    // The median: on a shared machine a few rounds stall for either contender.
    double ratio = median(viaDaemon) / median(alone);
    bench_row::ratio("snapshot to FTP / tnftp alone", ratio, bench_row::at_most(1.3),
                     "medians; ours median %.0f us mean %.0f us p99 %.0f us, tnftp median %.0f us mean %.0f us p99 "
                     "%.0f us (%d rounds of %zu KB)",
                     median(viaDaemon), d.mean, d.p99, median(alone), t.mean, t.p99, kRounds, kFileBytes / 1024);

    // The flood: every pooled action on every channel, far faster than the
    // workers end.
    remove_rule("snap");
    add_rule("all", "SNAPSHOT:FTP,SAVESTREAM:FTP,EMAIL:NONE,HTTP:NONE,UDP:NONE,MULTICAST:NONE");
    long maxThreads = 0, maxRss = 0;
    pid_t sender = fork();
    if (sender == 0) {
        uint32_t region = 1;
        for (int i = 0; i < kFlood; i++)
            sysl_postEvent(EVENT_MD, 0x20000 + i % 4 + 1, &region, sizeof region);
        _exit(0);
    }
    while (waitpid(sender, nullptr, WNOHANG) == 0) {
        maxThreads = std::max(maxThreads, status_field(daemon, "Threads:"));
        maxRss = std::max(maxRss, status_field(daemon, "VmRSS:"));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    bench_row::count("threads added during the flood", maxThreads - idleThreads, bench_row::at_most(kPoolThreads),
                     "%ld threads (idle %ld, the pools' %d at most) during a flood of %d events", maxThreads,
                     idleThreads, kPoolThreads, kFlood);
    bench_row::row("VmRSS added during the flood", "kB", maxRss - idleRss, 0, bench_row::at_most(kPoolThreads * 1024),
                   "%ld kB (idle %ld kB)", maxRss, idleRss);

    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
    bool bounded = maxThreads <= idleThreads + kPoolThreads && maxRss <= idleRss + kPoolThreads * 1024;
    return ratio <= 1.3 && bounded ? 0 : 1;
}
