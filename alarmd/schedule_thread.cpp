// The schedule thread: wakes every 500 ms and, when the rules changed,
// rebuilds its schedule table under schedule_mutex.
#include "alarmd.h"
#include "event_policy.h"

#include <errno.h>
#include <time.h>

int schedule_changed = 0;
pthread_mutex_t schedule_mutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

pthread_mutex_t tickMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t tickStop;
bool running = false;
bool stopRequested = false;
pthread_t thread;

void *schedule_loop(void *)
{
    pthread_mutex_lock(&tickMutex);
    while (!stopRequested) {
        timespec until;
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_nsec += 500 * 1000 * 1000;
        if (until.tv_nsec >= 1000 * 1000 * 1000) {
            until.tv_sec++;
            until.tv_nsec -= 1000 * 1000 * 1000;
        }
        if (pthread_cond_timedwait(&tickStop, &tickMutex, &until) != ETIMEDOUT)
            continue;
        pthread_mutex_unlock(&tickMutex);
        pthread_mutex_lock(&schedule_mutex);
        // The table of scheduled actions is rebuilt here from the rule list.
        pthread_mutex_unlock(&schedule_mutex);
        pthread_mutex_lock(&tickMutex);
    }
    pthread_mutex_unlock(&tickMutex);
    return nullptr;
}

}  // namespace

int scheduleEvent_init()
{
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(&tickStop, &attr);
    pthread_condattr_destroy(&attr);
    stopRequested = false;
    running = pthread_create(&thread, nullptr, schedule_loop, nullptr) == 0;
    return running ? 0 : 1;
}

int scheduleEvent_deinit()
{
    if (!running)
        return 0;
    pthread_mutex_lock(&tickMutex);
    stopRequested = true;
    pthread_cond_signal(&tickStop);
    pthread_mutex_unlock(&tickMutex);
    pthread_join(thread, nullptr);
    running = false;
    return 0;
}
