// The snapshot thread.  Each cycle re-reads the event policy, so rules
// changed meanwhile take effect at the next snapshot.
#include "snapshot_schedule.h"

#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <string>

#include "action_workers.h"
#include "cam_path.h"
#include "ms_clock.h"
#include "record_field.h"
#include "settings/accessors.h"

namespace {

// The generation of the thread that may run: a stop sets 0, a start a new
// one, so a thread still finishing its last cycle never runs on for a later
// start.
std::atomic<uint32_t> runGeneration{0};
uint32_t lastGeneration = 0;  // written by the schedule thread only
// Held by a snapshot thread for its whole life.
pthread_mutex_t oneAtATime = PTHREAD_MUTEX_INITIALIZER;
// Set when the daemon stops: the wait for the next snapshot ends early.
std::atomic<bool> quitting{false};

struct Start {
    uint32_t generation;
    ScheduleRequest request;
};

bool is_snapshot_rule(const EventRuleSetting &r)
{
    return strstr(field_text(r.actions).c_str(), "SNAPSHOT") && field_text(r.eventName) == "SCHEDULE" && r.enabled == 1;
}

// One cycle: the destinations of the snapshot rules covering now, the
// snapshot after the period, its delivery and deletion.
void snapshot_cycle(EventPolicySetting *policy)
{
    bool sd = false, ftp = false, email = false, samba = false;
    time_t now = time(nullptr);
    struct tm local;
    memset(&local, 0, sizeof local);
    localtime_r(&now, &local);
    int last = 0;
    bool read = rl_getEventPolicySetting(policy) == 0;
    int count = read ? policy->ruleList.size : 0;
    if (count < 0 || count > 15)
        count = 15;
    for (int i = 0; i < count; i++) {
        const EventRuleSetting &r = policy->ruleList.cEntry[i];
        if (!is_snapshot_rule(r))
            continue;
        last = i;
        if (!ruleSchedule_covers(&r.sched, local.tm_wday, local.tm_hour, local.tm_min))
            continue;
        std::string actions = field_text(r.actions);
        sd |= actions.find("SD") != std::string::npos;
        ftp |= actions.find("FTP") != std::string::npos;
        email |= actions.find("EMAIL") != std::string::npos;
        samba |= actions.find("SAMBA") != std::string::npos;
    }
    long wait = read ? snapshotSchedule_period(policy) - 1 : 0;
    for (long ms = wait * 1000; ms > 0 && !quitting.load(); ms -= 100)
        sleep_ms(ms < 100 ? ms : 100);
    if (quitting.load())
        return;
    std::string name, file;
    if (snapshot_take(&name, &file, true) != 0)
        return;
    struct stat st;
    if (stat(camPath(file).c_str(), &st) == 0 && st.st_size <= 1023) {
        printf("Act_snapshot:  file size=%d\n", static_cast<int>(st.st_size));
    } else {
        MailInfo mail = read ? policy->ruleList.cEntry[last].mail : MailInfo{};
        snapshot_deliver(file, name, email, ftp, samba, sd, &mail);
    }
    unlink(camPath(file).c_str());
}

void *Act_snapshot(void *arg)
{
    Start *start = static_cast<Start *>(arg);
    uint32_t mine = start->generation;
    delete start;
    pthread_mutex_lock(&oneAtATime);
    EventPolicySetting *policy = new (std::nothrow) EventPolicySetting;
    if (policy) {
        memset(policy, 0, sizeof *policy);
        while (runGeneration.load() == mine)
            snapshot_cycle(policy);
        delete policy;
    }
    printf("getsnapshot stop\n");
    pthread_mutex_unlock(&oneAtATime);
    return nullptr;
}

}  // namespace

int snapshotSchedule_period(const EventPolicySetting *policy)
{
    int period = 1;
    int count = policy->ruleList.size;
    if (count < 0 || count > 15)
        count = 15;
    for (int i = 0; i < count; i++)
        if (is_snapshot_rule(policy->ruleList.cEntry[i]))
            period = policy->ruleList.cEntry[i].snapshotInterval;
    return period < 1 ? 1 : period;
}

int snapshotSchedule_start(const ScheduleRequest *request)
{
    Start *start = new (std::nothrow) Start;
    if (!start) {
        fprintf(stderr, "Error: pthread_create");
        return 1;
    }
    start->generation = ++lastGeneration;
    if (start->generation == 0)
        start->generation = ++lastGeneration;
    start->request = *request;
    runGeneration.store(start->generation);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, Act_snapshot, start);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        fprintf(stderr, "Error: pthread_create");
        runGeneration.store(0);
        delete start;
        return 1;
    }
    return 0;
}

int snapshotSchedule_shutdown()
{
    quitting.store(true);
    runGeneration.store(0);
    // A cycle past its wait ends within its snapshot and delivery; one that
    // delivers longer is left to end with the process.
    for (int i = 0; i < 250; i++) {
        if (pthread_mutex_trylock(&oneAtATime) == 0) {
            pthread_mutex_unlock(&oneAtATime);
            return 0;
        }
        sleep_ms(20);
    }
    return 1;
}

int snapshotSchedule_stop()
{
    printf("try shutdown snapshot...\n");
    runGeneration.store(0);
    printf("shutdown snapshot done\n");
    return 0;
}
