// A stand-in for the I/O daemon: serves the IO family's queue pair with raw
// queue calls, records every request and answers each send with its own
// payload and result 0.
#ifndef ALARMD_TESTS_IO_PEER_H
#define ALARMD_TESTS_IO_PEER_H

#include <errno.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <mutex>
#include <thread>
#include <vector>

#include "msgq_family_keys.h"
#include "msgq_message.h"

// Runs a receive thread for the object's whole life, keeping requests in a mutex-guarded log that
// take() hands over and empties. Both queues must exist before the thread starts. On destruction
// the request queue goes first, which unblocks the thread, and the reply queue only after the
// join, as serve() may still be answering.
class IoPeer {
public:
    struct Request {
        int32_t msgid, needReply;
        std::vector<int32_t> words;  // the payload as 32-bit words
    };

    IoPeer()
    {
        request_ = fresh(MSGQ_KEY_IO_REQUEST);
        reply_ = fresh(MSGQ_KEY_IO_REPLY);
        thread_ = std::thread([this] { serve(); });
    }
    ~IoPeer()
    {
        msgctl(request_, IPC_RMID, nullptr);  // ends the receive
        thread_.join();
        msgctl(reply_, IPC_RMID, nullptr);
    }

    std::vector<Request> take()
    {
        std::lock_guard<std::mutex> hold(lock_);
        std::vector<Request> out;
        out.swap(log_);
        return out;
    }

private:
    struct Buffer {
        long mtype;
        unsigned char text[MSGQ_TEXT_SIZE];
    };

    // Removing a leftover queue drops its stale messages; on failure the -1 returned makes serve()
    // end at its first receive.
    static int fresh(int key)
    {
        int old = msgget(key, 0);
        if (old != -1)
            msgctl(old, IPC_RMID, nullptr);
        return msgget(key, IPC_CREAT | 0600);
    }
    static int32_t word(const unsigned char *p)
    {
        int32_t v;
        memcpy(&v, p, 4);
        return v;
    }

    void serve()
    {
        Buffer b;
        for (;;) {
            ssize_t n = msgrcv(request_, &b, sizeof b.text, 1, 0);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            Request r{word(b.text + 8), word(b.text + 12), {}};
            int32_t len = word(b.text + 16);
            // Whole words only: a length of 10 gives two words and drops the last 2 bytes.
            for (int32_t i = 0; i + 4 <= len && i < MSGQ_DATA_MAX; i += 4)
                r.words.push_back(word(b.text + 20 + i));
            {
                // Logged before the reply, so a sender that has its answer finds the request in
                // take().
                std::lock_guard<std::mutex> hold(lock_);
                log_.push_back(r);
            }
            if (r.needReply) {
                // The request's first word becomes the reply's type, which routes it to the
                // sender.
                b.mtype = word(b.text + 0);
                int32_t one = 1, zero = 0;
                memcpy(b.text + 0, &one, 4);
                memcpy(b.text + 4020, &zero, 4);
                // A full reply queue loses the reply; blocking here would hang the destructor's
                // join.
                msgsnd(reply_, &b, MSGQ_TEXT_SIZE, IPC_NOWAIT);
            }
        }
    }

    int request_ = -1, reply_ = -1;
    std::thread thread_;
    std::mutex lock_;
    std::vector<Request> log_;
};

#endif
