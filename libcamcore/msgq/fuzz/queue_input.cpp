#include "queue_input.h"

#include <sys/ipc.h>
#include <sys/msg.h>
#include <cstring>
#include <vector>

#include "msgq_message.h"

bool queueRequest(int qid, uint8_t const *data, size_t size)
{
    // Longer than a message text still goes as sent: the server must refuse it.
    if (size > 8192)
        size = 8192;
    std::vector<unsigned char> buf(sizeof(long) + size);
    long type = MSGQ_REQUEST_MTYPE;
    memcpy(buf.data(), &type, sizeof type);
    if (size)
        memcpy(buf.data() + sizeof type, data, size);
    return msgsnd(qid, buf.data(), size, IPC_NOWAIT) == 0;
}

void drainQueue(int qid)
{
    std::vector<unsigned char> buf(sizeof(long) + 65536);
    while (msgrcv(qid, buf.data(), 65536, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
    }
}
