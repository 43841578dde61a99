// The daemon skeleton: the module descriptor, the server queue pair, the
// receive/dispatch/reply loop and the stop on SIGTERM.
#ifndef ALARMD_MNGR_H
#define ALARMD_MNGR_H

#include <stdint.h>

#include "msgq_message.h"

typedef int32_t (*mngr_dispatch_fn)(uint32_t id, const void *request, uint32_t length, void *reply, uint32_t capacity,
                                    uint32_t *replyLength, int32_t *result, int32_t needReply);

struct mngr_module {
    const char *name;
    int32_t requestKey;
    int32_t replyKey;
    int (*init)(int level);
    int (*deinit)();
    mngr_dispatch_fn dispatch;
    uint32_t idLow;   // command ids must be greater
    uint32_t idHigh;  // command ids must be smaller
};

// The event manager's descriptor (alarmd_module.cpp).
extern const mngr_module mngr_module_event;

int mngr_init_msgq(int requestKey, int replyKey);
int mngr_deinit_msgq();
// The request queue's id, or -1 while the queues are not open.
int mngr_request_queue_id();
int mngr_recv_msgq(MsgqMessage *msg);
int mngr_send_reply(MsgqMessage *reply);
int mngr_dispatch(const mngr_module *module, MsgqMessage *request);
void mngr_sigterm_handler(int signal);

// Start-up, serving loop and shutdown of the program; the value main returns.
int mngr_run(const mngr_module *module, int argc, char **argv);

#endif
