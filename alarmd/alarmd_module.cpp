// The event manager's module: descriptor, init and deinit.
#include "alarmd.h"
#include "event_notify.h"
#include "event_policy.h"
#include "mngr.h"
#include "msgq_family_keys.h"

#include <stdio.h>

const mngr_module mngr_module_event = {
    "event manager", MSGQ_KEY_event_REQUEST, MSGQ_KEY_event_REPLY, alarmd_init, alarmd_deinit, alarmd_dispatch, 0xC000,
    0xCFFF,
};

int alarmd_init(int level)
{
    (void)level;
    printf("alarmd: init()\n");
    mdLimiter_load();
    eventPolicy_init();
    eventNotify_init();
    pthread_mutex_lock(&schedule_mutex);
    // Raised before scheduleEvent_init, so a rebuild of the table is already pending when
    // scheduling starts.
    schedule_changed = 1;
    pthread_mutex_unlock(&schedule_mutex);
    scheduleEvent_init();
    return 0;
}

int alarmd_deinit()
{
    printf("alarmd: deinit\n");
    eventNotify_deinit();
    // Scheduling is not shut down yet, so the rules are torn down under the lock that guards their
    // list; it is released before scheduleEvent_deinit, which therefore runs without holding it.
    pthread_mutex_lock(&schedule_mutex);
    eventPolicy_deinit();
    pthread_mutex_unlock(&schedule_mutex);
    scheduleEvent_deinit();
    return 0;
}
