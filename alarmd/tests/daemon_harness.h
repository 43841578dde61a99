// Runs the real alarmd as a child of the test and speaks to it over the
// event queues, both with raw msgsnd/msgrcv (for malformed requests and to
// see every reply field) and through the ordinary client calls.
#ifndef ALARMD_TESTS_DAEMON_HARNESS_H
#define ALARMD_TESTS_DAEMON_HARNESS_H

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cam_path.h"
#include "test_support.h"
#include "event_commands.h"
#include "msgq_family_keys.h"
#include "msgq_message.h"
#include "nvram_admin.h"
#include "settings/accessors.h"

namespace harness {

using namespace std::chrono_literals;

using testsupport::readFile;

// Forgets every stored event setting, rules among them.
inline void clear_rules()
{
    std::vector<std::string> keys;
    nvram_foreach(
        [](const char *name, const char *, void *arg) {
            if (strncmp(name, "Event.", 6) == 0)
                static_cast<std::vector<std::string> *>(arg)->push_back(name);
        },
        &keys);
    for (const std::string &k : keys)
        nvram_unset(k.c_str());
}

inline bool queue_exists(int key) { return msgget(key, 0) != -1; }

// A program's command line, behind the lane's emulator when there is one.
inline std::vector<std::string> program_argv(const char *program, const std::vector<std::string> &args)
{
    return testsupport::laneArgv(program, args);
}

inline std::vector<std::string> daemon_argv(const std::vector<std::string> &args)
{
    return program_argv(ALARMD_PROGRAM, args);
}

inline double seconds_of(std::chrono::milliseconds limit) { return std::chrono::duration<double>(limit).count(); }

// The daemon as a child process with its output in files; the stand-ins of
// the camera's outside programs come first on its PATH.  `env` is set in its
// environment on top of the test's.
class Daemon {
public:
    explicit Daemon(std::vector<std::string> args = {}, std::map<std::string, std::string> env = {})
    {
        static int serial = 0;
        std::string base = camPath("/tmp") + "/alarmd." + std::to_string(getpid()) + "." + std::to_string(serial++);
        outPath_ = base + ".out";
        errPath_ = base + ".err";
        testsupport::SpawnOptions o;
        o.out = outPath_;
        o.err = errPath_;
        o.env = std::move(env);
        // The stand-ins first, unless the test already put them on its PATH
        // (behind its own wrappers, on an emulated lane).
        const char *path = getenv("PATH");
        if (!path || !strstr(path, STANDIN_BIN))
            o.pathFirst = {STANDIN_BIN};
        proc_.start(daemon_argv(args), o);
    }

    std::string out() const { return readFile(outPath_); }
    std::string err() const { return readFile(errPath_); }
    pid_t pid() const { return proc_.pid(); }

    // Waits until the daemon's stdout holds `text`; false after the timeout
    // or when the daemon ended first.  The default limits of these waits are
    // far above the daemon's own timers, for an emulated or loaded machine.
    bool wait_out(const std::string &text, std::chrono::milliseconds limit = 60s)
    {
        auto found = [&] { return out().find(text) != std::string::npos; };
        testsupport::wait_for([&] { return found() || !proc_.running(); }, seconds_of(limit));
        return found();
    }
    bool wait_started() { return wait_out("DONE startup!"); }

    // Waits for the exit; the exit status, or -1 after the timeout or when
    // the daemon was killed by a signal.
    int wait_exit(std::chrono::milliseconds limit = 60s)
    {
        if (!proc_.wait(seconds_of(limit)))
            return -1;
        return WIFEXITED(proc_.rawStatus()) ? WEXITSTATUS(proc_.rawStatus()) : -1;
    }
    int terminate(std::chrono::milliseconds limit = 60s)
    {
        kill(proc_.pid(), SIGTERM);
        return wait_exit(limit);
    }

private:
    std::string outPath_, errPath_;
    testsupport::Process proc_;
};

// A stand-in queue daemon of one family (the project's queue server), logging
// every request it answers; started when its reply queue exists.
class QueueServer {
public:
    QueueServer(const char *family, int replyKey, const std::string &script = "")
    {
        log_ = camPath("/tmp") + "/" + family + "." + std::to_string(getpid()) + ".log";
        unlink(log_.c_str());
        std::vector<std::string> args{family};
        if (!script.empty()) {
            std::string path = camPath("/tmp") + "/" + family + ".script";
            std::ofstream(path) << script;
            args.push_back(path);
        }
        args.insert(args.end(), {"--log", log_});
        proc_.start(program_argv(QUEUE_SERVER_PROGRAM, args));
        testsupport::wait_for([&] { return queue_exists(replyKey); }, 60);
    }
    ~QueueServer() { proc_.stop(SIGTERM); }
    pid_t pid() const { return proc_.pid(); }
    std::string log() const { return readFile(log_); }
    const std::string &logPath() const { return log_; }

private:
    testsupport::Process proc_;
    std::string log_;
};

// A reply as the kernel delivered it.
struct Reply {
    long mtype = 0;
    int32_t pid = 0, seq = 0, msgid = 0, needReply = 0, len = 0, result = 0;
    std::vector<unsigned char> data;  // the first `len` payload bytes (at most 4000)
    std::vector<unsigned char> all;   // the whole 4000-byte payload
};

// Raw client of the event queues.  Each request carries `pid` as its reply
// address (the test's own pid unless told otherwise).
class RawClient {
public:
    RawClient() { connect(); }
    // Opens the daemon's queues (again, when it was started after us).
    bool connect()
    {
        request_ = msgget(MSGQ_KEY_event_REQUEST, 0);
        reply_ = msgget(MSGQ_KEY_event_REPLY, 0);
        return ok();
    }
    bool ok() const { return request_ != -1 && reply_ != -1; }

    struct Request {
        int32_t msgid = 0;
        int32_t needReply = 1;
        std::vector<unsigned char> data;
        std::optional<int32_t> len;        // the len field; unset: data.size()
        size_t textSize = MSGQ_TEXT_SIZE;  // bytes handed to msgsnd
        int32_t pid = 0;                   // 0: the test's pid
        int32_t seq = 7;
        int flags = 0;
    };

    int send(const Request &r)
    {
        if (!ok() && !connect())
            return -1;
        Buffer b;
        memset(&b, 0, sizeof b);
        b.mtype = MSGQ_REQUEST_MTYPE;
        put(b.text + 0, r.pid ? r.pid : static_cast<int32_t>(getpid()));
        put(b.text + 4, r.seq);
        put(b.text + 8, r.msgid);
        put(b.text + 12, r.needReply);
        put(b.text + 16, r.len ? *r.len : static_cast<int32_t>(r.data.size()));
        if (!r.data.empty())
            memcpy(b.text + 20, r.data.data(), std::min(r.data.size(), size_t(MSGQ_DATA_MAX)));
        return msgsnd(request_, &b, r.textSize, r.flags);
    }

    // The next reply addressed to `pid` (0: the test's pid), or false.
    bool reply(Reply &out, std::chrono::milliseconds limit = 30s, int32_t pid = 0)
    {
        long mtype = pid ? pid : getpid();
        auto until = std::chrono::steady_clock::now() + limit;
        Buffer b;
        for (;;) {
            ssize_t n = msgrcv(reply_, &b, sizeof b.text, mtype, IPC_NOWAIT);
            if (n >= 0) {
                out.mtype = b.mtype;
                out.pid = get(b.text + 0);
                out.seq = get(b.text + 4);
                out.msgid = get(b.text + 8);
                out.needReply = get(b.text + 12);
                out.len = get(b.text + 16);
                out.result = get(b.text + 4020);
                out.all.assign(b.text + 20, b.text + 4020);
                size_t len = out.len >= 0 && out.len <= MSGQ_DATA_MAX ? size_t(out.len) : 0;
                out.data.assign(b.text + 20, b.text + 20 + len);
                return n == MSGQ_TEXT_SIZE;
            }
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(1ms);
        }
    }

    // Sends a request and waits for its reply.
    bool exchange(const Request &r, Reply &out) { return send(r) == 0 && reply(out); }

    // A request that always gets a reply: once it is answered, every earlier
    // request has been handled.
    bool fence()
    {
        Request r;
        r.msgid = 0xC107;
        Reply ignored;
        return exchange(r, ignored);
    }

    int requestQueue() const { return request_; }
    int replyQueue() const { return reply_; }

private:
    struct Buffer {
        long mtype;
        unsigned char text[MSGQ_TEXT_SIZE + 64];
    };
    static void put(unsigned char *p, int32_t v) { memcpy(p, &v, 4); }
    static int32_t get(const unsigned char *p)
    {
        int32_t v;
        memcpy(&v, p, 4);
        return v;
    }
    int request_ = -1, reply_ = -1;
};

template <typename T>
std::vector<unsigned char> bytes_of(const T &record)
{
    const unsigned char *p = reinterpret_cast<const unsigned char *>(&record);
    return std::vector<unsigned char>(p, p + sizeof record);
}

// An enabled rule, always in force.
inline EventRuleSetting event_rule(const char *token, const char *eventName, const char *actions,
                                   const char *cond = "SRC_CH1:1")
{
    EventRuleSetting r{};
    r.enabled = 1;
    strcpy(r.token, token);
    strcpy(r.eventName, eventName);
    strcpy(r.actions, actions);
    strcpy(r.eventCondStr, cond);
    return r;
}

// Adds a rule through the daemon's queues: its reply's result, or -1 when
// no reply came.
inline int add_rule(RawClient &c, const EventRuleSetting &r)
{
    RawClient::Request req;
    req.msgid = MSG_ADD_EVENT_RULE;
    req.data = bytes_of(r);
    Reply reply;
    return c.exchange(req, reply) ? reply.result : -1;
}

// The daemon's threads (their ids), to see a worker end: its pool slot is
// free once it has.
inline std::set<std::string> threads_of(pid_t pid)
{
    std::set<std::string> ids;
    if (DIR *dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str())) {
        while (dirent *e = readdir(dir))
            if (e->d_name[0] != '.')
                ids.insert(e->d_name);
        closedir(dir);
    }
    return ids;
}

// Waits until every thread the daemon runs beyond `before` has ended.
inline bool workers_ended(pid_t pid, const std::set<std::string> &before, double seconds = 60)
{
    return testsupport::wait_for(
        [&] {
            for (const std::string &id : threads_of(pid))
                if (!before.count(id))
                    return false;
            return true;
        },
        seconds);
}

inline size_t count_of(const std::string &text, const std::string &what) { return testsupport::countOf(text, what); }

}  // namespace harness

#endif
