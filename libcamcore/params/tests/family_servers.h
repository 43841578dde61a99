// The daemons behind the parameter layer, played by the stand-in queue
// server: one process per queue family, started once for the test program,
// each logging every request it gets.  A test asks which requests a family
// got since its last look; an exchange with an unknown command id fences
// the log, so posts that are still in the queue are counted too.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cam_path.h"
#include "msgq.h"
#include "test_support.h"

struct Request {
    unsigned id;
    std::vector<uint8_t> data;
    // Compares raw bytes, so any padding inside a record takes part. Expected records are
    // therefore best built by copying or zeroing the value that was handed to the setter.
    bool operator==(const Request &o) const { return id == o.id && data == o.data; }
};
using Requests = std::vector<Request>;

inline std::ostream &operator<<(std::ostream &os, const Request &r)
{
    os << "{0x" << std::hex << r.id << std::dec << ", " << r.data.size() << " bytes}";
    return os;
}

// Copies the bytes of the object as they lie in memory, the same form the log gives back in hex.
// Only plain records without pointers can be compared this way.
template <class T>
Request request(unsigned id, const T &record)
{
    const uint8_t *p = reinterpret_cast<const uint8_t *>(&record);
    return {id, std::vector<uint8_t>(p, p + sizeof record)};
}
inline Request request(unsigned id) { return {id, {}}; }

class FamilyServers : public ::testing::Environment {
public:
    // family name -> script lines for its server
    explicit FamilyServers(std::map<std::string, std::string> scripts) : scripts_(std::move(scripts)) {}

    void SetUp() override
    {
        ASSERT_NE(getenv("CAM_ROOT"), nullptr) << "must run isolated";
        for (auto &kv : scripts_)
            start(kv.first, kv.second);
    }

    void TearDown() override
    {
        for (auto &kv : servers_)
            kv.second->stop(SIGTERM);
    }

    // The requests the family got since the last call, without the fence.
    static Requests sent(const std::string &family)
    {
        const unsigned kFence = 0xFFFF;
        int result = 0;
        // The fence has to finish before the log is read. A family name that is not in the table
        // makes fence() return -1 and fails here.
        EXPECT_EQ(fence(family, kFence, &result), 0) << family << " fence";
        std::string log = testsupport::readFile(logPath(family));
        size_t &seen = seen_[family];
        std::istringstream lines(log.substr(seen));
        // The offset moves only after the new part has been cut out. With 120 bytes read last time
        // and 200 now, bytes 120 to 199 are parsed and the next call starts at 200. The log may
        // only grow, since substr() throws when the offset lies past the end.
        seen = log.size();
        Requests out;
        for (std::string line; std::getline(lines, line);) {
            unsigned id = 0;
            static char hex[2 * MSGQ_DATA_MAX + 1];
            hex[0] = 0;
            // One converted field is enough: a request without data still has its id. The buffer
            // is emptied for each line, so such a request does not inherit the data of the line
            // before.
            if (sscanf(line.c_str(), "REQ id=0x%x need=%*d len=%*d seq=%*d data=%8000s", &id, hex) < 1)
                continue;
            if (id == kFence)
                continue;
            Request r{id, {}};
            // Two hex digits make one byte, so 05000000 becomes the four bytes 5, 0, 0, 0.
            for (size_t i = 0; i + 1 < strlen(hex); i += 2)
                r.data.push_back(static_cast<uint8_t>(std::stoul(std::string(hex + i, 2), nullptr, 16)));
            out.push_back(r);
        }
        return out;
    }

private:
    static std::string logPath(const std::string &family) { return camPath("/tmp/params." + family + ".log"); }

    static int fence(const std::string &family, unsigned id, int *result)
    {
// Expands to one comparison per queue family, each returning from the function, so a new family in
// the table is covered without a change here.
#define FAMILY_FENCE(name, req, rep) \
    if (family == #name)             \
        return name##_msgq_send(nullptr, 0, nullptr, nullptr, static_cast<int>(id), result);
        MSGQ_FAMILIES(FAMILY_FENCE)
#undef FAMILY_FENCE
        return -1;
    }

    static unsigned replyKey(const std::string &family)
    {
#define FAMILY_KEY(name, req, rep) \
    if (family == #name)           \
        return rep;
        MSGQ_FAMILIES(FAMILY_KEY)
#undef FAMILY_KEY
        return 0;
    }

    void start(const std::string &family, const std::string &script)
    {
        std::string scriptPath = camPath("/tmp/params." + family + ".script");
        std::ofstream(scriptPath) << script;
        testsupport::SpawnOptions o;
        o.out = "/dev/null";
        auto &server = servers_[family];
        server = std::make_unique<testsupport::Process>();
        ASSERT_TRUE(server->start(testsupport::laneArgv(QUEUE_SERVER_PROGRAM, {family, scriptPath, "--log",
                                                                               "/tmp/params." + family + ".log"}),
                                  o));
        // The reply queue serves as the sign that the server is up. The wait's own result is not
        // used, so the assertion after it looks for the queue again.
        int key = MSGQ_KEY(replyKey(family));
        testsupport::wait_for([&] { return msgget(key, 0) != -1; }, 30);
        ASSERT_NE(msgget(key, 0), -1) << family << " server did not start";
        seen_[family] = 0;
    }

    std::map<std::string, std::string> scripts_;
    std::map<std::string, std::unique_ptr<testsupport::Process>> servers_;
    // Static because sent() is called without an object, while the test framework holds the
    // environment.
    static inline std::map<std::string, size_t> seen_;
};
