// Cost of the transport against the bare kernel calls, measured in one run:
//   send  - a family send round trip to a do-nothing server in another
//           process, against a bare msgsnd/msgrcv ping-pong of 4024 bytes;
//   post  - sysl_postEvent to a draining server, against a bare 4024-byte
//           msgsnd to the same kind of reader.
// Prints each as a ratio (target: at most 1.3).  Run it in its own IPC
// namespace: tools/isolate msgq_bench [iterations].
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

#include "event_codes.h"
#include "msgq.h"
#include "sysl_event.h"

namespace {

struct Native {
    long mtype;
    unsigned char text[MSGQ_TEXT_SIZE];
};

// The serving side, in a child process: receives requests of type 1 and,
// when `reply` is set, answers each with an empty reply to its sender.
pid_t start_server(int key1, int key2, bool reply)
{
    int q1 = msgget(key1, IPC_CREAT | 0600), q2 = msgget(key2, IPC_CREAT | 0600);
    pid_t pid = fork();
    if (pid == 0) {
        Native m;
        for (;;) {
            if (msgrcv(q1, &m, sizeof m.text, 1, 0) < 0)
                _exit(0);
            if (!reply)
                continue;
            int32_t sender;
            memcpy(&sender, m.text, 4);
            m.mtype = sender;
            int32_t one = 1, zero = 0;
            memcpy(m.text, &one, 4);
            memcpy(m.text + 12, &zero, 4); // needReply
            memcpy(m.text + 16, &zero, 4); // len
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

// Microseconds per call of each contender, measured in alternating
// batches so that load from elsewhere hits all of them alike; the fastest
// batch of each counts.
std::vector<double> fastest(int n, const std::vector<std::function<void()>> &calls)
{
    std::vector<double> best(calls.size(), 1e30);
    for (int round = 0; round < 9; round++)
        for (size_t c = 0; c < calls.size(); c++) {
            auto t0 = std::chrono::steady_clock::now();
            for (int i = 0; i < n; i++)
                calls[c]();
            double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / n;
            best[c] = std::min(best[c], us);
        }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    int n = argc > 1 ? atoi(argv[1]) : 5000;
    const int rt1 = 0x0BE70001, rt2 = 0x0BE70002, ow1 = 0x0BE70003, ow2 = 0x0BE70004;
    pid_t servers[] = {
        start_server(rt1, rt2, true),
        start_server(MSGQ_KEY_cam_REQUEST, MSGQ_KEY_cam_REPLY, true),
        start_server(ow1, ow2, false),
        start_server(MSGQ_KEY_event_REQUEST, MSGQ_KEY_event_REPLY, false),
    };
    int q1 = msgget(rt1, 0), q2 = msgget(rt2, 0), qpost = msgget(ow1, 0);
    long me = getpid();
    Native m = {};
    int result;
    const uint8_t mask[4] = {1, 0, 0, 0};

    std::vector<double> us = fastest(n, {
        [&] { // bare ping-pong
            m.mtype = 1;
            memcpy(m.text, &me, 4);
            msgsnd(q1, &m, sizeof m.text, 0);
            msgrcv(q2, &m, sizeof m.text, me, 0);
        },
        [&] { cam_msgq_send(nullptr, 0, nullptr, nullptr, 0x8001, &result); },
        [&] { // bare one-way send
            m.mtype = 1;
            msgsnd(qpost, &m, sizeof m.text, 0);
        },
        [&] { sysl_postEvent(EVENT_MD, EVENT_SOURCE_CH1, mask, 4); },
    });

    stop_server(servers[0], rt1, rt2);
    stop_server(servers[1], MSGQ_KEY_cam_REQUEST, MSGQ_KEY_cam_REPLY);
    stop_server(servers[2], ow1, ow2);
    stop_server(servers[3], MSGQ_KEY_event_REQUEST, MSGQ_KEY_event_REPLY);

    printf("bare ping-pong     %8.2f us\n", us[0]);
    printf("family send        %8.2f us   ratio %.2f (target <= 1.3)\n", us[1], us[1] / us[0]);
    printf("bare one-way send  %8.2f us\n", us[2]);
    printf("event post         %8.2f us   ratio %.2f to one-way, %.2f to ping-pong (target <= 1.3)\n",
           us[3], us[3] / us[2], us[3] / us[0]);
    return 0;
}
