// Round trip of an event-family get (mail settings) against the running
// daemon, as a ratio to a bare msgsnd/msgrcv ping-pong of the same message
// size measured in the same run; then the same round trip while another
// process floods the daemon with event posts, with each request's wait set
// against what the events queued ahead of it need.
//
// The daemon, the bare echo and the requester share one CPU, so the daemon
// and the bare echo meet the same wake-up costs (across CPUs a round trip
// costs several times as much, and differently from run to run).  The
// flood comes from another CPU.
//
// Under the flood the request queue is full: a request first waits to be
// admitted, competing for each freed place with the flood's blocked sender
// (the kernel wakes both and the first to run wins), and only then queues
// behind the events ahead of it.  The admission is the kernel's and is
// shown on its own; the daemon's part is the wait from admission to the
// reply, set against the most events that can be ahead of an admitted
// request (a full queue's, and the one in the daemon's hand), each costing
// what an event costs the daemon during that very flood.  (The length of
// the queue read before a send is no measure of what is ahead: the flood
// adds to it between the reading and the send.)
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <new>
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

namespace {

using namespace bench;
const int kRounds = 5000;

// A second process echoing every 4024-byte message back: the bare transport.
std::vector<double> bare_ping_pong()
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
    for (int i = 0; i < kRounds; i++) {
        auto start = Clock::now();
        m.mtype = 1;
        msgsnd(there, &m, sizeof m.text, 0);
        msgrcv(back, &m, sizeof m.text, 2, 0);
        times.push_back(us(Clock::now() - start));
    }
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

// The same get as the family client sends it, in its two parts: the wait
// to be admitted to the request queue, and the wait from then to the reply.
struct Timed {
    double admitted, served;
};

Timed mail_get_timed(int requestQueue, int replyQueue)
{
    Native m{};
    m.mtype = MSGQ_REQUEST_MTYPE;
    int32_t fields[] = {static_cast<int32_t>(getpid()), 0, MSG_GET_EMAIL_SETTING, 1, 0};
    memcpy(m.text, fields, sizeof fields);
    auto start = Clock::now();
    if (msgsnd(requestQueue, &m, sizeof m.text, 0) != 0)
        exit(1);
    auto admitted = Clock::now();
    if (msgrcv(replyQueue, &m, sizeof m.text, getpid(), 0) != static_cast<ssize_t>(sizeof m.text))
        exit(1);
    return {us(admitted - start), us(Clock::now() - admitted)};
}

std::vector<double> daemon_gets()
{
    std::vector<double> times;
    for (int i = 0; i < kRounds; i++)
        times.push_back(mail_get());
    return times;
}

void post_motion()
{
    SEventPacket p{};
    p.type = 0x30001;
    p.source = 0x20001;
    p.length = 4;
    p.payload[0] = 1;
    event_msgq_post(&p, EVENT_PACKET_HEADER_SIZE + 4, MSG_POST_EVENT);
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

    std::vector<double> bareTimes = bare_ping_pong(), idleTimes = daemon_gets();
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
    printf("idle get round trip   mean %8.1f us  p99 %8.1f us   bare ping-pong mean %6.1f us  p99 %6.1f us   "
           "ratio %5.2f (target at most 1.5)\n",
           idle.mean, idle.p99, bare.mean, bare.p99, idle.mean / bare.mean);
    printf("  of which the store read (rl_getEmailSetting) mean %6.1f us; without it the ratio is %5.2f\n", store.mean,
           (idle.mean - store.mean) / bare.mean);

    // The flood, from another CPU, counting the events it got queued.
    auto *posted = static_cast<std::atomic<long> *>(
        mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    new (posted) std::atomic<long>(0);
    pid_t flood = fork();
    if (flood == 0) {
        pin_to(floodCpu);
        for (;;) {
            post_motion();
            posted->fetch_add(1, std::memory_order_relaxed);
        }
    }
    usleep(20 * 1000);
    int requestQueue = msgget(MSGQ_KEY_event_REQUEST, 0), replyQueue = msgget(MSGQ_KEY_event_REPLY, 0);
    size_t capacity = queue_capacity(requestQueue);
    std::vector<Timed> timed(kRounds);
    long posted0 = posted->load();
    auto start = Clock::now();
    for (int i = 0; i < kRounds; i++)
        timed[i] = mail_get_timed(requestQueue, replyQueue);
    double window = us(Clock::now() - start);
    long events = posted->load() - posted0;
    kill(flood, SIGKILL);
    waitpid(flood, nullptr, 0);

    // What one event costs the daemon during the flood: the window less
    // the requests' own share (their idle cost), over the events it drained.
    double perEvent = events > 0 ? (window - kRounds * idle.mean) / events : 0;
    std::vector<double> admissions, served, waits;
    int late = 0;
    double worstExcess = 0;
    double allowed = capacity * perEvent + idle.p99;
    for (int i = 0; i < kRounds; i++) {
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
    const double stall = 100;
    auto stalls = [stall](const std::vector<double> &v) {
        return std::count_if(v.begin(), v.end(), [stall](double t) { return t > stall; });
    };
    printf("get under event flood mean %8.1f us  p99 %8.1f us  max %8.1f us   (admission to the full queue mean %.1f "
           "p99 %.1f max %.1f us; queue of %zu)\n",
           busy.mean, busy.p99, busy.max, admit.mean, admit.p99, admit.max, capacity);
    printf("  served after admission mean %8.1f us  p99 %8.1f us  max %8.1f us   one event %.2f us (%ld events)   "
           "requests waiting longer than the events ahead need: %d of %d (worst by %.1f us; target 0)\n",
           serve.mean, serve.p99, serve.max, perEvent, events, late, kRounds, worstExcess);
    printf("  round trips over %.0f us: bare ping-pong %ld, idle get %ld, served under the flood %ld (of %d each)\n", stall,
           long(stalls(bareTimes)), long(stalls(idleTimes)), long(stalls(served)), kRounds);

    kill(daemon, SIGTERM);
    int status = 0;
    waitpid(daemon, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
