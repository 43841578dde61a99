// CMsgq: a request queue and a reply queue opened as a server or a client.
#include "msgq.h"

#include <errno.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <algorithm>
#include <map>
#include <vector>

#include "msgq_wire.h"

namespace {

// Room for this many full messages on a server's queues, so a burst of posts
// does not stall the posters at the kernel's default of four.
constexpr unsigned kServerQueueMessages = 64;

int queue_of(const CMsgq *q, int which) { return which == MSGQ_REQUEST_QUEUE ? q->qid1 : q->qid2; }

// ---- a server's replies ------------------------------------------------------
//
// A reply waits on the reply queue until the process it is addressed to
// takes it.  A client that never reads, or that died or gave up before
// reading, would leave its replies there for good and, once they fill the
// queue, every later reply would be dropped: one client could silence the
// server for everyone.  So a server
//  - keeps at most a few unread replies per recipient, the newest ones;
//  - finding unread replies of a process that no longer exists, takes them
//    away and sends it nothing more;
//  - when the queue is full all the same, clears it of the replies of
//    processes that are gone and of the surplus of every recipient, then
//    tries once more;
//  - when even that leaves no room (many live recipients that do not read),
//    drops the oldest unread replies of other recipients, one at a time,
//    down to none: a reply to a process that reads always gets through.
// A recipient that read everything costs one failed receive per reply.

// The most unread replies one recipient may have queued; fewer when the
// queue holds few messages, so that many recipients share it.
constexpr int kMostRepliesPerRecipient = 4;
constexpr int kRecipientsPerQueue = 16;

using msgq_wire::Native;

// Whether no process has this id.  Signal 0 only asks; an id no process
// can have (a type put on the queue by someone else) counts as gone, and is
// never handed to kill, where 0 and negative ids name process groups.
bool process_gone(long pid)
{
    if (pid <= 0 || pid > INT32_MAX)
        return true;
    return kill(static_cast<pid_t>(pid), 0) == -1 && errno == ESRCH;
}

int reply_bound(int qid)
{
    struct msqid_ds ds;
    if (msgctl(qid, IPC_STAT, &ds) == -1)
        return 1;
    long messages = static_cast<long>(ds.msg_qbytes / MSGQ_TEXT_SIZE);
    return static_cast<int>(std::clamp(messages / kRecipientsPerQueue, 1L, long(kMostRepliesPerRecipient)));
}

// Takes one queued message of the type (0: any) off the queue at once.
ssize_t take(int qid, Native &m, long mtype) { return msgrcv(qid, &m, sizeof m.text, mtype, IPC_NOWAIT | MSG_NOERROR); }

// Leaves at most bound - 1 unread replies of the recipient on the queue (its
// newest, in their order), making room for one more.  False when the
// recipient has unread replies and no longer exists: they are all gone and
// it is sent nothing.
bool trim_recipient(int qid, long pid)
{
    struct Held {
        Native m;
        size_t size;
    } held[kMostRepliesPerRecipient];
    size_t taken = 0;
    ssize_t got;
    while ((got = take(qid, held[taken % kMostRepliesPerRecipient].m, pid)) >= 0)
        held[taken++ % kMostRepliesPerRecipient].size = static_cast<size_t>(got);
    if (taken == 0)
        return true;  // the usual case: the recipient read all it was sent
    if (process_gone(pid))
        return false;
    size_t keep = std::min(taken, static_cast<size_t>(reply_bound(qid) - 1));
    for (size_t i = taken - keep; i < taken; i++) {
        Held &h = held[i % kMostRepliesPerRecipient];
        msgsnd(qid, &h.m, h.size, IPC_NOWAIT);
    }
    return true;
}

// The queue is full: takes everything off it and puts back, in order, what
// is addressed to live processes, at most `bound` of the newest per process.
void sweep(int qid)
{
    struct msqid_ds ds;
    if (msgctl(qid, IPC_STAT, &ds) == -1)
        return;
    int bound = reply_bound(qid);
    std::vector<Native> all(ds.msg_qnum + 1);
    std::vector<size_t> sizes(all.size());
    size_t n = 0;
    ssize_t got;
    while (n < all.size() && (got = take(qid, all[n], 0)) >= 0)
        sizes[n++] = static_cast<size_t>(got);

    std::map<long, int> left;  // replies of each live recipient still to skip
    for (size_t i = 0; i < n; i++)
        left[all[i].mtype]++;
    for (auto &r : left)
        r.second = process_gone(r.first) ? r.second : std::max(0, r.second - bound);
    for (size_t i = 0; i < n; i++) {
        int &skip = left[all[i].mtype];
        if (skip > 0)
            skip--;
        else
            msgsnd(qid, &all[i], sizes[i], IPC_NOWAIT);
    }
}

int send_reply(int qid, const MsgqMessage *msg, size_t textlen)
{
    long to = msg->mtype;
    if (to > 0 && !trim_recipient(qid, to)) {
        errno = ESRCH;
        return 1;
    }
    // Never wait on a full reply queue: the reply is queued at once or
    // dropped.
    if (msgq_wire::send(qid, msg, textlen, IPC_NOWAIT) == 0)
        return 0;
    if (errno != EAGAIN)
        return 1;
    sweep(qid);
    for (;;) {
        if (msgq_wire::send(qid, msg, textlen, IPC_NOWAIT) == 0)
            return 0;
        if (errno != EAGAIN)
            return 1;
        // The oldest message addressed to anyone else makes the room.
        Native oldest;
        if (to <= 0 || msgrcv(qid, &oldest, sizeof oldest.text, to, IPC_NOWAIT | MSG_NOERROR | MSG_EXCEPT) < 0) {
            errno = EAGAIN;
            return 1;
        }
    }
}

int cmsgq_send(CMsgq *q, const MsgqMessage *msg, int size, int which)
{
    if (size < 4 || size > MSGQ_MESSAGE_SIZE) {
        errno = EINVAL;
        return 1;
    }
    size_t textlen = static_cast<size_t>(size - 4);
    if (which != MSGQ_REQUEST_QUEUE && q->mode2 == CMSGQ_SERVER)
        return send_reply(q->qid2, msg, textlen);
    return msgq_wire::send(queue_of(q, which), msg, textlen, 0) == -1;
}

int cmsgq_recv(CMsgq *q, int mtype, MsgqMessage *buf, int *size, int which)
{
    if (*size < 4) {
        errno = EINVAL;
        *size = -1;
        return 1;
    }
    size_t max = static_cast<size_t>(*size - 4);
    if (max > MSGQ_TEXT_SIZE)
        max = MSGQ_TEXT_SIZE;
    int qid = queue_of(q, which);
    ssize_t got = msgq_wire::recv(qid, buf, max, mtype, 0);
    if (got == -1 && errno == E2BIG) {
        // Left in place, an oversized message would head the queue forever.
        if (msgq_wire::recv(qid, buf, max, mtype, IPC_NOWAIT | MSG_NOERROR) == -1) {
            *size = -1;
            return 1;
        }
        *size = static_cast<int>(max) + 1;
        return 0;
    }
    *size = static_cast<int>(got);
    return got == -1;
}

void cmsgq_nothing(void *) {}

void cmsgq_ctor(void *object)
{
    CMsgq *q = static_cast<CMsgq *>(object);
    q->send = cmsgq_send;
    q->recv = cmsgq_recv;
    q->key1 = q->key2 = 0;
    q->mode1 = q->mode2 = 0;
    q->qid1 = q->qid2 = -1;
}

void cmsgq_dtor(void *object)
{
    CMsgq *q = static_cast<CMsgq *>(object);
    if (q->qid1 != -1 && q->mode1 == CMSGQ_SERVER)
        msgctl(q->qid1, IPC_RMID, NULL);
    if (q->qid2 != -1 && q->mode2 == CMSGQ_SERVER)
        msgctl(q->qid2, IPC_RMID, NULL);
    destructObject(q);
}

void raise_capacity(int qid)
{
    struct msqid_ds ds;
    if (msgctl(qid, IPC_STAT, &ds) == -1)
        return;
    msglen_t want = kServerQueueMessages * MSGQ_TEXT_SIZE;
    if (ds.msg_qbytes >= want)
        return;
    ds.msg_qbytes = want;
    msgctl(qid, IPC_SET, &ds);  // refused without the right to exceed the system limit
}

// Removes whatever queue holds the key, then creates it afresh.
int create_queue(int key)
{
    int old = msgget(key, CMSGQ_PERM);
    if (old != -1)
        msgctl(old, IPC_RMID, NULL);
    int qid = msgget(key, IPC_CREAT | CMSGQ_PERM);
    if (qid != -1)
        raise_capacity(qid);
    return qid;
}

bool open_server(CMsgq *q, int key1, int key2)
{
    int qid = create_queue(key1);
    if (qid == -1)
        return false;
    q->qid1 = qid, q->key1 = key1, q->mode1 = CMSGQ_SERVER;
    qid = create_queue(key2);
    if (qid == -1)
        return false;
    q->qid2 = qid, q->key2 = key2, q->mode2 = CMSGQ_SERVER;
    return true;
}

bool open_client(CMsgq *q, int key1, int key2)
{
    int qid = msgget(key1, CMSGQ_PERM);
    if (qid == -1)
        return false;
    q->qid1 = qid, q->key1 = key1, q->mode1 = CMSGQ_CLIENT;
    qid = msgget(key2, CMSGQ_PERM);
    if (qid == -1)
        return false;
    q->qid2 = qid, q->key2 = key2, q->mode2 = CMSGQ_CLIENT;
    return true;
}

}  // namespace

extern "C" CMsgq *CMsgq_new(int key1, int key2, int mode)
{
    CMsgq *q = static_cast<CMsgq *>(createObject("CMsgq", sizeof(CMsgq), cmsgq_ctor, cmsgq_dtor, cmsgq_nothing));
    bool ok = q != NULL;
    if (ok) {
        q->qid1 = q->qid2 = -1;
        if (mode == CMSGQ_SERVER)
            ok = open_server(q, key1, key2);
        else if (mode == CMSGQ_CLIENT)
            ok = open_client(q, key1, key2);
    }
    if (!ok) {
        if (q)
            q->header.dtor(q);
        fprintf(stderr, "CMsgq_new(%d,%d, %d) failed\n", key1, key2, mode);
        return NULL;
    }
    return q;
}
