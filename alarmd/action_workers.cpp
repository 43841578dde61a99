// Worker pools and their starters.  The main thread alone takes slots; a
// worker gives its slot back as its last step, whichever way it ends.
#include "action_workers.h"

#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>

#include <atomic>
#include <new>

namespace {

constexpr size_t kWorkerStack = 256 * 1024;  // workers keep big records on the heap

struct Pool {
    int size;
    bool perChannel;      // channel n uses slot n - 1
    const char *warning;  // printf format; the channel is its argument when perChannel
    std::atomic<int32_t> busy[5];
};

Pool clipPool{5, true, "Warning: channel[%d] is still undergoing capturing\n", {}};
Pool detectionPool{5, true, "Warning: channel[%d] is still undergoing capturing\n", {}};
Pool requestedPool{5, true, "Warning: channel[%d] is still undergoing capturing\n", {}};
Pool mailPool{3, false, "Warning: reach maximum sending email instances\n", {}};
Pool httpPool{1, false, "Warning: reach maximum sending http instances\n", {}};
Pool udpPool{1, false, "Warning: reach maximum sending udp instances\n", {}};
Pool multicastPool{1, false, "Warning: reach maximum sending multicast instances\n", {}};

// A slot of the pool, or -1 after the pool's warning (a channel outside
// 1 to 5 is refused silently).
int take_slot(Pool &pool, int channel)
{
    if (pool.perChannel) {
        if (channel < 1 || channel > pool.size)
            return -1;
        int32_t idle = 0;
        if (pool.busy[channel - 1].compare_exchange_strong(idle, 1))
            return channel - 1;
        fprintf(stderr, pool.warning, channel);
        return -1;
    }
    for (int i = 0; i < pool.size; i++) {
        int32_t idle = 0;
        if (pool.busy[i].compare_exchange_strong(idle, 1))
            return i;
    }
    fprintf(stderr, "%s", pool.warning);
    return -1;
}

// A pool whose worker comes with the delivery utilities: the action is
// refused with the pool's warning, as when its slots are taken.
int refuse(Pool &pool, int channel)
{
    if (pool.perChannel) {
        if (channel >= 1 && channel <= pool.size)
            fprintf(stderr, pool.warning, channel);
    } else {
        fprintf(stderr, "%s", pool.warning);
    }
    return 1;
}

struct Job {
    Pool *pool;
    int slot;
    int eventType;
    int source;
    EventUdpTarget udp;
    EventMulticastTarget multicast;
};

// Frees the job's slot and the job itself however the worker ends.
struct SlotRelease {
    Job *job;
    ~SlotRelease()
    {
        job->pool->busy[job->slot].store(0, std::memory_order_release);
        delete job;
    }
};

void *udp_worker(void *arg)
{
    Job *job = static_cast<Job *>(arg);
    SlotRelease release{job};
    SendUDPNotify(job->eventType, job->source, job->udp);
    return nullptr;
}

void *multicast_worker(void *arg)
{
    Job *job = static_cast<Job *>(arg);
    SlotRelease release{job};
    SendMULTICASTNotify(job->eventType, job->source, job->multicast);
    return nullptr;
}

// Starts a detached worker for the job; on failure the slot is freed.
int start_detached(void *(*worker)(void *), Job *job)
{
    pthread_attr_t attr;
    int rc = 1;
    if (pthread_attr_init(&attr) != 0) {
        fprintf(stderr, "Error: pthread_attr_init\n");
    } else {
        if (pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) != 0) {
            fprintf(stderr, "Error: pthread_attr_setdetachstate(PTHREAD_CREATE_DETACHED)\n");
        } else {
            pthread_attr_setstacksize(&attr, kWorkerStack);
            // Workers never take SIGTERM: it must reach the thread that
            // stops the daemon, whatever mask the starter runs with.
            sigset_t term, before;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            pthread_sigmask(SIG_BLOCK, &term, &before);
            pthread_t thread;
            if (pthread_create(&thread, &attr, worker, job) != 0)
                fprintf(stderr, "Error: pthread_create");
            else
                rc = 0;
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
        }
        pthread_attr_destroy(&attr);
    }
    if (rc != 0) {
        job->pool->busy[job->slot].store(0, std::memory_order_release);
        delete job;
    }
    return rc;
}

int start_notice(Pool &pool, void *(*worker)(void *), int eventType, int source, const SEventActionSet *set)
{
    int slot = take_slot(pool, 0);
    if (slot < 0)
        return 1;
    Job *job = new (std::nothrow) Job{&pool, slot, eventType, source, set->udpBlock, set->multicastBlock};
    if (!job) {
        pool.busy[slot].store(0, std::memory_order_release);
        return 1;
    }
    return start_detached(worker, job);
}

}  // namespace

int clip_start(int channel, const SEventActionSet *)
{
    return refuse(clipPool, channel);
}

int detectionSnapshot_start(int channel, const SEventActionSet *)
{
    return refuse(detectionPool, channel);
}

int requestedSnapshot_start(int channel, const SEventActionSet *)
{
    return refuse(requestedPool, channel);
}

int mail_start(const SEventActionSet *)
{
    return refuse(mailPool, 0);
}

int http_start(const SEventActionSet *)
{
    return refuse(httpPool, 0);
}

int udp_start(int eventType, int source, const SEventActionSet *set)
{
    return start_notice(udpPool, udp_worker, eventType, source, set);
}

int multicast_start(int eventType, int source, const SEventActionSet *set)
{
    return start_notice(multicastPool, multicast_worker, eventType, source, set);
}
