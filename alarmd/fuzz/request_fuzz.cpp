// A request as it arrives on the event queue (any command id, length field
// and payload, of any size), received as the daemon receives it and run
// through the dispatcher and its handlers, with the module started as the
// daemon starts it.
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "alarmd.h"
#include "mngr.h"
#include "msgq.h"
#include "queue_input.h"

#include <sys/msg.h>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The handlers' trace lines would cost more than the handlers.
    if (freopen("/dev/null", "w", stdout) == nullptr)
        return 1;
    if (mngr_init_msgq(mngr_module_event.requestKey, mngr_module_event.replyKey) != 0)
        __builtin_trap();
    mngr_module_event.init(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    int qid = mngr_request_queue_id();
    if (!queueRequest(qid, data, size))
        return 0;
    MsgqMessage msg;
    if (mngr_recv_msgq(&msg) == 0)
        mngr_dispatch(&mngr_module_event, &msg);
    drainQueue(qid);
    static int replies = msgget(mngr_module_event.replyKey, 0);
    drainQueue(replies);
    return 0;
}
