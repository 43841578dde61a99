// Settings of the motion rate limiter: how many motion events pass per window.
#include "event_policy.h"

#include "settings/accessors.h"

MdLimiterSettings mdLimiter = {1, 0};

// Unreadable settings leave one event per empty window, so motion is never
// silenced by a broken store.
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
    return rc;
}
