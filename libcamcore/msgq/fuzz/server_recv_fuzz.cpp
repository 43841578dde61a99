// The queue transport's server side: a message of any size and contents on
// the request queue, received as a server receives it and answered.
#include <cstdint>
#include <cstring>

#include "msgq.h"
#include "msgq_family_keys.h"
#include "msgq_message.h"
#include "queue_input.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    static CMsgq *server = CMsgq_new(MSGQ_KEY_event_REQUEST, MSGQ_KEY_event_REPLY, CMSGQ_SERVER);
    if (server == nullptr)
        __builtin_trap();
    if (!queueRequest(server->qid1, data, size))
        return 0;
    MsgqMessage msg;
    memset(&msg, 0xA5, sizeof msg);  // what the receive does not fill stays visible
    int got = MSGQ_MESSAGE_SIZE;
    if (server->recv(server, MSGQ_REQUEST_MTYPE, &msg, &got, MSGQ_REQUEST_QUEUE) == 0) {
        MsgqMessage reply;
        memset(&reply, 0, sizeof reply);
        reply.mtype = msg.pid;
        reply.pid = MSGQ_REPLY_PID;
        reply.seq = msg.seq;
        reply.msgid = msg.msgid;
        reply.len = 0;
        if (reply.mtype > 0)
            server->send(server, &reply, MSGQ_MESSAGE_SIZE, MSGQ_REPLY_QUEUE);
    }
    drainQueue(server->qid1);
    drainQueue(server->qid2);
    return 0;
}
