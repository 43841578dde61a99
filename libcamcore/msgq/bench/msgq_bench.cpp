// Cost of the transport against the bare kernel calls, measured in one run:
//   send  - a family send round trip, against a bare msgsnd/msgrcv
//           ping-pong of the same 4024-byte request and reply;
//   post  - sysl_postEvent, against a bare one-way 4024-byte msgsnd.
// The two contenders of each pair talk to the very same server process over
// the very same queues, and their batches alternate in order.  The client
// and the server are pinned to one CPU: a round trip's cost is mostly its
// two wake-ups, which cost a few microseconds on one CPU and ten to a
// hundred across CPUs (more on a loaded machine), so contenders whose peers
// the scheduler placed differently measured placement, not the library.
// Prints each as a ratio (target: at most 1.3).  Run it in its own IPC
// namespace: tools/isolate msgq_bench [iterations].
#include <sched.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include "bench_row.h"
#include "event_codes.h"
#include "msgq.h"
#include "sysl_event.h"

namespace {

struct Native {
    long mtype;
    unsigned char text[MSGQ_TEXT_SIZE];
};

// Offsets in the text after mtype.
constexpr size_t kPid = 0, kNeedReply = 12, kLen = 16;

void put32(unsigned char *p, int32_t v) { memcpy(p, &v, 4); }

// The serving side, in a child process: receives every request of type 1 on
// the key pair and answers those that ask for a reply with an empty reply to
// their sender, as a do-nothing daemon would.
// The CPU of the client, shared by the server.
int serverCpu = 0;

void pin_to(int cpu)
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set);
}

pid_t start_server(int key1, int key2)
{
    int q1 = msgget(key1, IPC_CREAT | 0600), q2 = msgget(key2, IPC_CREAT | 0600);
    pid_t pid = fork();
    if (pid == 0) {
        pin_to(serverCpu);
        Native m;
        for (;;) {
            if (msgrcv(q1, &m, sizeof m.text, MSGQ_REQUEST_MTYPE, 0) < 0)
                _exit(0);
            int32_t sender, needReply;
            memcpy(&sender, m.text + kPid, 4);
            memcpy(&needReply, m.text + kNeedReply, 4);
            if (!needReply)
                continue;
            m.mtype = sender;
            put32(m.text + kPid, MSGQ_REPLY_PID);
            put32(m.text + kLen, 0);
            msgsnd(q2, &m, sizeof m.text, IPC_NOWAIT);
        }
    }
    return pid;
}

void stop_server(pid_t pid, int key1, int key2)
{
    msgctl(msgget(key1, 0), IPC_RMID, nullptr);
    msgctl(msgget(key2, 0), IPC_RMID, nullptr);
    waitpid(pid, nullptr, 0);
}

using Clock = std::chrono::steady_clock;

double us_since(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

// A contender runs n calls and returns the microseconds they took.
using Contender = std::function<double(int n)>;

// Contender timing n back-to-back calls.
Contender calls(std::function<void()> call)
{
    return [call](int n) {
        auto t0 = Clock::now();
        for (int i = 0; i < n; i++)
            call();
        return us_since(t0);
    };
}

// Microseconds per call of each contender, in batches of n calls whose order
// alternates from round to round; the fastest batch of each counts.
std::vector<double> fastest(int n, const std::vector<Contender> &contenders)
{
    std::vector<double> best(contenders.size(), 1e30);
    for (int round = 0; round < 16; round++)
        for (size_t k = 0; k < contenders.size(); k++) {
            size_t c = round % 2 ? contenders.size() - 1 - k : k;
            best[c] = std::min(best[c], contenders[c](n) / n);
        }
    return best;
}

}  // namespace

int main(int argc, char **argv)
{
    int n = argc > 1 ? atoi(argv[1]) : 5000;
    const int camReq = MSGQ_KEY_cam_REQUEST, camRep = MSGQ_KEY_cam_REPLY;
    const int evReq = MSGQ_KEY_event_REQUEST, evRep = MSGQ_KEY_event_REPLY;
    long me = getpid();
    int cpu = sched_getcpu();
    pin_to(cpu);
    serverCpu = cpu;

    // Send: the request a family send makes (header, empty payload, a reply
    // asked), as bare calls.
    pid_t server = start_server(camReq, camRep);
    int q1 = msgget(camReq, 0), q2 = msgget(camRep, 0);
    Native request = {}, reply = {};
    int result;
    std::vector<double> send = fastest(n,
                                       {
                                           calls([&] {
                                               request.mtype = MSGQ_REQUEST_MTYPE;
                                               put32(request.text + kPid, static_cast<int32_t>(me));
                                               put32(request.text + kNeedReply, 1);
                                               msgsnd(q1, &request, sizeof request.text, 0);
                                               msgrcv(q2, &reply, sizeof reply.text, me, 0);
                                           }),
                                           calls([&] { cam_msgq_send(nullptr, 0, nullptr, nullptr, 0x8001, &result); }),
                                       });
    stop_server(server, camReq, camRep);

    // Post: what a poster pays to queue one event.  Each batch fills an
    // empty queue with nobody receiving, and the queue is emptied between
    // batches, untimed.  A reader that drains meanwhile makes each send's
    // cost depend on whether it finds the reader asleep (the send then pays
    // the wake-up) or busy (it only queues), and the faster contender keeps
    // the reader busy while the slower one keeps waking it.
    int qpost = msgget(evReq, IPC_CREAT | 0600);
    msgget(evRep, IPC_CREAT | 0600);
    struct msqid_ds ds;
    msgctl(qpost, IPC_STAT, &ds);
    int batch = std::max(1, static_cast<int>(ds.msg_qbytes / MSGQ_TEXT_SIZE) - 1);
    Native event = {}, drained;
    event.mtype = MSGQ_REQUEST_MTYPE;
    put32(event.text + kPid, static_cast<int32_t>(me));
    const uint8_t mask[4] = {1, 0, 0, 0};
    // Only the sends are timed, batch by batch.
    auto batched = [&](std::function<void()> one) -> Contender {
        return [&, one](int calls) {
            double total = 0;
            for (int done = 0; done < calls; done += batch) {
                auto t0 = Clock::now();
                for (int i = 0; i < batch; i++)
                    one();
                total += us_since(t0);
                while (msgrcv(qpost, &drained, sizeof drained.text, 0, IPC_NOWAIT) >= 0) {
                }
            }
            return total * calls / ((calls + batch - 1) / batch * batch);
        };
    };
    std::vector<double> post = fastest(n, {
                                              batched([&] { msgsnd(qpost, &event, sizeof event.text, IPC_NOWAIT); }),
                                              batched([&] { sysl_postEvent(EVENT_MD, EVENT_SOURCE_CH1, mask, 4); }),
                                          });
    msgctl(qpost, IPC_RMID, nullptr);
    msgctl(msgget(evRep, 0), IPC_RMID, nullptr);

    bench_row::ratio("family send / bare ping-pong", send[1] / send[0], bench_row::at_most(1.3),
                     "%.2f us, bare %.2f us", send[1], send[0]);
    bench_row::ratio("event post / bare one-way send", post[1] / post[0], bench_row::at_most(1.3),
                     "%.2f us, bare %.2f us", post[1], post[0]);
    return 0;
}
