/*
 * Holds the state common to environments and builds rescheduling from the two scheduler
 * primitives.
 */
#include "UsageEnvironment.hh"

UsageEnvironment::UsageEnvironment(TaskScheduler& scheduler)
    : liveMediaPriv(NULL), groupsockPriv(NULL), fScheduler(scheduler) {}
UsageEnvironment::~UsageEnvironment() {}

void UsageEnvironment::reclaim() {
  // Needs an environment made with new; callers must not touch it afterwards.
  if (liveMediaPriv == NULL && groupsockPriv == NULL) delete this;
}

TaskScheduler::TaskScheduler() {}
TaskScheduler::~TaskScheduler() {}

void TaskScheduler::rescheduleDelayedTask(TaskToken& task, int64_t microseconds, TaskFunc* proc,
                                          void* clientData) {
  // Cancelled first, so the old task cannot run beside its replacement.
  unscheduleDelayedTask(task);
  task = scheduleDelayedTask(microseconds, proc, clientData);
}
