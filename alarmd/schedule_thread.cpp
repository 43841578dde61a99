// The schedule thread: wakes every 500 ms (monotonic time, so a moved wall
// clock changes what is due, never the tick), rebuilds its table when the
// rules changed, and starts and stops scheduled recording and snapshots at
// the edges of their intervals.
#include "alarmd.h"
#include "event_policy.h"
#include "ms_clock.h"
#include "process_run.h"
#include "schedule_table.h"
#include "snapshot_schedule.h"

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "cam_path.h"

int schedule_changed = 0;
pthread_mutex_t schedule_mutex = PTHREAD_MUTEX_INITIALIZER;

namespace {

pthread_mutex_t tickMutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t tickStop;
bool running = false;
bool stopRequested = false;
pthread_t thread;

// Owned by the schedule thread.
ScheduleType scheduleTable[MAX_SCHEDULE_TYPES];
int32_t waitCounter = 0;

// The recorder: 0 idle, 1 record runs, 2 it ended and its thread waits to be
// joined.  Written by the record thread, read by the schedule thread.
std::atomic<int32_t> recordState{0};
pthread_t recordThread;
bool recordThreadStarted = false;
struct {
    struct tm startTime;
    int32_t secondsLeft;
} recordRequest;
// The record program while it runs and is not yet reaped (0 otherwise), so
// that a signal never reaches a process that reused its pid.
pthread_mutex_t childMutex = PTHREAD_MUTEX_INITIALIZER;
pid_t recordChild = 0;
// Monotonic milliseconds of the last recording's start (written by the
// schedule thread) and end (by the record thread before it sets recordState
// to 2, which the schedule thread reads first).
int64_t recordStartMs = 0, recordEndMs = 0;
// A recording that ended at once is started again no sooner than this.
constexpr int64_t kRetryMs = 60 * 1000;
constexpr int64_t kAtOnceMs = 60 * 1000;
int64_t retryNotBeforeMs = 0;

const char kWorkTmp[] = "/mnt/sd/IPCamWorkArea/tmp";

void *record_thread(void *)
{
    char name[32];
    snprintf(name, sizeof name, "%02d%02d_schedule.mp4", recordRequest.startTime.tm_hour,
             recordRequest.startTime.tm_min);
    pid_t pid = spawn_program({"record", "-d", std::to_string(recordRequest.secondsLeft), name});
    if (pid > 0) {
        pthread_mutex_lock(&childMutex);
        recordChild = pid;
        pthread_mutex_unlock(&childMutex);
        // Waits for the end without reaping, so the pid stays this child's
        // until it is forgotten under the lock.
        siginfo_t info;
        while (waitid(P_PID, pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
        }
        pthread_mutex_lock(&childMutex);
        recordChild = 0;
        pthread_mutex_unlock(&childMutex);
        while (waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
        }
    }
    printf("recording stop\n");
    recordEndMs = monotonic_ms();
    recordState.store(2);
    return nullptr;
}

int record_start(const struct tm *startTime, int32_t secondsLeft)
{
    if (recordThreadStarted)
        return 1;  // the last recording was not cleaned up
    recordRequest.startTime = *startTime;
    recordRequest.secondsLeft = secondsLeft;
    recordState.store(1);
    recordStartMs = monotonic_ms();
    if (pthread_create(&recordThread, nullptr, record_thread, nullptr) != 0) {
        fprintf(stderr, "Error: pthread_create");
        recordState.store(0);
        return 1;
    }
    recordThreadStarted = true;
    return 0;
}

// Joins the record thread; a record program still running is ended first
// (SIGTERM, and SIGKILL when it outlives that by 5 s), so this never waits
// for the rest of an interval.
void record_finish()
{
    if (!recordThreadStarted)
        return;
    int64_t since = monotonic_ms();
    bool termSent = false, killSent = false;
    while (recordState.load() != 2) {
        pthread_mutex_lock(&childMutex);
        if (recordChild > 0 && !termSent) {
            kill(recordChild, SIGTERM);
            termSent = true;
            since = monotonic_ms();
        } else if (recordChild > 0 && !killSent && monotonic_ms() - since > 5000) {
            kill(recordChild, SIGKILL);
            killSent = true;
        }
        pthread_mutex_unlock(&childMutex);
        sleep_ms(20);
    }
    pthread_join(recordThread, nullptr);
    recordThreadStarted = false;
    recordState.store(0);
}

// Entries of the card's work folder, -1 when it cannot be listed.
int work_entries()
{
    DIR *d = opendir(camPath(kWorkTmp).c_str());
    if (!d)
        return -1;
    int n = 0;
    while (readdir(d))
        n++;
    closedir(d);
    return n;
}

int record_stop()
{
    printf("try shutdown recording...\n");
    run_program({"killall", "-s", "SIGHUP", "openRTSP"});
    int before = work_entries();
    if (before < 0) {
        perror("scandir");
        record_finish();
        return -1;
    }
    std::string pidFile = camPath("/var/run/record.pid");
    if (access(pidFile.c_str(), R_OK) == 0) {
        run_program({"killall", "-s", "SIGUSR1", "record"});
        run_program({"killall", "-s", "SIGUSR1", "record"});
        for (int i = 0; i < 100 && work_entries() != before - 1; i++)
            sleep_ms(100);
        printf("File had been moved to IPCAM_ folder!\n");
        run_program({"killall", "record"});
        sleep_ms(1);
        unlink(pidFile.c_str());
    }
    run_program({"killall", "-s", "SIGHUP", "openRTSP"});
    record_finish();
    printf("shutdown recording done\n");
    return 0;
}

void stop_action(int32_t actionId)
{
    if (actionId == ACTION_SAVESTREAM) {
        int32_t state = recordState.load();
        if (state == 1 || state == 2)
            record_stop();
    } else if (actionId == ACTION_SNAPSHOT) {
        snapshotSchedule_stop();
    }
}

void schedule_action_reset()
{
    printf("schedule_action_reset\n");
    static ScheduleType fresh[MAX_SCHEDULE_TYPES];
    scheduleTable_build(fresh, &eventPolicy);
    scheduleTable_carryOver(scheduleTable, fresh, stop_action);
    memcpy(scheduleTable, fresh, sizeof scheduleTable);
    scheduleTable_print(scheduleTable);
}

void schedule_tick()
{
    ScheduleRequest request;
    memset(&request, 0, sizeof request);
    time_t now = time(nullptr);
    if (now == static_cast<time_t>(-1)) {
        printf("time() failed\n");
        return;
    }
    struct tm local;
    if (!localtime_r(&now, &local)) {
        printf("localtime() failed\n");
        return;
    }
    int32_t t = local.tm_wday * 86400 + local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    scheduleTable_evaluate(scheduleTable, t, &request);
    request.startTime = local;

    if (request.startRecording) {
        ScheduleType &entry = scheduleTable[request.recordIndex];
        if (monotonic_ms() < retryNotBeforeMs) {
            entry.running = 0;  // asked again at a later tick
        } else if (record_start(&local, request.secondsLeft) != 0) {
            printf("execute recording failed\n");
            entry.running = 0;
        }
    }
    if (request.recordingActive && recordState.load() == 2) {
        // The program ended before the interval did: cleaned up now, started
        // again at the next tick, or a minute after its start when it ended
        // at once.
        if (recordEndMs - recordStartMs < kAtOnceMs)
            retryNotBeforeMs = recordStartMs + kRetryMs;
        record_stop();
        scheduleTable[request.recordIndex].running = 0;
    }
    if (request.stopRecording) {
        ScheduleType &entry = scheduleTable[request.recordIndex];
        if (recordState.load() == 2) {
            record_stop();
        } else if (waitCounter > 3) {
            record_stop();
            entry.running = 0;
            waitCounter = 0;
        } else {
            printf("wait record termination...\n");
            entry.running = 1;
            waitCounter++;
        }
    }
    if (request.startSnapshot && snapshotSchedule_start(&request) != 0) {
        printf("execute recording failed\n");
        scheduleTable[request.snapshotIndex].running = 0;
    }
    if (request.stopSnapshot) {
        snapshotSchedule_stop();
        scheduleTable[request.snapshotIndex].running = 0;
    }
}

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
        if (schedule_changed) {
            schedule_action_reset();
            schedule_changed = 0;
        }
        pthread_mutex_unlock(&schedule_mutex);
        schedule_tick();
        pthread_mutex_lock(&tickMutex);
    }
    pthread_mutex_unlock(&tickMutex);
    for (const ScheduleType &entry : scheduleTable)
        if (entry.active)
            stop_action(entry.actionId);
    // A recording stopped meanwhile by nothing else still ends here.
    record_finish();
    snapshotSchedule_shutdown();
    memset(scheduleTable, 0, sizeof scheduleTable);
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
    if (!running)
        fprintf(stderr, "Error: pthread_create");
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
    printf("scheduleEvent: deinit\n");
    return 0;
}
