// A peer that speaks to the queues with bare msgget/msgsnd/msgrcv and knows
// the message only as bytes at fixed offsets.  It uses nothing of the
// library, so it checks the wire format from outside.
#ifndef RAW_PEER_H
#define RAW_PEER_H

#include <errno.h>
#include <stdint.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include "test_support.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace raw {

// Offsets in the 4024 bytes after the message type.
constexpr size_t kPid = 0, kSeq = 4, kMsgid = 8, kNeedReply = 12, kLen = 16, kData = 20, kResult = 4020, kText = 4024;

inline uint32_t get32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void put32(unsigned char *p, uint32_t v)
{
    p[0] = v & 0xff, p[1] = (v >> 8) & 0xff, p[2] = (v >> 16) & 0xff, p[3] = v >> 24;
}

// One message as the kernel hands it over: its type and its bytes.
struct Message {
    long mtype = 0;
    std::vector<unsigned char> text;
    uint32_t field(size_t off) const { return get32(&text.at(off)); }
    void set(size_t off, uint32_t v) { put32(&text.at(off), v); }
};

struct Buffer {
    long mtype;
    unsigned char text[16384];
};

// Removes whatever queue holds the key and creates it empty.
inline int fresh_queue(int key)
{
    int old = msgget(key, 0);
    if (old != -1)
        msgctl(old, IPC_RMID, nullptr);
    return msgget(key, IPC_CREAT | 0600);
}

inline void remove_queue(int key)
{
    int q = msgget(key, 0);
    if (q != -1)
        msgctl(q, IPC_RMID, nullptr);
}

inline int send(int qid, long mtype, const unsigned char *text, size_t n, int flags = 0)
{
    static thread_local Buffer b;
    b.mtype = mtype;
    memcpy(b.text, text, n);
    return msgsnd(qid, &b, n, flags);
}
inline int send(int qid, const Message &m, int flags = 0)
{
    return send(qid, m.mtype, m.text.data(), m.text.size(), flags);
}

// Receives one message of the type (0: any); false when none (or an error).
inline bool recv(int qid, long mtype, Message &m, int flags = 0)
{
    static thread_local Buffer b;
    ssize_t n = msgrcv(qid, &b, sizeof b.text, mtype, flags);
    if (n < 0)
        return false;
    m.mtype = b.mtype;
    m.text.assign(b.text, b.text + n);
    return true;
}

inline size_t pending(int qid)
{
    struct msqid_ds ds;
    return msgctl(qid, IPC_STAT, &ds) == 0 ? ds.msg_qnum : 0;
}

// The reply a well-behaved server gives to a request.
inline Message reply_to(const Message &request, int32_t result = 0, const std::vector<unsigned char> &data = {})
{
    Message r;
    r.mtype = request.field(kPid);
    r.text.assign(kText, 0);
    r.set(kPid, 1);
    r.set(kSeq, request.field(kSeq));
    r.set(kMsgid, request.field(kMsgid));
    r.set(kLen, uint32_t(data.size()));
    if (!data.empty())
        memcpy(&r.text[kData], data.data(), data.size());
    r.set(kResult, uint32_t(result));
    return r;
}

// A serving daemon run from a script: it receives each request on the
// request queue, logs it, and sends whatever the script returns on the reply
// queue.  It owns both queues and removes them when it stops.
class ScriptedServer {
public:
    using Script = std::function<std::vector<Message>(const Message &request)>;

    ScriptedServer(int request_key, int reply_key, Script script) : script_(std::move(script))
    {
        request_q = fresh_queue(request_key);
        reply_q = fresh_queue(reply_key);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer() { stop(); }

    void stop()
    {
        if (!thread_.joinable())
            return;
        msgctl(request_q, IPC_RMID, nullptr);  // wakes the server with EIDRM
        thread_.join();
        msgctl(reply_q, IPC_RMID, nullptr);
    }

    std::vector<Message> requests()
    {
        std::lock_guard<std::mutex> hold(lock_);
        return log_;
    }

    // Waits until every request queued before the call has been logged: a
    // marker of the server's own goes through the queue behind them (and is
    // neither logged nor answered).  False when it was not taken in time.
    bool settle(std::chrono::seconds limit = std::chrono::seconds(60))
    {
        const unsigned seen = markers_.load();
        Message m;
        m.mtype = 1;
        m.text.assign(kText, 0);
        m.set(kMsgid, kMarker);
        if (send(request_q, m) != 0)
            return false;
        return testsupport::wait_for([&] { return markers_.load() != seen; }, double(limit.count()), 2);
    }

    int request_q = -1, reply_q = -1;

private:
    void serve()
    {
        Message m;
        for (;;) {
            if (!recv(request_q, 1, m)) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (m.text.size() == kText && m.field(kMsgid) == kMarker) {
                markers_++;
                continue;
            }
            {
                std::lock_guard<std::mutex> hold(lock_);
                log_.push_back(m);
            }
            for (const Message &r : script_(m))
                send(reply_q, r, IPC_NOWAIT);
        }
    }

    static constexpr uint32_t kMarker = 0x7EA1F00Du;  // no family's message id
    std::atomic<unsigned> markers_{0};
    Script script_;
    std::mutex lock_;
    std::vector<Message> log_;
    std::thread thread_;
};

}  // namespace raw

#endif
