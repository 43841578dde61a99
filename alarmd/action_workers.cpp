// Worker pools and their starters.  The main thread alone takes slots; a
// worker gives its slot back as its last step, whichever way it ends.
#include "action_workers.h"

#include <dirent.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <string>

#include "cam_path.h"
#include "cam_storage.h"
#include "cam_utility.h"
#include "cmd_runner.h"
#include "maker_util.h"
#include "ms_clock.h"
#include "msgq.h"
#include "msgq_family_keys.h"
#include "nvram.h"
#include "record_field.h"
#include "settings/accessors.h"

namespace {

constexpr size_t kWorkerStack = 256 * 1024;  // workers keep big records on the heap

struct Pool {
    int size;
    bool perChannel;      // channel n uses slot n - 1
    const char *warning;  // when no slot is free; per-channel pools warn with the channel
    std::atomic<int32_t> busy[5];
};

Pool clipPool{5, true, nullptr, {}};
Pool detectionPool{5, true, nullptr, {}};
Pool requestedPool{5, true, nullptr, {}};
Pool mailPool{3, false, "Warning: reach maximum sending email instances\n", {}};
Pool httpPool{1, false, "Warning: reach maximum sending http instances\n", {}};
Pool udpPool{1, false, "Warning: reach maximum sending udp instances\n", {}};
Pool multicastPool{1, false, "Warning: reach maximum sending multicast instances\n", {}};
// One speaker request at a time: replies come back addressed to the process,
// so two exchanges with the I/O daemon at once could take each other's.
Pool speakerPool{1, false, "Warning: reach maximum sending speaker instances\n", {}};

// A slot of the pool, or -1 after the pool's warning (a channel outside
// 1 to 5 is refused silently).
int take_slot(Pool &pool, int channel)
{
    if (pool.perChannel) {
        if (channel < 1 || channel > pool.size)
            return -1;
        int32_t idle = 0;
        if (pool.busy[channel - 1].compare_exchange_strong(idle, 1))
            return channel - 1;
        fprintf(stderr, "Warning: channel[%d] is still undergoing capturing\n", channel);
        return -1;
    }
    for (int i = 0; i < pool.size; i++) {
        int32_t idle = 0;
        if (pool.busy[i].compare_exchange_strong(idle, 1))
            return i;
    }
    fprintf(stderr, "%s", pool.warning);
    return -1;
}

// Where a clip or snapshot goes; the slot's copy of the set's flags.
struct Destinations {
    bool email, ftp, samba, sd, http;
};

struct Job {
    Pool *pool;
    int slot;
    int eventType;
    int source;
    EventUdpTarget udp;
    EventMulticastTarget multicast;
    int channel;
    Destinations to;
    MailInfo mail;  // the worker's own copy: the mail delivery changes it
    char speakerClip[64];
};

// Frees the job's slot and the job itself however the worker ends.
struct SlotRelease {
    Job *job;
    ~SlotRelease()
    {
        job->pool->busy[job->slot].store(0, std::memory_order_release);
        delete job;
    }
};

void *udp_worker(void *arg)
{
    Job *job = static_cast<Job *>(arg);
    SlotRelease release{job};
    SendUDPNotify(job->eventType, job->source, job->udp);
    return nullptr;
}

void *multicast_worker(void *arg)
{
    Job *job = static_cast<Job *>(arg);
    SlotRelease release{job};
    SendMULTICASTNotify(job->eventType, job->source, job->multicast);
    return nullptr;
}

// The playback request waits for the I/O daemon's reply, however long that
// daemon takes: on a queue pair of the worker's own, never the family's
// (which the main thread uses for its posts, and which takes no locks).
void *speaker_worker(void *arg)
{
    Job *job = static_cast<Job *>(arg);
    SlotRelease release{job};
    static std::atomic<unsigned> seq{0};
    CMsgq *q = CMsgq_new(MSGQ_KEY_IO_REQUEST, MSGQ_KEY_IO_REPLY, CMSGQ_CLIENT);
    if (!q)
        return nullptr;
    int result = 0;
    int n = static_cast<int>(seq.fetch_add(1) % (MSGQ_SEQ_MAX + 1));
    generic_msgq_send(q, n, job->speakerClip, sizeof job->speakerClip, nullptr, nullptr, MSG_IO_START_AUDIO_PLAYBACK,
                      &result);
    q->header.dtor(q);
    return nullptr;
}

// Local time stamp of file names.
std::string time_stamp()
{
    time_t now = time(nullptr);
    struct tm local;
    char text[32] = "";
    if (localtime_r(&now, &local))
        strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
    return text;
}

bool regular_file(const std::string &path)
{
    struct stat st;
    return lstat(camPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A folder under /tmp that the workers move files into or out of must be a
// real directory of this daemon's user: through a planted link, a claimed and
// delivered file would replace and then delete whatever the link points at.
// True (after an error line) when it is anything else; a missing folder is
// left to the caller.
bool refused_folder(const std::string &dir)
{
    struct stat st;
    if (lstat(camPath(dir).c_str(), &st) != 0)
        return false;
    if (S_ISDIR(st.st_mode) && st.st_uid == geteuid())
        return false;
    fprintf(stderr, "Error: %s is not a folder of this daemon's own, not used\n", dir.c_str());
    return true;
}

bool sd_module() { return rl_getStoredInt("ModuleInfo.sdcard_module") == 1; }

// Mail, FTP and Samba of a file; each reads its own setting (a copy the
// delivery may change) and is skipped when it cannot be read.
void deliver_remote(const std::string &file, const Destinations &to, MailInfo *mail)
{
    std::string path = file;
    if (to.email) {
        EmailSetting email;
        memset(&email, 0, sizeof email);
        if (rl_getEmailSetting(&email) == 0)
            send_mailalert(email, mail, nullptr, &path[0]);
    }
    if (to.ftp) {
        FTPSetting ftp;
        memset(&ftp, 0, sizeof ftp);
        if (rl_getFTPSetting(&ftp) == 0)
            tqFtpUpload(&ftp, &path[0]);
    }
    if (to.samba) {
        SambaSetting samba;
        memset(&samba, 0, sizeof samba);
        if (rl_getSambaSetting(&samba) == 0)
            tqSambaUpload(&samba, &path[0]);
    }
}

// The card copy of a snapshot, into the current recording folder when the
// card has room.  `noFolderNote` prints the detection worker's note.
void copy_to_card(const std::string &file, const std::string &name, bool noFolderNote)
{
    if (!sd_module())
        return;
    char folder[FOLDER_PATH_MAX] = "";
    if (getFolderPath(folder) != 1) {
        if (noFolderNote)
            printf("Notification: SD, cannot get sdcard path\n");
        return;
    }
    if (SDCapacityCheck() == 1)
        return;
    std::string target = std::string(folder) + "/" + name;
    if (copyFile(file.c_str(), target.c_str()) != 0)
        return;
    sleep_ms(100);
    fileCacheRelease(target.c_str());
}

void deliver_snapshot(const std::string &file, const std::string &name, Job *job, bool noFolderNote)
{
    deliver_remote(file, job->to, &job->mail);
    if (job->to.http)
        tqCURLHttpPost(file.c_str());
    if (job->to.sd)
        copy_to_card(file, name, noFolderNote);
}

void *detection_worker(void *arg)
{
    Job *job = static_cast<Job *>(arg);
    SlotRelease release{job};
    // The encoder's file is claimed by moving it into the channel's own
    // folder: a second worker never finds it, and the encoder may write the
    // next one at once.
    std::string claimDir = "/tmp/snapshot_ch" + std::to_string(job->channel);
    if (mkdir(camPath(claimDir).c_str(), 0700) != 0 && errno != EEXIST) {
        fprintf(stderr, "Error: cannot create %s: %s\n", claimDir.c_str(), strerror(errno));
        return nullptr;
    }
    if (refused_folder(claimDir) || refused_folder("/tmp/snapshot"))
        return nullptr;
    DIR *dir = opendir(camPath("/tmp/snapshot").c_str());
    if (!dir) {
        perror("opendir");
        return nullptr;
    }
    std::string name, file;
    while (dirent *e = readdir(dir)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        std::string from = std::string("/tmp/snapshot/") + e->d_name;
        if (!regular_file(from))
            continue;
        std::string to = claimDir + "/" + e->d_name;
        if (rename(camPath(from).c_str(), camPath(to).c_str()) != 0)
            continue;  // another worker took it first
        name = e->d_name;
        file = to;
        break;
    }
    closedir(dir);
    if (file.empty())
        return nullptr;
    printf("Snapshot file detect: %s\n", name.c_str());
    deliver_snapshot(file, name, job, true);
    unlink(camPath(file).c_str());
    return nullptr;
}

void *requested_worker(void *arg)
{
    Job *job = static_cast<Job *>(arg);
    SlotRelease release{job};
    std::string name, file;
    if (snapshot_take(&name, &file) != 0)
        return nullptr;
    deliver_snapshot(file, name, job, false);
    unlink(camPath(file).c_str());
    return nullptr;
}

// At most one alarm mail at a time; mails meanwhile are dropped.
std::atomic<int32_t> mailInProgress{0};

void *mail_worker(void *arg)
{
    Job *job = static_cast<Job *>(arg);
    if (mailInProgress.exchange(1) != 0) {
        SlotRelease release{job};
        return nullptr;
    }
    {
        SlotRelease release{job};
        EmailSetting email;
        memset(&email, 0, sizeof email);
        if (rl_getEmailSetting(&email) == 0)
            send_mailalert(email, &job->mail, nullptr, nullptr);
    }
    mailInProgress.store(0);
    return nullptr;
}

void *http_worker(void *arg)
{
    Job *job = static_cast<Job *>(arg);
    SlotRelease release{job};
    EventHttpSetting http;
    memset(&http, 0, sizeof http);
    if (rl_getEventHttpSetting(&http) == 0) {
        const EventHttpTransport &t = http.transport;
        tqLumetra(field_text(t.destURL).c_str(), field_text(t.destMsg).c_str(), field_text(t.username).c_str(),
                  field_text(t.password).c_str());
    }
    return nullptr;
}

// Records the channel's clip with alarmvr; true with its camera path.
bool record_clip(int channel, int pre, int post, bool sd, std::string *path)
{
    std::string stamp = time_stamp();
    std::string tmpPath = "/tmp/videoclip_ch" + std::to_string(channel) + "_" + stamp + ".mp4";
    bool onCard = false;
    // Without a card module the clip still goes to /tmp, so the other
    // destinations get it.
    if (!sd || !sd_module()) {
        *path = tmpPath;
    } else {
        char folder[FOLDER_PATH_MAX] = "";
        if (getFolderPath(folder) == 1 && SDCapacityCheck() != 1) {
            *path = std::string(folder) + "/videoclip_ch" + std::to_string(channel) + "_" + stamp + ".mp4";
            onCard = true;
        } else {
            *path = tmpPath;
        }
    }
    cmd_run_argv({"alarmvr", "record", std::to_string(pre), std::to_string(post), *path});
    if (onCard)
        fileCacheRelease(path->c_str());
    struct stat st;
    if (lstat(camPath(*path).c_str(), &st) != 0) {
        printf("Error: video file %s not exist\n", path->c_str());
        unlink(camPath(*path).c_str());
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        printf("Error: video file %s not exist\n", path->c_str());
        return false;
    }
    if (st.st_size / 1024 <= 5) {
        printf("Error: video file size= %d KB, invalid file size.\n", static_cast<int>(st.st_size / 1024));
        unlink(camPath(*path).c_str());
        return false;
    }
    return true;
}

void *clip_worker(void *arg)
{
    Job *job = static_cast<Job *>(arg);
    SlotRelease release{job};
    AlarmMediaInfo media;
    memset(&media, 0, sizeof media);
    if (rl_getAlarmMediaInfo(&media) != 0)
        return nullptr;
    std::string clip;
    if (!record_clip(job->channel, media.preAlarmInterval, media.postAlarmInterval, job->to.sd, &clip))
        return nullptr;
    deliver_remote(clip, job->to, &job->mail);
    if (!job->to.sd || clip.find("/tmp") != std::string::npos)
        unlink(camPath(clip).c_str());
    return nullptr;
}

// Starts a detached worker for the job; on failure the slot is freed.
int start_detached(void *(*worker)(void *), Job *job)
{
    pthread_attr_t attr;
    int rc = 1;
    if (pthread_attr_init(&attr) != 0) {
        fprintf(stderr, "Error: pthread_attr_init\n");
    } else {
        if (pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED) != 0) {
            fprintf(stderr, "Error: pthread_attr_setdetachstate(PTHREAD_CREATE_DETACHED)\n");
        } else {
            pthread_attr_setstacksize(&attr, kWorkerStack);
            // Workers never take SIGTERM: it must reach the thread that
            // stops the daemon, whatever mask the starter runs with.
            sigset_t term, before;
            sigemptyset(&term);
            sigaddset(&term, SIGTERM);
            pthread_sigmask(SIG_BLOCK, &term, &before);
            pthread_t thread;
            if (pthread_create(&thread, &attr, worker, job) != 0)
                fprintf(stderr, "Error: pthread_create");
            else
                rc = 0;
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
        }
        pthread_attr_destroy(&attr);
    }
    if (rc != 0) {
        job->pool->busy[job->slot].store(0, std::memory_order_release);
        delete job;
    }
    return rc;
}

// A job holding a slot of the pool, or null (the slot freed again).
Job *take_job(Pool &pool, int channel)
{
    int slot = take_slot(pool, channel);
    if (slot < 0)
        return nullptr;
    Job *job = new (std::nothrow) Job{};
    if (!job) {
        pool.busy[slot].store(0, std::memory_order_release);
        return nullptr;
    }
    job->pool = &pool;
    job->slot = slot;
    job->channel = channel;
    return job;
}

int start_notice(Pool &pool, void *(*worker)(void *), int eventType, int source, const SEventActionSet *set)
{
    Job *job = take_job(pool, 0);
    if (!job)
        return 1;
    job->eventType = eventType;
    job->source = source;
    job->udp = set->udpBlock;
    job->multicast = set->multicastBlock;
    return start_detached(worker, job);
}

// A worker of a clip, snapshot, mail or HTTP pool, with the set's mail.
int start_media(Pool &pool, void *(*worker)(void *), int channel, const Destinations &to, const SEventActionSet *set)
{
    Job *job = take_job(pool, channel);
    if (!job)
        return 1;
    job->to = to;
    job->mail = set->mail;
    return start_detached(worker, job);
}

Destinations snapshot_destinations(const SEventActionSet *set)
{
    return Destinations{set->snapshotEmail != 0, set->snapshotFtp != 0, set->snapshotSamba != 0, set->snapshotSd != 0,
                        set->snapshotHttp != 0};
}

}  // namespace

// The encoder's on-demand snapshot is one file for every taker: the lock is
// held from the request to the file's claim.
static pthread_mutex_t snapshotCgiLock = PTHREAD_MUTEX_INITIALIZER;

int snapshot_take(std::string *name, std::string *file, bool checkRename)
{
    static const char kFile[] = "/tmp/snapshot_cgi/snapshot.jpg";
    pthread_mutex_lock(&snapshotCgiLock);
    getSnapshot();
    std::string stamp = time_stamp();
    sleep_ms(1000);
    int rc = 1;
    if (refused_folder("/tmp/snapshot_cgi")) {
        // the error line says why
    } else if (!regular_file(kFile)) {
        printf("Error: snapshot file %s not exist\n", kFile);
    } else {
        *name = "snapshot_" + stamp + ".jpg";
        *file = "/tmp/snapshot_cgi/" + *name;
        // A name taken already (two takers within one second) gets a suffix,
        // so no taker overwrites another's file.
        for (int n = 1; access(camPath(*file).c_str(), F_OK) == 0 && n < 100; n++) {
            *name = "snapshot_" + stamp + "_" + std::to_string(n) + ".jpg";
            *file = "/tmp/snapshot_cgi/" + *name;
        }
        if (rename(camPath(kFile).c_str(), camPath(*file).c_str()) == 0)
            rc = 0;
        else
            printf("Error: snapshot file %s not exist\n", file->c_str());
        if (rc == 0 && checkRename) {
            sleep_ms(100);
            int failed = 0;
            while (!regular_file(*file) && failed < 11) {
                printf("Error: snapshot file %s not exist\n", file->c_str());
                failed++;
                sleep_ms(10);
            }
            printf("Act_snapshot:  rename count=%d\n", failed);
            if (failed == 11)
                rc = 1;
        }
    }
    pthread_mutex_unlock(&snapshotCgiLock);
    return rc;
}

void snapshot_deliver(const std::string &file, const std::string &name, bool email, bool ftp, bool samba, bool sd,
                      MailInfo *mail)
{
    deliver_remote(file, Destinations{email, ftp, samba, sd, false}, mail);
    if (sd)
        copy_to_card(file, name, false);
}

int clip_start(int channel, const SEventActionSet *set)
{
    Destinations to{set->saveStreamEmail != 0, set->saveStreamFtp != 0, set->saveStreamSamba != 0,
                    set->saveStreamSd != 0, false};
    return start_media(clipPool, clip_worker, channel, to, set);
}

int detectionSnapshot_start(int channel, const SEventActionSet *set)
{
    return start_media(detectionPool, detection_worker, channel, snapshot_destinations(set), set);
}

int requestedSnapshot_start(int channel, const SEventActionSet *set)
{
    return start_media(requestedPool, requested_worker, channel, snapshot_destinations(set), set);
}

int mail_start(const SEventActionSet *set) { return start_media(mailPool, mail_worker, 0, Destinations{}, set); }

int http_start(const SEventActionSet *set) { return start_media(httpPool, http_worker, 0, Destinations{}, set); }

int udp_start(int eventType, int source, const SEventActionSet *set)
{
    return start_notice(udpPool, udp_worker, eventType, source, set);
}

int speaker_start(const SEventActionSet *set)
{
    Job *job = take_job(speakerPool, 0);
    if (!job)
        return 1;
    memcpy(job->speakerClip, set->speakerClip, sizeof job->speakerClip);
    return start_detached(speaker_worker, job);
}

int multicast_start(int eventType, int source, const SEventActionSet *set)
{
    return start_notice(multicastPool, multicast_worker, eventType, source, set);
}
