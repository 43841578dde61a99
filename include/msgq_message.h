/* The one message that crosses every System V queue of the camera.
 *
 * 4028 bytes of 32-bit little-endian fields.  `mtype` is the System V message
 * type; the queue calls carry the 4024 bytes after it.  A request has mtype 1
 * and the sender's pid; a reply has the requester's pid as its mtype, pid 1,
 * and echoes seq and msgid.  The layout is the same on every lane: on a host
 * whose kernel message type is wider than 32 bits the transport marshals
 * through a native buffer so the 4024 queue bytes stay identical.
 */
#ifndef MSGQ_MESSAGE_H
#define MSGQ_MESSAGE_H

#include <stddef.h>
#include <stdint.h>

#define MSGQ_MESSAGE_SIZE 4028
#define MSGQ_DATA_MAX 4000
/* Bytes passed to msgsnd/msgrcv: the record without its type. */
#define MSGQ_TEXT_SIZE (MSGQ_MESSAGE_SIZE - 4)

#define MSGQ_REQUEST_QUEUE 1
#define MSGQ_REPLY_QUEUE 2

/* Message type of every request; servers receive with this type. */
#define MSGQ_REQUEST_MTYPE 1
/* `pid` field of every reply. */
#define MSGQ_REPLY_PID 1

typedef struct MsgqMessage {
    int32_t mtype;
    int32_t pid;
    int32_t seq;
    int32_t msgid;
    int32_t needReply;
    int32_t len;
    uint8_t data[MSGQ_DATA_MAX];
    int32_t result;
} MsgqMessage;

#ifdef __cplusplus
static_assert(sizeof(MsgqMessage) == MSGQ_MESSAGE_SIZE, "MsgqMessage is 4028 bytes");
static_assert(offsetof(MsgqMessage, pid) == 4, "pid at 4");
static_assert(offsetof(MsgqMessage, seq) == 8, "seq at 8");
static_assert(offsetof(MsgqMessage, msgid) == 12, "msgid at 12");
static_assert(offsetof(MsgqMessage, needReply) == 16, "needReply at 16");
static_assert(offsetof(MsgqMessage, len) == 20, "len at 20");
static_assert(offsetof(MsgqMessage, data) == 24, "data at 24");
static_assert(offsetof(MsgqMessage, result) == 4024, "result at 4024");
#else
_Static_assert(sizeof(MsgqMessage) == MSGQ_MESSAGE_SIZE, "MsgqMessage is 4028 bytes");
#endif

#endif
