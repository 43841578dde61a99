// Round trip of an event-family get (mail settings) against the running
// daemon, as a ratio to a bare msgsnd/msgrcv ping-pong of the same message
// size measured in the same run; then the same round trip while another
// process floods the daemon with event posts, with each request's wait set
// against what the events queued ahead of it need.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

size_t queued_requests()
{
    msqid_ds ds;
    int q = msgget(MSGQ_KEY_event_REQUEST, 0);
    return q != -1 && msgctl(q, IPC_STAT, &ds) == 0 ? ds.msg_qnum : 0;
}

// Microseconds the daemon spends on one event post: a burst, then a get.
double event_cost()
{
    const int burst = 2000;
    auto start = Clock::now();
    for (int i = 0; i < burst; i++)
        post_motion();
    mail_get();
    return us(Clock::now() - start) / burst;
}

}  // namespace

int main()
{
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

    Stats bare = stats(bare_ping_pong());
    Stats idle = stats(daemon_gets());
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

    double perEvent = event_cost();
    pid_t flood = fork();
    if (flood == 0) {
        for (;;)
            post_motion();
    }
    usleep(20 * 1000);
    std::vector<double> waits;
    int late = 0;
    double worstExcess = 0;
    for (int i = 0; i < kRounds; i++) {
        size_t ahead = queued_requests();
        double t = mail_get();
        // What this request may take: the events ahead of it, then its own
        // round trip as measured idle (p99), with the next event possibly
        // already in hand.
        double allowed = (ahead + 1) * perEvent + idle.p99;
        if (t > allowed) {
            late++;
            worstExcess = std::max(worstExcess, t - allowed);
        }
        waits.push_back(t);
    }
    kill(flood, SIGKILL);
    waitpid(flood, nullptr, 0);
    Stats busy = stats(waits);
    printf("get under event flood mean %8.1f us  p99 %8.1f us  max %8.1f us   one event %.2f us   "
           "requests waiting longer than the events ahead need: %d of %d (worst by %.1f us; target 0)\n",
           busy.mean, busy.p99, busy.max, perEvent, late, kRounds, worstExcess);

    kill(daemon, SIGTERM);
    int status = 0;
    waitpid(daemon, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
