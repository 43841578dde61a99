// Event to action: the time from posting a motion event to the I/O daemon
// receiving the light request, and the rate at which a flood of 10,000
// motion events drains into light requests, each as a ratio to a bare
// two-process msgsnd/msgrcv relay of the same message size measured in the
// same run.  The benchmark itself serves the I/O queues, with the room of
// a server's queue.  The daemon's thread count and resident memory are
// sampled during the flood.
//
// The daemon drops a light request when the I/O queue is full (it never
// waits on the I/O daemon): during the flood the benchmark counts those
// instead of waiting for them, and ends its wait once a second passes with
// no light and the flood's sender done.
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

#include "bench_common.h"
#include "bench_row.h"
#include "bench_stats.h"
#include "event_action.h"
#include "event_commands.h"
#include "event_packet.h"
#include "msgq.h"
#include "settings/accessors.h"
#include "sysl_event.h"

namespace {

using namespace bench;
using bench_stats::median;
const int kRounds = 3000;
const int kFlood = 10000;
const int kRateRounds = 9;

const uint32_t kRegion1 = 1;

// A process forwarding every message from `in` to `out` (mtype 2).
pid_t start_relay(int in, int out)
{
    pid_t pid = fork();
    if (pid == 0) {
        Native m;
        for (;;) {
            if (msgrcv(in, &m, sizeof m.text, 0, 0) < 0)
                _exit(0);
            m.mtype = 2;
            msgsnd(out, &m, sizeof m.text, 0);
        }
    }
    return pid;
}

struct Relay {
    int in = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    int out = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    pid_t pid = start_relay(in, out);
    ~Relay()
    {
        msgctl(in, IPC_RMID, nullptr);
        msgctl(out, IPC_RMID, nullptr);
        waitpid(pid, nullptr, 0);
    }
};

std::vector<double> relay_latency()
{
    Relay r;
    std::vector<double> times;
    Native m{};
    for (int i = 0; i < kRounds; i++) {
        auto start = Clock::now();
        m.mtype = 1;
        msgsnd(r.in, &m, sizeof m.text, 0);
        msgrcv(r.out, &m, sizeof m.text, 0, 0);
        times.push_back(us(Clock::now() - start));
    }
    return times;
}

// Messages per second through the relay, a separate process sending.
double relay_rate()
{
    Relay r;
    auto start = Clock::now();
    pid_t sender = fork();
    if (sender == 0) {
        Native m{};
        m.mtype = 1;
        for (int i = 0; i < kFlood; i++)
            msgsnd(r.in, &m, sizeof m.text, 0);
        _exit(0);
    }
    Native m;
    for (int i = 0; i < kFlood; i++)
        msgrcv(r.out, &m, sizeof m.text, 0, 0);
    double seconds = us(Clock::now() - start) / 1e6;
    waitpid(sender, nullptr, 0);
    return kFlood / seconds;
}

int ioRequests = -1;

// Waits for the next light request on the I/O queue; false on anything else.
bool next_light()
{
    Native m;
    if (msgrcv(ioRequests, &m, sizeof m.text, 0, 0) < 0)
        return false;
    int32_t msgid;
    memcpy(&msgid, m.text + 8, sizeof msgid);  // after pid and seq
    return msgid == MSG_IO_TRIGGER_LIGHTLED;
}

std::vector<double> event_latency()
{
    std::vector<double> times;
    for (int i = 0; i < kRounds; i++) {
        auto start = Clock::now();
        sysl_postEvent(EVENT_MD, EVENT_SOURCE_CH1, &kRegion1, sizeof kRegion1);
        if (!next_light()) {
            fprintf(stderr, "event_action_bench: expected a light request\n");
            exit(1);
        }
        times.push_back(us(Clock::now() - start));
    }
    return times;
}

struct Flood {
    double rate;
    long maxThreads, maxRssKb;
    int dropped;  // lights the daemon could not queue
};

volatile sig_atomic_t ticks = 0;

void on_tick(int) { ticks = ticks + 1; }

Flood event_flood(pid_t daemon)
{
    auto start = Clock::now();
    pid_t sender = fork();
    if (sender == 0) {
        for (int i = 0; i < kFlood; i++)
            sysl_postEvent(EVENT_MD, EVENT_SOURCE_CH1, &kRegion1, sizeof kRegion1);
        _exit(0);
    }
    // A tick every 200 ms ends a waiting receive (no SA_RESTART), so the
    // wait can end when lights were dropped.
    struct sigaction tick {};
    tick.sa_handler = on_tick;
    sigaction(SIGALRM, &tick, nullptr);
    itimerval every{{0, 200 * 1000}, {0, 200 * 1000}};
    setitimer(ITIMER_REAL, &every, nullptr);
    Flood f{0, 0, 0, 0};
    int lights = 0;
    bool senderDone = false;
    sig_atomic_t lastLight = ticks;
    auto last = start;
    while (lights < kFlood) {
        Native m;
        if (msgrcv(ioRequests, &m, sizeof m.text, 0, 0) < 0) {
            if (errno != EINTR) {
                fprintf(stderr, "event_action_bench: the I/O queue failed\n");
                exit(1);
            }
            senderDone = senderDone || waitpid(sender, nullptr, WNOHANG) == sender;
            if (senderDone && ticks - lastLight >= 5)
                break;
            continue;
        }
        int32_t msgid;
        memcpy(&msgid, m.text + 8, sizeof msgid);  // after pid and seq
        if (msgid != MSG_IO_TRIGGER_LIGHTLED) {
            fprintf(stderr, "event_action_bench: expected a light request\n");
            exit(1);
        }
        last = Clock::now();
        lastLight = ticks;
        if (lights++ % 500 == 0) {
            f.maxThreads = std::max(f.maxThreads, status_field(daemon, "Threads:"));
            f.maxRssKb = std::max(f.maxRssKb, status_field(daemon, "VmRSS:"));
        }
    }
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    f.rate = kFlood / (us(last - start) / 1e6);
    f.dropped = kFlood - lights;
    if (!senderDone)
        waitpid(sender, nullptr, 0);
    return f;
}

bool add_light_rule()
{
    EventRuleSetting r{};
    r.enabled = 1;
    strcpy(r.token, "bench");
    strcpy(r.eventName, "MD");
    strcpy(r.actions, "LIGHTLED:NONE");
    strcpy(r.eventCondStr, "SRC_CH1:1");
    int result = -1;
    return event_msgq_send(&r, sizeof r, nullptr, nullptr, MSG_ADD_EVENT_RULE, &result) == 0 && result == 0;
}

}  // namespace

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    MDPolicySetting everyEvent{0, 1};
    rl_setMDPolicySetting(&everyEvent);
    ioRequests = msgget(MSGQ_KEY_IO_REQUEST, IPC_CREAT | 0600);
    // The room the I/O daemon's server queue has (refused without the right
    // to exceed the system's limit: then the kernel's default).
    msqid_ds ds;
    if (msgctl(ioRequests, IPC_STAT, &ds) == 0) {
        ds.msg_qbytes = 64 * MSGQ_TEXT_SIZE;
        msgctl(ioRequests, IPC_SET, &ds);
    }
    int ioReplies = msgget(MSGQ_KEY_IO_REPLY, IPC_CREAT | 0600);
    pid_t daemon = start_daemon();
    if (!add_light_rule()) {
        fprintf(stderr, "event_action_bench: the rule was not added\n");
        kill(daemon, SIGKILL);
        return 1;
    }
    long idleThreads = status_field(daemon, "Threads:");
    long idleRss = status_field(daemon, "VmRSS:");

    Stats bare = stats(relay_latency());
    Stats event = stats(event_latency());
    // Rounds of the two in turn, each flood against the relay's round just
    // before it: the machine's load and three processes' placement on the
    // cores move one round's rate by half, and they move the two of a pair
    // alike. The ratio is the median of the pairs'.
    std::vector<double> bareRates, floodRates, pairRatios;
    Flood flood{0, 0, 0, 0};
    for (int round = 0; round < kRateRounds; round++) {
        bareRates.push_back(relay_rate());
        Flood f = event_flood(daemon);
        floodRates.push_back(f.rate);
        pairRatios.push_back(f.rate / bareRates.back());
        flood.maxThreads = std::max(flood.maxThreads, f.maxThreads);
        flood.maxRssKb = std::max(flood.maxRssKb, f.maxRssKb);
        flood.dropped = std::max(flood.dropped, f.dropped);
    }
    double bareRate = median(bareRates);
    flood.rate = median(floodRates);

    double latencyRatio = event.mean / bare.mean;
    double rateRatio = median(pairRatios);
    bench_row::ratio("event to light / bare relay", latencyRatio, bench_row::at_most(2),
                     "mean %.1f us p99 %.1f us, bare relay mean %.1f us p99 %.1f us", event.mean, event.p99, bare.mean,
                     bare.p99);
    bench_row::ratio("flood drain / bare relay", rateRatio, bench_row::at_least(0.8),
                     "median of %d pairs; medians %.0f events/s, bare relay %.0f msgs/s; at most %d of %d lights "
                     "dropped on a full I/O queue",
                     kRateRounds, flood.rate, bareRate, flood.dropped, kFlood);
    bench_row::count("threads added during the flood", flood.maxThreads - idleThreads, bench_row::at_most(0),
                     "%ld threads (idle %ld)", flood.maxThreads, idleThreads);
    bench_row::row("VmRSS added during the flood", "kB", flood.maxRssKb - idleRss, 0, bench_row::at_most(1024),
                   "%ld kB (idle %ld kB)", flood.maxRssKb, idleRss);

    kill(daemon, SIGTERM);
    waitpid(daemon, nullptr, 0);
    msgctl(ioRequests, IPC_RMID, nullptr);
    msgctl(ioReplies, IPC_RMID, nullptr);
    bool bounded = flood.maxThreads <= idleThreads && flood.maxRssKb <= idleRss + 1024;
    return latencyRatio <= 2 && rateRatio >= 0.8 && bounded ? 0 : 1;
}
