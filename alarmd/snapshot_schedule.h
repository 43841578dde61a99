// Scheduled snapshots: one thread taking a snapshot cycle after cycle while
// a SNAPSHOT schedule type is inside one of its intervals.
#ifndef ALARMD_SNAPSHOT_SCHEDULE_H
#define ALARMD_SNAPSHOT_SCHEDULE_H

#include "schedule_table.h"

// Starts the snapshot thread with a copy of the request; 0, or 1 after
// "Error: pthread_create".  A thread still finishing its last cycle ends
// first: one snapshot thread runs at a time.
int snapshotSchedule_start(const ScheduleRequest *request);

// Asks the thread to end after its current cycle; does not wait.  0.
int snapshotSchedule_stop();

// At the daemon's stop: ends the thread's wait for its next snapshot and
// waits up to 5 s for it to end; 0 when none runs any more, else 1.
int snapshotSchedule_shutdown();

// The period of the snapshot cycle: the last snapshot rule's
// snapshotInterval, at least 1 s.
int snapshotSchedule_period(const EventPolicySetting *policy);

#endif
