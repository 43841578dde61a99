// queue_server: a stand-in for the camera's daemons that serve a queue
// family outside this system (rc, net, wl, cam, admin, sys, stream, AV, RL,
// IO, event, PTZ).
//
//   queue_server <family> [script] [--log FILE]
//
// Opens the family's queue pair as its server, logs every request, and
// answers as the script says (queue_script.h).  The log (a camera path,
// default /tmp/queue_server.<family>.log) gets one line per request:
//   REQ id=0x8003 need=1 len=4 seq=0 data=2a000000
// and "DROP size=N" for a message of the wrong size.  The repository stand-in
// (family RL) commits the NVRAM store on the commit request 0x4002.
// SIGTERM or SIGINT stops it; the queues are removed on the way out.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/msg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>

#include "cam_path.h"
#include "msgq.h"
#include "nvram.h"
#include "queue_script.h"
#include "repository_records.h"
#include "result_codes.h"

namespace {

constexpr int kCommitRequest = 0x4002;

struct Family {
    const char *name;
    unsigned key1, key2;
};
const Family families[] = {
#define FAMILY_ROW(name, req, rep) {#name, req, rep},
    MSGQ_FAMILIES(FAMILY_ROW)
#undef FAMILY_ROW
};

volatile sig_atomic_t stopping = 0;
volatile sig_atomic_t request_queue = -1;
// Removing the request queue ends a receive that has not begun yet as well as
// one in progress; the flag alone would miss a signal that lands between the
// loop's check and the blocking receive.
void on_stop(int)
{
    stopping = 1;
    if (request_queue != -1)
        msgctl(request_queue, IPC_RMID, nullptr);
}

void log_request(int fd, const MsgqMessage &m)
{
    static char line[64 + 2 * MSGQ_DATA_MAX];
    int n = snprintf(line, 64, "REQ id=0x%X need=%d len=%d seq=%d data=", static_cast<unsigned>(m.msgid), m.needReply,
                     m.len, m.seq);
    int shown = m.len < 0 ? 0 : m.len > MSGQ_DATA_MAX ? MSGQ_DATA_MAX : m.len;
    for (int i = 0; i < shown; i++)
        n += snprintf(line + n, 3, "%02x", m.data[i]);
    line[n++] = '\n';
    if (write(fd, line, static_cast<size_t>(n)) < 0)
        perror("queue_server: log");
}

void log_text(int fd, const char *text)
{
    if (write(fd, text, strlen(text)) < 0)
        perror("queue_server: log");
}

// Fills the reply for a well-formed request; false when none is to be sent.
bool answer(const std::string &family, const std::map<uint32_t, QueueAnswer> &script, const MsgqMessage &req,
            MsgqMessage &reply, int log)
{
    memset(&reply, 0, sizeof reply);
    reply.mtype = req.pid;
    reply.pid = MSGQ_REPLY_PID;
    reply.seq = req.seq;
    reply.msgid = req.msgid;

    if (family == "RL" && req.msgid == kCommitRequest) {
        reply.result = nvram_commit2() == 0 ? 0 : 1;
        log_text(log, reply.result ? "COMMIT failed\n" : "COMMIT\n");
    }
    auto it = script.find(static_cast<uint32_t>(req.msgid));
    if (it != script.end()) {
        const QueueAnswer &a = it->second;
        if (!a.reply)
            return false;
        reply.result = a.result;
        if (!a.store.empty()) {
            const RepositoryRecord *r = repository_record(a.store.c_str());
            reply.result = r && static_cast<size_t>(req.len) == r->size ? r->store(const_cast<uint8_t *>(req.data)) : 1;
        }
        if (!a.load.empty()) {
            const RepositoryRecord *r = repository_record(a.load.c_str());
            reply.result = r ? r->load(reply.data) : 1;
            reply.len = r ? static_cast<int32_t>(r->size) : 0;
        }
        if (!a.data.empty()) {
            size_t n = a.data.size() > MSGQ_DATA_MAX ? MSGQ_DATA_MAX : a.data.size();
            memcpy(reply.data, a.data.data(), n);
            reply.len = static_cast<int32_t>(a.data.size());  // a script may claim more than fits
        }
    }
    return req.needReply == 1;
}

}  // namespace

int main(int argc, char **argv)
{
    const char *family_name = nullptr, *script_path = nullptr, *log_path = nullptr;
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--log") == 0 && i + 1 < argc)
            log_path = argv[++i];
        else if (!family_name)
            family_name = argv[i];
        else
            script_path = argv[i];
    }
    const Family *family = nullptr;
    for (const Family &f : families)
        if (family_name && strcmp(f.name, family_name) == 0)
            family = &f;
    if (!family) {
        fprintf(stderr, "usage: queue_server <family> [script] [--log FILE]\n");
        return 2;
    }
    std::map<uint32_t, QueueAnswer> script;
    if (script_path && !queue_script_load(script_path, script))
        return 2;

    std::string log_name = log_path ? log_path : std::string("/tmp/queue_server.") + family->name + ".log";
    int log = open(camPath(log_name).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (log < 0) {
        perror("queue_server: log");
        return 1;
    }

    struct sigaction sa = {};
    sa.sa_handler = on_stop;  // no SA_RESTART: a waiting receive returns
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    CMsgq *q = CMsgq_new(MSGQ_KEY(family->key1), MSGQ_KEY(family->key2), CMSGQ_SERVER);
    if (!q)
        return 1;
    request_queue = msgget(MSGQ_KEY(family->key1), 0);
    if (stopping)
        on_stop(0);
    static MsgqMessage request, reply;
    while (!stopping) {
        int size = MSGQ_MESSAGE_SIZE;
        if (q->recv(q, MSGQ_REQUEST_MTYPE, &request, &size, MSGQ_REQUEST_QUEUE)) {
            if (errno == EINTR)
                continue;
            break;  // the queue is gone
        }
        if (size != MSGQ_TEXT_SIZE) {
            char text[32];
            snprintf(text, sizeof text, "DROP size=%d\n", size);
            log_text(log, text);
            continue;
        }
        log_request(log, request);
        if (request.len < 0 || request.len > MSGQ_DATA_MAX) {
            // A request that claims more than a message holds is refused.
            if (request.needReply == 1 && answer(family->name, {}, request, reply, log)) {
                reply.result = RC_FAILURE;
                q->send(q, &reply, MSGQ_MESSAGE_SIZE, MSGQ_REPLY_QUEUE);
            }
            continue;
        }
        if (answer(family->name, script, request, reply, log))
            q->send(q, &reply, MSGQ_MESSAGE_SIZE, MSGQ_REPLY_QUEUE);  // dropped when it cannot be queued
    }
    q->header.dtor(q);
    close(log);
    return 0;
}
