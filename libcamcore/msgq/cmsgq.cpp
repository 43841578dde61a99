// CMsgq: a request queue and a reply queue opened as a server or a client.
#include "msgq.h"

#include <errno.h>
#include <stdio.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include "msgq_wire.h"

namespace {

// Room for this many full messages on a server's queues, so a burst of posts
// does not stall the posters at the kernel's default of four.
constexpr unsigned kServerQueueMessages = 64;

int queue_of(const CMsgq *q, int which)
{
    return which == MSGQ_REQUEST_QUEUE ? q->qid1 : q->qid2;
}

int cmsgq_send(CMsgq *q, const MsgqMessage *msg, int size, int which)
{
    if (size < 4 || size > MSGQ_MESSAGE_SIZE) {
        errno = EINVAL;
        return 1;
    }
    // A server must never hang on a client that stopped reading: its
    // replies are queued at once or dropped.
    int flags = (which != MSGQ_REQUEST_QUEUE && q->mode2 == CMSGQ_SERVER) ? IPC_NOWAIT : 0;
    return msgq_wire::send(queue_of(q, which), msg, static_cast<size_t>(size - 4), flags) == -1;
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
    msgctl(qid, IPC_SET, &ds); // refused without the right to exceed the system limit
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

} // namespace

extern "C" CMsgq *CMsgq_new(int key1, int key2, int mode)
{
    CMsgq *q = static_cast<CMsgq *>(
        createObject("CMsgq", sizeof(CMsgq), cmsgq_ctor, cmsgq_dtor, cmsgq_nothing));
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
