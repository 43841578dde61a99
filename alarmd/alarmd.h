// The event manager module: its init, deinit and command dispatcher, and the
// state it shares with the schedule thread.
#ifndef ALARMD_ALARMD_H
#define ALARMD_ALARMD_H

#include <pthread.h>
#include <stdint.h>

// Asks the schedule thread to rebuild its table; guarded by schedule_mutex,
// which also guards every change of the in-memory rule list.
extern int schedule_changed;
extern pthread_mutex_t schedule_mutex;

int alarmd_init(int level);
int alarmd_deinit();
int32_t alarmd_dispatch(uint32_t id, const void *request, uint32_t length, void *reply, uint32_t capacity,
                        uint32_t *replyLength, int32_t *result, int32_t needReply);

// Turns the PIR sensor ("PIR") or sound detection ("AD") on or off to follow
// an event rule; any other name does nothing.
void eventPolicy_switchSensor(const char *eventName, int enabled);

#endif
