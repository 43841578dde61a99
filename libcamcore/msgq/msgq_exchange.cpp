// generic_msgq_send and generic_msgq_post: one fixed-size request, and for a
// send the wait for its reply, checked in a fixed order with one diagnostic
// per failure.
#include <errno.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "msgq_internal.h"
#include "msgq_wire.h"

namespace {

// The process id, asked of the kernel once per process: getpid is a system
// call, and an exchange needs the id twice.  A forked child asks again.
volatile pid_t cached_pid = 0;

void forget_pid() { cached_pid = 0; }

const int forget_on_fork = pthread_atfork(nullptr, nullptr, forget_pid);

pid_t own_pid()
{
    pid_t pid = cached_pid;
    if (pid == 0)
        cached_pid = pid = getpid();
    return pid;
}

// Every byte of a request is written once: the header, the payload and
// zeros after it, so nothing of the stack travels.
void build_request(MsgqMessage *m, int seq, int msgid, int needReply, const void *data, unsigned len)
{
    m->mtype = MSGQ_REQUEST_MTYPE;
    m->pid = static_cast<int32_t>(own_pid());
    m->seq = seq;
    m->msgid = msgid;
    m->needReply = needReply;
    m->len = static_cast<int32_t>(len);
    if (!data)
        len = 0;
    if (len)
        memcpy(m->data, data, len);
    memset(m->data + len, 0, MSGQ_DATA_MAX - len);
    m->result = 0;
}

// Requests go out without a copy into the kernel's message form, and wait
// while the request queue is full unless told not to.
int send_request(CMsgq *q, msgq_wire::InPlace &request, bool wait = true)
{
    return request.send(q->qid1, MSGQ_TEXT_SIZE, wait ? 0 : IPC_NOWAIT) == -1;
}

bool queue_gone() { return errno == EIDRM || errno == EINVAL; }

}  // namespace

bool msgq_seq_older(int r, int s)
{
    const int cycle = MSGQ_SEQ_MAX + 1;
    if (r < 0 || r > MSGQ_SEQ_MAX || s < 0 || s > MSGQ_SEQ_MAX)
        return false;
    int behind = (s - r + cycle) % cycle;
    return behind > 0 && behind <= cycle / 2;
}

int msgq_exchange(CMsgq *q, int seq, const void *data, unsigned len, void *out, unsigned *outlen, int msgid,
                  int *result, bool quiet_gone)
{
    if (len > MSGQ_DATA_MAX) {
        fprintf(stderr, "generic_msgq_send: Invalid arguments (2)\n");
        return MSGQ_FAILED;
    }
    msgq_wire::InPlace request;
    build_request(&request.msg(), seq, msgid, 1, data, len);
    MsgqMessage reply;

    if (send_request(q, request)) {
        if (quiet_gone && queue_gone())
            return MSGQ_QUEUE_GONE;
        fprintf(stderr, "generic_msgq_send: Send message failed\n");
        return MSGQ_FAILED;
    }

    // A reply older than this request was left by an interrupted wait (or
    // by an earlier holder of this pid): drop it and wait for our own.
    for (;;) {
        int size = MSGQ_MESSAGE_SIZE;
        if (q->recv(q, static_cast<int>(own_pid()), &reply, &size, MSGQ_REPLY_QUEUE)) {
            fprintf(stderr, "generic_msgq_send: Recv message failed\n");
            return MSGQ_FAILED;
        }
        if (size != MSGQ_TEXT_SIZE) {
            fprintf(stderr, "generic_msgq_send: Incomplete message\n");
            return MSGQ_FAILED;
        }
        if (reply.seq == seq)
            break;
        if (!msgq_seq_older(reply.seq, seq)) {
            fprintf(stderr, "generic_msgq_send: Sequence number mismatch\n");
            return MSGQ_FAILED;
        }
    }

    if (reply.len < 0 || reply.len > MSGQ_DATA_MAX) {
        fprintf(stderr, "generic_msgq_send: Server internal error\n\n");
        return MSGQ_FAILED;
    }
    unsigned rlen = static_cast<unsigned>(reply.len);
    *result = reply.result;

    if (out && outlen) {
        memset(out, 0, *outlen);
        if (*outlen < rlen) {
            fprintf(stderr, "generic_msgq_send: Buffer size isn't enough\n");
            return MSGQ_FAILED;
        }
        memcpy(out, reply.data, rlen);
        *outlen = rlen;
        return MSGQ_OK;
    }
    if (rlen == 0)
        return MSGQ_OK;
    fprintf(stderr, "generic_msgq_send: Invalid arguments (3 or 4)\n");
    return MSGQ_FAILED;
}

int msgq_post(CMsgq *q, int seq, const void *data, unsigned len, int msgid, bool quiet_gone, bool wait)
{
    if (len > MSGQ_DATA_MAX) {
        fprintf(stderr, "generic_msgq_post: Invalid arguments (2)\n");
        return MSGQ_FAILED;
    }
    msgq_wire::InPlace request;
    build_request(&request.msg(), seq, msgid, 0, data, len);
    if (send_request(q, request, wait)) {
        if (quiet_gone && queue_gone())
            return MSGQ_QUEUE_GONE;
        if (!wait && errno == EAGAIN)
            return MSGQ_FAILED;
        printf("generic_msgq_post: Send message failed id=[(0x%X)]\n", static_cast<unsigned>(msgid));
        fflush(stdout);
        return MSGQ_FAILED;
    }
    return MSGQ_OK;
}

extern "C" int generic_msgq_send(CMsgq *q, int seq, const void *data, unsigned len, void *out, unsigned *outlen,
                                 int msgid, int *result)
{
    return msgq_exchange(q, seq, data, len, out, outlen, msgid, result, false) == MSGQ_OK ? 0 : 1;
}

extern "C" int generic_msgq_post(CMsgq *q, int seq, const void *data, unsigned len, int msgid)
{
    return msgq_post(q, seq, data, len, msgid, false) == MSGQ_OK ? 0 : 1;
}
