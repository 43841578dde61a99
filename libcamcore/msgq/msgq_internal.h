// Transport and family internals shared inside the library (and its tests).
#ifndef MSGQ_INTERNAL_H
#define MSGQ_INTERNAL_H

#include "msgq.h"

#define MSGQ_HIDDEN __attribute__((visibility("hidden")))

enum MsgqStatus {
    MSGQ_OK = 0,
    MSGQ_FAILED = 1,
    // The request could not be queued because the queue is gone (its server
    // removed or recreated it); nothing was printed.
    MSGQ_QUEUE_GONE = 2,
};

// The steps of generic_msgq_send / generic_msgq_post.  With quiet_gone set,
// a request queue that no longer exists is reported as MSGQ_QUEUE_GONE
// instead of the send-failure text, so the caller can reopen and retry.
MSGQ_HIDDEN int msgq_exchange(CMsgq *q, int seq, const void *data, unsigned len, void *out, unsigned *outlen, int msgid,
                              int *result, bool quiet_gone);
// Without `wait`, a full request queue fails the post at once, quietly, with
// errno EAGAIN.
MSGQ_HIDDEN int msgq_post(CMsgq *q, int seq, const void *data, unsigned len, int msgid, bool quiet_gone,
                          bool wait = true);

// True when reply sequence number r belongs to a request sent before s
// (within half a counter cycle, across the wrap).
MSGQ_HIDDEN bool msgq_seq_older(int r, int s);

// Family internals: X_msgq_init (0 when open, 1 when it cannot be opened)
// and X_msgq_nextseq for every family.
#define MSGQ_FAMILY_INTERNAL(name, req, rep) \
    MSGQ_HIDDEN int name##_msgq_init(void);  \
    MSGQ_HIDDEN int name##_msgq_nextseq(void);
MSGQ_FAMILIES(MSGQ_FAMILY_INTERNAL)
#undef MSGQ_FAMILY_INTERNAL

#endif
