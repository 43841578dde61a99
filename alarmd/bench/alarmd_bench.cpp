// Round trip of an event-family get (mail settings) against the running
// daemon, as a ratio to a bare msgsnd/msgrcv ping-pong of the same message
// size measured in the same run; then the same round trip while another
// process floods the daemon with event posts, counting for each request the
// events queued after it that the daemon took before the request's sender
// had its reply (target: none, ever), and the events queued before it that
// were still queued when the reply came (none: a later request means earlier
// events were handled).
//
// The daemon, the bare echo and the requester share one CPU, so the daemon
// and the bare echo meet the same wake-up costs (across CPUs a round trip
// costs several times as much, and differently from run to run).  The
// flood comes from another CPU.
//
// The count is exact, not a guess from times: the flood is one sender
// numbering its events in its sequence field, one at a time, so the numbers
// are the queue's order.  Right after a request is queued the benchmark
// copies the queue (MSG_COPY, taking nothing): the event just before the
// request, or just after it, tells the first event queued after it.  When
// the reply is in, the queue's front tells the first event not yet taken.
// While the requester copies, the daemon cannot take anything: it waits for
// the same CPU.  The requester runs at a real-time priority (SCHED_FIFO)
// during the flood, so the reply, which makes it runnable, hands it the CPU
// before the daemon returns from sending it: the view after the reply is
// taken before the daemon can take another event.  At the normal policy
// (real-time not permitted, said in the row) the daemon may go on with
// further events first, and the count after a reply may be too high.
//
// Under the flood the request queue is full: a request first waits to be
// admitted, competing for each freed place with the flood's blocked sender
// (the kernel wakes both and the first to run wins).  The admission is the
// kernel's and is shown on its own.  The wait from admission to the reply is
// also set against what the events that can be ahead of an admitted request
// need (a full queue's, and the one in the daemon's hand, each at what an
// event costs the daemon during that very flood); that figure includes the
// machine's own stalls, which no order of service can prevent.
#include <errno.h>
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <chrono>
#include <fcntl.h>
#include <thread>
#include <vector>

#include "event_commands.h"
#include "event_packet.h"
#include "msgq.h"
#include "settings/accessors.h"
#include "settings/records.h"
#include "bench_common.h"
#include "bench_row.h"

namespace {

using namespace bench;
const int kRounds = 5000;

// The CPU time a process's main thread has run, in microseconds.
double cpu_us(pid_t pid)
{
    FILE *f = fopen(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), "r");
    unsigned long long ns = 0;
    if (f) {
        if (fscanf(f, "%llu", &ns) != 1)
            ns = 0;
        fclose(f);
    }
    return ns / 1000.0;
}

// A second process echoing every 4024-byte message back: the bare transport.
std::vector<double> bare_ping_pong(double *echoCpu)
{
    int there = msgget(IPC_PRIVATE, IPC_CREAT | 0600), back = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
    pid_t echo = fork();
    if (echo == 0) {
        Native m;
        for (;;) {
            if (msgrcv(there, &m, sizeof m.text, 1, 0) < 0)
                _exit(0);
            m.mtype = 2;
            msgsnd(back, &m, sizeof m.text, 0);
        }
    }
    std::vector<double> times;
    Native m{};
    m.mtype = 1;
    msgsnd(there, &m, sizeof m.text, 0);
    msgrcv(back, &m, sizeof m.text, 2, 0);
    double cpu0 = cpu_us(echo);
    for (int i = 0; i < kRounds; i++) {
        auto start = Clock::now();
        m.mtype = 1;
        msgsnd(there, &m, sizeof m.text, 0);
        msgrcv(back, &m, sizeof m.text, 2, 0);
        times.push_back(us(Clock::now() - start));
    }
    *echoCpu = (cpu_us(echo) - cpu0) / kRounds;
    msgctl(there, IPC_RMID, nullptr);
    msgctl(back, IPC_RMID, nullptr);
    waitpid(echo, nullptr, 0);
    return times;
}

double mail_get()
{
    EmailSetting mail;
    unsigned len = sizeof mail;
    int result = 0;
    auto start = Clock::now();
    if (event_msgq_send(nullptr, 0, &mail, &len, MSG_GET_EMAIL_SETTING, &result) != 0 || result != 0) {
        fprintf(stderr, "alarmd_bench: the mail get failed\n");
        exit(1);
    }
    return us(Clock::now() - start);
}

// What the flood has sent: events below `started` were handed to msgsnd,
// events below `queued` are in the queue (or taken from it).
struct FloodCount {
    std::atomic<long> started, queued;
};

// The flood: motion events as event_msgq_post queues them, numbered 0, 1,
// ... in the sequence field, with its counts published around each send.
[[noreturn]] void flood_events(int requestQueue, FloodCount *count)
{
    SEventPacket p{};
    p.type = 0x30001;
    p.source = 0x20001;
    p.length = 4;
    p.payload[0] = 1;
    Native m{};
    m.mtype = MSGQ_REQUEST_MTYPE;
    int32_t fields[] = {static_cast<int32_t>(getpid()), 0, MSG_POST_EVENT, 0,
                        static_cast<int32_t>(EVENT_PACKET_HEADER_SIZE + p.length)};
    memcpy(m.text, fields, sizeof fields);
    memcpy(m.text + sizeof fields, &p, EVENT_PACKET_HEADER_SIZE + p.length);
    for (int32_t n = 0;; n++) {
        memcpy(m.text + 4, &n, sizeof n);
        count->started.store(n + 1L, std::memory_order_seq_cst);
        if (msgsnd(requestQueue, &m, sizeof m.text, 0) != 0)
            _exit(1);
        count->queued.store(n + 1L, std::memory_order_seq_cst);
    }
}

// A queued message's sender and sequence number.
struct Queued {
    int32_t pid, seq;
};

// Copies the first `max` messages of the queue, front first, taking none.
// The daemon cannot take any meanwhile unless this thread is preempted
// (they share a CPU): the caller checks involuntary switches around it.
int queue_view(int q, Queued *out, int max)
{
    Native m;
    int n = 0;
    for (; n < max; n++) {
        if (msgrcv(q, &m, sizeof m.text, n, IPC_NOWAIT | MSG_COPY) < 0)
            break;
        memcpy(&out[n].pid, m.text, sizeof out[n].pid);
        memcpy(&out[n].seq, m.text + 4, sizeof out[n].seq);
    }
    return n;
}

long involuntary_switches()
{
    rusage ru;
    getrusage(RUSAGE_THREAD, &ru);
    return ru.ru_nivcsw;
}

// The same get as the family client sends it, in its two parts: the wait
// to be admitted to the request queue, and the wait from then to the reply;
// and where it stood among the flood's events.
struct Timed {
    double admitted, served;
    bool placed;         // both numbers below are known
    bool inFlight;       // firstAfter - 1 may be after the request as well
    int32_t firstAfter;  // the first flood event queued after the request
    int32_t front;       // the first flood event not taken when the reply came
};

// The first flood event queued after the request `tag` of this process,
// from a view of the queue taken after it was queued with the daemon held
// off since (it shares this CPU, and this thread was not preempted): an
// event still queued before it, or after it, tells.  When none is, the
// daemon had taken every event before it, and `queued` (the flood's count,
// read before the view) is the first after it: an event counted then and
// queued after it would be in the view.  (An event whose send was in flight
// and not yet counted may have been queued, and taken, before it.)
int32_t first_after(const Queued *view, int n, pid_t flood, int32_t tag, long queued)
{
    int k = 0;
    while (k < n && !(view[k].pid == getpid() && view[k].seq == tag))
        k++;
    if (k < n && k > 0 && view[k - 1].pid == flood)
        return view[k - 1].seq + 1;
    // Found at the front, or taken already (handed straight to the waiting
    // daemon): every event still queued came after it.
    int after = k < n ? k + 1 : 0;
    if (after < n && view[after].pid == flood)
        return view[after].seq;
    return static_cast<int32_t>(queued);
}

Timed mail_get_timed(int requestQueue, int replyQueue, pid_t flood, int32_t tag, const FloodCount *count)
{
    Native m{};
    m.mtype = MSGQ_REQUEST_MTYPE;
    int32_t fields[] = {static_cast<int32_t>(getpid()), tag, MSG_GET_EMAIL_SETTING, 1, 0};
    memcpy(m.text, fields, sizeof fields);
    Timed t{};
    // The flood's count of events queued; a send in flight (its event may
    // already stand before the request) is noted.
    bool inFlight = false;
    auto settled = [count, &inFlight] {
        long queued = count->queued.load(std::memory_order_seq_cst);
        inFlight = count->started.load(std::memory_order_seq_cst) != queued;
        return queued;
    };
    long switches = involuntary_switches();
    auto start = Clock::now();
    if (msgsnd(requestQueue, &m, sizeof m.text, 0) != 0)
        exit(1);
    auto admitted = Clock::now();
    long queued = settled();
    Queued view[64];
    int n = queue_view(requestQueue, view, 64);
    t.firstAfter = first_after(view, n, flood, tag, queued);
    t.inFlight = inFlight && t.firstAfter == queued;
    int32_t seen = -1;  // the last flood event seen queued
    for (int k = 0; k < n; k++)
        if (view[k].pid == flood)
            seen = std::max(seen, view[k].seq);
    bool steady = involuntary_switches() == switches;
    auto placed = Clock::now();
    if (msgrcv(replyQueue, &m, sizeof m.text, getpid(), 0) != static_cast<ssize_t>(sizeof m.text))
        exit(1);
    auto replied = Clock::now();
    // The queue's front, or when it is empty the count queued before the
    // view: all of those were taken.
    switches = involuntary_switches();
    queued = settled();
    n = queue_view(requestQueue, view, 1);
    t.front = n == 1 && view[0].pid == flood ? view[0].seq : std::max(seen + 1, static_cast<int32_t>(queued));
    t.placed = steady && involuntary_switches() == switches;
    t.admitted = us(admitted - start);
    t.served = us(replied - placed);
    return t;
}

std::vector<double> daemon_gets()
{
    std::vector<double> times;
    for (int i = 0; i < kRounds; i++)
        times.push_back(mail_get());
    return times;
}

size_t queue_capacity(int q)
{
    msqid_ds ds;
    return msgctl(q, IPC_STAT, &ds) == 0 ? ds.msg_qbytes / MSGQ_TEXT_SIZE : 1;
}

// The CPU after `cpu` among those this process may run on (the set the
// run was given), or `cpu` itself when it is the only one.
int next_allowed_cpu(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return cpu;
    for (int step = 1; step < CPU_SETSIZE; step++) {
        int c = (cpu + step) % CPU_SETSIZE;
        if (CPU_ISSET(c, &set))
            return c;
    }
    return cpu;
}

void pin_to(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

// Runs the calling thread at the lowest real-time priority; its children
// start at the normal policy.  The error text when not permitted, or
// nullptr.
const char *run_at_real_time()
{
    sched_param p{};
    p.sched_priority = sched_get_priority_min(SCHED_FIFO);
    if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &p) != 0)
        return strerror(errno);
    return nullptr;
}

void run_at_normal_policy()
{
    sched_param p{};
    sched_setscheduler(0, SCHED_OTHER, &p);
}

}  // namespace

int main()
{
    int cpu = sched_getcpu();
    const int floodCpu = next_allowed_cpu(cpu);
    pin_to(cpu);
    pid_t daemon = start_daemon();
    // A configured camera: every mail key is in the store.
    EmailSetting mail{};
    strcpy(mail.primary.smtpServerHostName, "smtp.local");
    mail.primary.portNo = 25;
    unsigned len = sizeof mail;
    int result = 0;
    event_msgq_send(&mail, sizeof mail, &mail, &len, MSG_SET_EMAIL_SETTING, &result);
    for (int i = 0; i < 200; i++)  // warm-up
        mail_get();

    double echoCpu = 0;
    std::vector<double> bareTimes = bare_ping_pong(&echoCpu);
    double daemonCpu0 = cpu_us(daemon);
    std::vector<double> idleTimes = daemon_gets();
    double daemonCpu = (cpu_us(daemon) - daemonCpu0) / kRounds;
    Stats bare = stats(bareTimes);
    Stats idle = stats(idleTimes);
    // The daemon's share that is the store's: the same read in this process.
    std::vector<double> reads;
    for (int i = 0; i < kRounds; i++) {
        auto start = Clock::now();
        rl_getEmailSetting(&mail);
        reads.push_back(us(Clock::now() - start));
    }
    Stats store = stats(reads);
    bench_row::ratio("idle get round trip / bare ping-pong", idle.mean / bare.mean, bench_row::at_most(1.5),
                     "mean %.1f us p99 %.1f us, bare mean %.1f us p99 %.1f us; CPU per round trip: daemon %.2f us, "
                     "echo %.2f us",
                     idle.mean, idle.p99, bare.mean, bare.p99, daemonCpu, echoCpu);
    bench_row::ratio("  the same less the store read", (idle.mean - store.mean) / bare.mean, bench_row::reported(),
                     "rl_getEmailSetting in this process mean %.1f us", store.mean);

    // The flood, from another CPU, counting the events it got queued.
    auto *posted = static_cast<FloodCount *>(
        mmap(nullptr, sizeof(FloodCount), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (posted) FloodCount{{0}, {0}};
    int requestQueue = msgget(MSGQ_KEY_event_REQUEST, 0), replyQueue = msgget(MSGQ_KEY_event_REPLY, 0);
    pid_t flood = fork();
    if (flood == 0) {
        pin_to(floodCpu);
        flood_events(requestQueue, posted);
    }
    usleep(20 * 1000);
    size_t capacity = queue_capacity(requestQueue);
    std::vector<Timed> timed(kRounds);
    const char *noRealTime = run_at_real_time();
    long posted0 = posted->queued.load();
    auto start = Clock::now();
    for (int i = 0; i < kRounds; i++)
        timed[i] = mail_get_timed(requestQueue, replyQueue, flood, i, posted);
    double window = us(Clock::now() - start);
    if (!noRealTime)
        run_at_normal_policy();
    char policy[160];
    if (noRealTime)
        snprintf(policy, sizeof policy,
                 "at the normal policy (SCHED_FIFO: %s): the daemon may take events after a reply before the view",
                 noRealTime);
    else
        snprintf(policy, sizeof policy, "at SCHED_FIFO on the daemon's CPU");
    long events = posted->queued.load() - posted0;
    kill(flood, SIGKILL);
    waitpid(flood, nullptr, 0);

    // What one event costs the daemon during the flood: the window less
    // the requests' own share (their idle cost), over the events it drained.
    double perEvent = events > 0 ? (window - kRounds * idle.mean) / events : 0;
    std::vector<double> admissions, served, waits;
    int late = 0, behindLater = 0, beforeEarlier = 0, unplaced = 0;
    long laterTaken = 0;
    double worstExcess = 0;
    double allowed = capacity * perEvent + idle.p99;
    for (int i = 0; i < kRounds; i++) {
        if (!timed[i].placed || (timed[i].inFlight && timed[i].front == timed[i].firstAfter + 1)) {
            unplaced++;
        } else if (timed[i].front > timed[i].firstAfter) {
            behindLater++;
            laterTaken += timed[i].front - timed[i].firstAfter;
        } else if (timed[i].front < timed[i].firstAfter) {
            beforeEarlier++;
        }
        if (timed[i].served > allowed) {
            late++;
            worstExcess = std::max(worstExcess, timed[i].served - allowed);
        }
        admissions.push_back(timed[i].admitted);
        served.push_back(timed[i].served);
        waits.push_back(timed[i].admitted + timed[i].served);
    }
    Stats busy = stats(waits), admit = stats(admissions), serve = stats(served);
    // The machine's own stalls, seen by the bare round trip on the same CPU:
    // what none of the daemon's code can be blamed for.
    const double stall = 100;  // us
    auto stalls = [stall](const std::vector<double> &v) {
        return std::count_if(v.begin(), v.end(), [stall](double t) { return t > stall; });
    };
    bench_row::ratio("get under event flood / idle get", busy.mean / idle.mean, bench_row::reported(),
                     "mean %.1f us p99 %.1f us max %.1f us; admission to the full queue (of %zu) mean %.1f p99 %.1f "
                     "max %.1f us",
                     busy.mean, busy.p99, busy.max, capacity, admit.mean, admit.p99, admit.max);
    bench_row::count("flood: requests later than events ahead need", late, bench_row::reported(),
                     "of %d, the machine's stalls included (worst by %.1f us); served after admission mean %.1f us "
                     "p99 %.1f us max %.1f us, one event %.2f us (%ld events)",
                     kRounds, worstExcess, serve.mean, serve.p99, serve.max, perEvent, events);
    bench_row::count("flood: requests behind events queued later", behindLater, bench_row::at_most(0),
                     "of %d told apart (%ld such events; %d not told apart: preempted while looking, or the flood's "
                     "send in flight); requester %s",
                     kRounds - unplaced, laterTaken, unplaced, policy);
    bench_row::count("flood: requests answered before earlier events", beforeEarlier, bench_row::at_most(0),
                     "of %d: an event queued before the request still waited", kRounds);
    bench_row::count("  idle get round trips over 100 us", stalls(idleTimes), bench_row::reported(),
                     "of %d; bare ping-pong %ld, served under the flood %ld (the machine's stalls)", kRounds,
                     long(stalls(bareTimes)), long(stalls(served)));

    kill(daemon, SIGTERM);
    int status = 0;
    waitpid(daemon, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
