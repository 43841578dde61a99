// Family clients: one lazily opened client queue pair and one sequence
// counter per family, all driven from the family list in msgq_family_keys.h.
//
// Like the transport, the family state takes no locks: callers serialise
// their use of one family within a process.
#include <stdio.h>

#include "msgq_internal.h"

namespace {

struct Family {
    const char *init_failed;  // the family's open-failure text
    int key1, key2;
    CMsgq *q;  // NULL until first successful open
    int seq;   // next sequence number
};

enum FamilyIndex {
#define MSGQ_FAMILY_INDEX(name, req, rep) FAMILY_##name,
    MSGQ_FAMILIES(MSGQ_FAMILY_INDEX)
#undef MSGQ_FAMILY_INDEX
};

Family families[] = {
#define MSGQ_FAMILY_ROW(name, req, rep) {#name "_msgq_init: failed\n", MSGQ_KEY(req), MSGQ_KEY(rep), NULL, 0},
    MSGQ_FAMILIES(MSGQ_FAMILY_ROW)
#undef MSGQ_FAMILY_ROW
};

int family_init(Family &f)
{
    if (f.q)
        return 0;
    f.q = CMsgq_new(f.key1, f.key2, CMSGQ_CLIENT);
    if (!f.q) {
        fputs(f.init_failed, stderr);
        return 1;
    }
    return 0;
}

int family_nextseq(Family &f)
{
    if (f.seq > MSGQ_SEQ_MAX)
        f.seq = 0;
    return f.seq++;
}

// The server removed or recreated its queues since we opened them: forget
// the stale identifiers and open the family again.
int family_reopen(Family &f)
{
    f.q->header.dtor(f.q);  // a client's queues are left in place
    f.q = NULL;
    return family_init(f);
}

int family_send(Family &f, const void *data, unsigned len, void *out, unsigned *outlen, int msgid, int *result)
{
    if (family_init(f))
        return 1;
    int seq = family_nextseq(f);
    int status = msgq_exchange(f.q, seq, data, len, out, outlen, msgid, result, true);
    if (status == MSGQ_QUEUE_GONE) {
        if (family_reopen(f))
            return 1;
        status = msgq_exchange(f.q, seq, data, len, out, outlen, msgid, result, false);
    }
    return status == MSGQ_OK ? 0 : 1;
}

int family_post(Family &f, const void *data, unsigned len, int msgid, bool wait = true)
{
    if (family_init(f))
        return 1;
    int seq = family_nextseq(f);
    int status = msgq_post(f.q, seq, data, len, msgid, true, wait);
    if (status == MSGQ_QUEUE_GONE) {
        if (family_reopen(f))
            return 1;
        status = msgq_post(f.q, seq, data, len, msgid, false, wait);
    }
    return status == MSGQ_OK ? 0 : 1;
}

}  // namespace

#define MSGQ_FAMILY_DEFINE(name, req, rep)                                                                  \
    int name##_msgq_init(void) { return family_init(families[FAMILY_##name]); }                             \
    int name##_msgq_nextseq(void) { return family_nextseq(families[FAMILY_##name]); }                       \
    extern "C" int name##_msgq_send(const void *data, unsigned len, void *out, unsigned *outlen, int msgid, \
                                    int *result)                                                            \
    {                                                                                                       \
        return family_send(families[FAMILY_##name], data, len, out, outlen, msgid, result);                 \
    }                                                                                                       \
    extern "C" int name##_msgq_post(const void *data, unsigned len, int msgid)                              \
    {                                                                                                       \
        return family_post(families[FAMILY_##name], data, len, msgid);                                      \
    }                                                                                                       \
    extern "C" int name##_msgq_trypost(const void *data, unsigned len, int msgid)                           \
    {                                                                                                       \
        return family_post(families[FAMILY_##name], data, len, msgid, false);                               \
    }
MSGQ_FAMILIES(MSGQ_FAMILY_DEFINE)
#undef MSGQ_FAMILY_DEFINE

extern "C" int tqmsgq_send(const void *, unsigned, void *, unsigned *, int, int *) { return 1; }

extern "C" int tqmsgq_post(const void *, unsigned, int) { return 1; }
