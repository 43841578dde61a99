// The motion rate limiter: of every `threshold` motion events inside one
// window of `windowMs`, one passes.  Time is 64-bit milliseconds of the
// monotonic clock, so a long-open window neither overflows nor moves with
// the wall clock.
#include "event_policy.h"

#include <time.h>

#include "ms_clock.h"
#include "settings/accessors.h"

MdLimiterSettings mdLimiter = {1, 0};

namespace {

struct LimiterState {
    int32_t count;
    bool windowOpen;
    int64_t startMs;
};
LimiterState limiter = {0, false, 0};

}  // namespace

// Unreadable settings let every event through, so motion is never silenced
// by a broken store.
int mdLimiter_load()
{
    MDPolicySetting policy = {};
    int rc = rl_getMDPolicySetting(&policy);
    if (rc == 0) {
        mdLimiter.threshold = policy.count;
        mdLimiter.windowMs = policy.interval;
    } else {
        mdLimiter.threshold = 1;
        mdLimiter.windowMs = 0;
    }
    limiter = {0, false, 0};
    return rc;
}

int mdLimiter_passAt(int64_t nowMs)
{
    int64_t elapsed = limiter.windowOpen ? nowMs - limiter.startMs : int64_t(mdLimiter.windowMs) + 1;
    if (elapsed > mdLimiter.windowMs) {
        limiter = {1, true, nowMs};
        return limiter.count >= mdLimiter.threshold ? 1 : 0;
    }
    if (++limiter.count >= mdLimiter.threshold) {
        limiter = {0, false, 0};
        return 1;
    }
    return 0;
}

int mdLimiter_pass() { return mdLimiter_passAt(monotonic_ms()); }
