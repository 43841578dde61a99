/* Queue transport: a pair of System V message queues used as a request/reply
 * channel between a serving daemon and its clients, and the clients of the
 * camera's twelve queue families.
 *
 * Replies are addressed to a process, not a thread: within one process,
 * requests on the same family must not overlap in time.  A send waits for its
 * reply without a time limit.  Both messages of an exchange live on the
 * caller's stack; nothing is allocated per message.
 */
#ifndef CAMCORE_MSGQ_H
#define CAMCORE_MSGQ_H

#include <stdint.h>

#include "camcore_object.h"
#include "msgq_family_keys.h"
#include "msgq_message.h"

#ifdef __cplusplus
extern "C" {
#endif

#define CMSGQ_SERVER 1
#define CMSGQ_CLIENT 2

/* Sequence numbers run 0 .. MSGQ_SEQ_MAX and then start at 0 again. */
#define MSGQ_SEQ_MAX 100000

/* Permission of the queues a server creates: the camera's own processes
 * (same user or group) only. */
#define CMSGQ_PERM 0660

typedef struct CMsgq CMsgq;

struct CMsgq {
    ObjectHeader header;
    /* Sends `size` bytes of msg (the queue gets size - 4, without mtype) on
     * queue 1 when which is 1, else on queue 2.  Blocks while the queue is
     * full, except a server's replies (queue 2 in server mode): a recipient
     * keeps only its newest few unread replies, a recipient that left
     * replies unread and no longer exists is sent nothing, a full queue is
     * first cleared of what no live reader needs, and a reply that still
     * cannot be queued at once is dropped.  0, or 1 on failure. */
    int (*send)(CMsgq *q, const MsgqMessage *msg, int size, int which);
    /* Receives a message of type mtype from queue 1 (which 1) or queue 2,
     * at most *size - 4 bytes after mtype, waiting until one arrives.
     * *size becomes the bytes received after mtype.  A message too long for
     * the buffer is taken off the queue and reported as *size - 4 + 1 bytes,
     * so it can never block the queue.  0, or 1 on failure. */
    int (*recv)(CMsgq *q, int mtype, MsgqMessage *buf, int *size, int which);
    int32_t key1;
    int32_t mode1; /* CMSGQ_SERVER, CMSGQ_CLIENT, 0 not opened */
    int32_t qid1;  /* -1 when none */
    int32_t key2;
    int32_t mode2;
    int32_t qid2;
};

/* Mode 1 recreates both queues (discarding old contents) and owns them;
 * mode 2 opens existing queues; any other mode opens nothing.  NULL on
 * failure, with "CMsgq_new(%d,%d, %d) failed" on stderr.  Destroy with
 * q->header.dtor(q). */
CMsgq *CMsgq_new(int key1, int key2, int mode);

/* Sends a request and waits for its reply.  0 on success, 1 on failure (with
 * a diagnostic on stderr).  *result gets the server's result code whenever a
 * well-formed reply arrived; out and outlen give the reply buffer and its
 * size, and outlen becomes the reply length. */
int generic_msgq_send(CMsgq *q, int seq, const void *data, unsigned len, void *out, unsigned *outlen, int msgid,
                      int *result);

/* Queues a request that expects no reply.  0 when queued, else 1. */
int generic_msgq_post(CMsgq *q, int seq, const void *data, unsigned len, int msgid);

/* Family clients: X_msgq_send, X_msgq_post and X_msgq_trypost for every
 * family of MSGQ_FAMILIES (rc_msgq_send, event_msgq_post, ...).  The family
 * is opened on first use; 1 when it cannot be opened.  X_msgq_trypost never
 * waits: a full request queue fails it at once, quietly, with errno EAGAIN. */
#define MSGQ_FAMILY_DECLARE(name, req, rep)                                                                    \
    int name##_msgq_send(const void *data, unsigned len, void *out, unsigned *outlen, int msgid, int *result); \
    int name##_msgq_post(const void *data, unsigned len, int msgid);                                           \
    int name##_msgq_trypost(const void *data, unsigned len, int msgid);
MSGQ_FAMILIES(MSGQ_FAMILY_DECLARE)
#undef MSGQ_FAMILY_DECLARE

/* Calls without a queue behind them: they do nothing and return 1. */
int tqmsgq_send(const void *data, unsigned len, void *out, unsigned *outlen, int msgid, int *result);
int tqmsgq_post(const void *data, unsigned len, int msgid);

#ifdef __cplusplus
}
#endif

#endif
