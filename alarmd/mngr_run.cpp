// Program start-up, the serving loop and the orderly stop.
//
// SIGTERM is blocked in every thread and taken by one waiting thread, which
// sets the stop flag and then wakes the main thread's blocking receive with a
// message of its own.  A SIGTERM can therefore neither land in a worker
// thread nor slip in between the flag test and the receive.
#include "mngr.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <unistd.h>

#include <atomic>

#include "cmd_runner.h"

namespace {

// Set by the SIGTERM waiter thread (or, when it could not start, by the
// handler itself: an int store is lock-free on every target); read by the loop.
std::atomic<int> stopFlag{0};

// Queues a wake-up on the request queue: a request from this very process,
// which the loop recognises and does not dispatch.  Never waits: when the
// queue is full the receive returns anyway.
void post_wakeup()
{
    int qid = mngr_request_queue_id();
    if (qid == -1)
        return;
    struct {
        long mtype;
        unsigned char text[MSGQ_TEXT_SIZE];
    } wake;
    memset(&wake, 0, sizeof wake);
    wake.mtype = MSGQ_REQUEST_MTYPE;
    int32_t pid = static_cast<int32_t>(getpid());
    memcpy(wake.text, &pid, sizeof pid);
    msgsnd(qid, &wake, MSGQ_TEXT_SIZE, IPC_NOWAIT);
}

void *sigterm_waiter(void *)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    mngr_sigterm_handler(sig);
    post_wakeup();
    return nullptr;
}

bool is_wakeup(const MsgqMessage &msg)
{
    static const int32_t self = static_cast<int32_t>(getpid());
    return msg.pid == self;
}

}  // namespace

void mngr_sigterm_handler(int signal)
{
    if (signal == SIGTERM)
        stopFlag.store(1);
}

int mngr_run(const mngr_module *module, int argc, char **argv)
{
    // Traces reach pipes line by line; a reader that went away must not
    // kill the daemon through SIGPIPE.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    signal(SIGPIPE, SIG_IGN);

    int level = argc > 1 ? atoi(argv[1]) : 0;
    printf("[%s]: BEGIN startup at level %d!\n", argv[0], level);

    signal(SIGTERM, mngr_sigterm_handler);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);

    if (mngr_init_msgq(module->requestKey, module->replyKey) != 0) {
        fprintf(stderr, "[%s]: unable to create queue! Exit program.\n", argv[0]);
        exit(1);
    }

    pthread_t waiter;
    bool haveWaiter = pthread_create(&waiter, nullptr, sigterm_waiter, nullptr) == 0;
    if (module->init)
        module->init(0);
    if (!haveWaiter)  // fall back to the handler on the main thread
        pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
    printf("[%s]: DONE startup!\n", argv[0]);

    MsgqMessage request;
    while (!stopFlag.load()) {
        if (mngr_recv_msgq(&request) != 0)
            continue;
        if (is_wakeup(request))
            continue;
        mngr_dispatch(module, &request);
    }

    if (module->deinit)
        module->deinit();
    // The workers' delivery tools end with the daemon, not after it.
    cmd_end_all();
    mngr_deinit_msgq();
    if (haveWaiter)
        pthread_join(waiter, nullptr);
    return 0;
}
