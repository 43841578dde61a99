// Timeout loop: a list of one-shot timeouts sorted by due time, polled every
// 100 microseconds.  Polling keeps the loop a plain sleep-and-compare; the
// price is a wake-up every 100 microseconds while anything is pending.
#include "eloop.h"

#include <atomic>
#include <stdint.h>
#include <stdlib.h>
#include <sys/time.h>
#include <unistd.h>

#include "maker_util.h"

namespace {

struct eloop_timeout {
    int32_t sec;
    int32_t usec;  // 0 to 999999
    void *eloop_data;
    void *user_data;
    eloop_timeout_handler handler;
    eloop_timeout *next;
};

eloop_timeout *timeouts = nullptr;
std::atomic<int> terminate_flag{0};

constexpr int64_t kMicro = 1000000;

bool earlier(int32_t asec, int32_t ausec, int32_t bsec, int32_t busec)
{
    return asec < bsec || (asec == bsec && ausec < busec);
}

}  // namespace

extern "C" int eloop_register_timeout(int secs, int usecs, eloop_timeout_handler handler, void *eloop_data,
                                      void *user_data)
{
    eloop_timeout *t = static_cast<eloop_timeout *>(malloc(sizeof *t));
    if (!t)
        return -1;
    struct timeval now;
    sysGettimeofday(&now);
    // Sum in microseconds so a negative or oversized usecs borrows from or
    // carries into the seconds, keeping usec within 0..999999.
    int64_t due = (static_cast<int64_t>(now.tv_sec) + secs) * kMicro + now.tv_usec + usecs;
    int64_t sec = due / kMicro, usec = due % kMicro;
    if (usec < 0)
        usec += kMicro, sec -= 1;
    t->sec = static_cast<int32_t>(sec);
    t->usec = static_cast<int32_t>(usec);
    t->eloop_data = eloop_data;
    t->user_data = user_data;
    t->handler = handler;
    t->next = nullptr;

    eloop_timeout **link = &timeouts;
    while (*link && !earlier(t->sec, t->usec, (*link)->sec, (*link)->usec))
        link = &(*link)->next;
    t->next = *link;
    *link = t;
    return 0;
}

extern "C" void eloop_run(void)
{
    while (!terminate_flag.load() && timeouts) {
        usleep(100);
        struct timeval now;
        sysGettimeofday(&now);
        eloop_timeout *first = timeouts;
        if (earlier(static_cast<int32_t>(now.tv_sec), static_cast<int32_t>(now.tv_usec), first->sec, first->usec))
            continue;
        timeouts = first->next;
        first->handler(first->eloop_data, first->user_data);
        free(first);
    }
}

extern "C" void eloop_terminate(void) { terminate_flag.store(1); }

extern "C" void eloop_destroy(void)
{
    while (timeouts) {
        eloop_timeout *t = timeouts;
        timeouts = t->next;
        free(t);
    }
    terminate_flag.store(0);
}
