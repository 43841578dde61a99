// Moving a MsgqMessage through the kernel's queue calls.
//
// The kernel's message buffer starts with a `long` type.  Where long is 32
// bits (the camera) the record is already in that form and goes to the queue
// as it stands; where long is 64 bits it is marshalled through a native buffer
// on the stack, so the 4024 bytes after the type are identical on both.
#ifndef MSGQ_WIRE_H
#define MSGQ_WIRE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/msg.h>
#include <sys/types.h>

#include <new>

#include "msgq_message.h"

namespace msgq_wire {

constexpr bool kDirect = sizeof(long) == sizeof(int32_t);

struct Native {
    long mtype;
    unsigned char text[MSGQ_TEXT_SIZE];
};

inline const unsigned char *text_of(const MsgqMessage *m)
{
    return reinterpret_cast<const unsigned char *>(m) + offsetof(MsgqMessage, pid);
}
inline unsigned char *text_of(MsgqMessage *m)
{
    return reinterpret_cast<unsigned char *>(m) + offsetof(MsgqMessage, pid);
}

// msgsnd of `textlen` bytes after mtype (textlen <= MSGQ_TEXT_SIZE).
inline int send(int qid, const MsgqMessage *m, size_t textlen, int flags)
{
    if constexpr (kDirect) {
        return msgsnd(qid, m, textlen, flags);
    } else {
        Native n;
        n.mtype = m->mtype;
        memcpy(n.text, text_of(m), textlen);
        return msgsnd(qid, &n, textlen, flags);
    }
}

// msgrcv of at most `max` bytes after mtype (max <= MSGQ_TEXT_SIZE).
inline ssize_t recv(int qid, MsgqMessage *m, size_t max, long mtype, int flags)
{
    if constexpr (kDirect) {
        return msgrcv(qid, m, max, mtype, flags);
    } else {
        Native n;
        ssize_t got = msgrcv(qid, &n, max, mtype, flags);
        if (got >= 0) {
            m->mtype = static_cast<int32_t>(n.mtype);
            memcpy(text_of(m), n.text, static_cast<size_t>(got));
        }
        return got;
    }
}

// A record placed where the queue calls take it as it stands: after the
// bytes by which the kernel's type is wider than the record's, so the 4024
// bytes after mtype are already the kernel's text and nothing is copied.
class InPlace {
public:
    InPlace() { new (raw_ + kOffset) MsgqMessage; }
    MsgqMessage &msg() { return *reinterpret_cast<MsgqMessage *>(raw_ + kOffset); }

    // msgsnd of `textlen` bytes after mtype; the record's mtype is not
    // kept (the kernel's wider type is written over it).
    int send(int qid, size_t textlen, int flags)
    {
        long mtype = msg().mtype;
        memcpy(raw_, &mtype, sizeof mtype);
        return msgsnd(qid, raw_, textlen, flags);
    }

    // msgrcv of at most `max` bytes after mtype into the record.
    ssize_t recv(int qid, size_t max, long mtype, int flags)
    {
        ssize_t got = msgrcv(qid, raw_, max, mtype, flags);
        if (got >= 0) {
            long type;
            memcpy(&type, raw_, sizeof type);
            msg().mtype = static_cast<int32_t>(type);
        }
        return got;
    }

private:
    static constexpr size_t kOffset = sizeof(long) - sizeof(int32_t);
    alignas(long) unsigned char raw_[kOffset + sizeof(MsgqMessage)];
};

}  // namespace msgq_wire

#endif
