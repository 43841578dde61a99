// The server queue pair, one request at a time: receive, range test,
// handler call and reply.
#include "mngr.h"

#include <errno.h>
#include <sched.h>
#include <sys/msg.h>
#include <stdio.h>
#include <unistd.h>
#include <string.h>

#include "msgq.h"
#include "result_codes.h"

namespace {

CMsgq *serverQueue = nullptr;

// Offset of the first byte after mtype: what the queue calls carry.
constexpr int kTextSize = MSGQ_TEXT_SIZE;

}  // namespace

int mngr_init_msgq(int requestKey, int replyKey)
{
    mngr_deinit_msgq();
    serverQueue = CMsgq_new(requestKey, replyKey, CMSGQ_SERVER);
    if (!serverQueue) {
        fprintf(stderr, "mngr_init_msgq: CMsgq_new(%d, %d) failed!\n", requestKey, CMSGQ_SERVER);
        return 1;
    }
    return 0;
}

int mngr_deinit_msgq()
{
    if (serverQueue) {
        serverQueue->header.dtor(serverQueue);
        serverQueue = nullptr;
    }
    return 0;
}

int mngr_request_queue_id() { return serverQueue ? serverQueue->qid1 : -1; }

// A request is taken only whole: the full 4024 bytes after the type and a
// length within the payload.  The buffer is cleared first, so the payload
// past `len` is zero and nothing of an earlier request can reach a handler
// or travel back in a reply.
int mngr_recv_msgq(MsgqMessage *msg)
{
    if (!serverQueue)
        return 1;
    memset(msg, 0, sizeof *msg);
    int size = MSGQ_MESSAGE_SIZE;
    if (serverQueue->recv(serverQueue, MSGQ_REQUEST_MTYPE, msg, &size, MSGQ_REQUEST_QUEUE) != 0) {
        // A queue removed under us fails at once, every time: pause so the
        // loop does not spin while it waits for the stop.
        if (errno == EIDRM || errno == EINVAL)
            usleep(100 * 1000);
        return 1;
    }
    if (size != kTextSize || static_cast<uint32_t>(msg->len) > MSGQ_DATA_MAX) {
        fprintf(stderr, "mngr_recv_msgq: malformed request refused (%d bytes, len %d)\n", size,
                size >= 20 ? msg->len : -1);
        // A sender that waits for a reply is told at once, when its header
        // (pid, seq, msgid, needReply) arrived.
        if (size >= 16 && size <= kTextSize && msg->needReply != 0) {
            MsgqMessage reply;
            memset(&reply, 0, sizeof reply);
            reply.mtype = msg->pid;
            reply.pid = MSGQ_REPLY_PID;
            reply.seq = msg->seq;
            reply.msgid = msg->msgid;
            reply.result = RC_FAILURE;
            mngr_send_reply(&reply);
        }
        return 1;
    }
    // Bytes past the length are the sender's leftovers: never let a handler
    // store them or echo them back.
    memset(msg->data + msg->len, 0, MSGQ_DATA_MAX - static_cast<size_t>(msg->len));
    return 0;
}

// Replies are queued at once or dropped (the transport never lets a server
// wait on a full reply queue).
int mngr_send_reply(MsgqMessage *reply)
{
    if (!serverQueue)
        return 1;
    return serverQueue->send(serverQueue, reply, MSGQ_MESSAGE_SIZE, MSGQ_REPLY_QUEUE) != 0;
}

int mngr_dispatch(const mngr_module *module, MsgqMessage *request)
{
    MsgqMessage reply;
    memset(&reply, 0, sizeof reply);
    int32_t result = RC_FAILURE;
    uint32_t id = static_cast<uint32_t>(request->msgid);
    if (module->idLow < id && id < module->idHigh && module->dispatch) {
        uint32_t replyLength = 0;
        result = module->dispatch(id, request->data, static_cast<uint32_t>(request->len), reply.data, MSGQ_DATA_MAX,
                                  &replyLength, &reply.result, request->needReply);
        reply.len = static_cast<int32_t>(replyLength);
    } else {
        fprintf(stderr, "Unable to dispatch message!\n");
        reply.result = RC_FAILURE;
    }
    if (request->needReply == 0)
        return result;
    reply.mtype = request->pid;
    reply.pid = MSGQ_REPLY_PID;
    reply.seq = request->seq;
    reply.msgid = request->msgid;
    if (result == 1)
        reply.len = 0;
    // The sender waits for this reply, on a camera on this very CPU.  When
    // more messages are queued (its sender cannot have queued any of them:
    // it waits), this loop would go straight on to them, to events queued
    // after the request among them, and keep the sender waiting until the
    // loop's time slice ends: then the sender runs first.
    struct msqid_ds ds;
    const bool busy = serverQueue && msgctl(serverQueue->qid1, IPC_STAT, &ds) == 0 && ds.msg_qnum > 0;
    int rc = mngr_send_reply(&reply);
    if (busy)
        sched_yield();
    return rc;
}
