// The stand-in daemon as the system layer meets it: it logs what it was
// sent, answers as scripted, stores and loads records through the
// repository, and commits the store on the repository's commit request.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "cam_path.h"
#include "settings/accessors.h"
#include "sysl.h"
#include "test_support.h"

namespace {

// The stand-in's command line (behind the lane's emulator), given its arguments.
std::vector<std::string> server_argv(const std::vector<std::string> &args)
{
    std::vector<std::string> argv;
    std::stringstream cmd(QUEUE_SERVER_CMD);
    // The words are separated by '|', so a word may itself contain spaces.
    for (std::string word; std::getline(cmd, word, '|');)
        argv.push_back(word);
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// The process is held by pointer, so a Daemon can be returned by value while its Process stays
// where it is.
struct Daemon {
    std::unique_ptr<testsupport::Process> proc;
    std::string log;
    int key2;
};

// Starts the stand-in for the family and waits until its queues exist.
Daemon start(const char *family, int key1, int key2, const std::string &script)
{
    Daemon d;
    d.key2 = key2;
    d.log = camPath(std::string("/tmp/queue_server.") + family + ".log");
    unlink(d.log.c_str());
    std::string path = camPath(std::string("/tmp/script.") + family);
    std::ofstream(path) << script;
    d.proc = std::make_unique<testsupport::Process>();
    d.proc->start(server_argv({family, path}));
    // A call made before both queues exist would find no daemon.
    testsupport::wait_for([&] { return msgget(key1, 0) != -1 && msgget(key2, 0) != -1; }, 30);
    return d;
}

// Stops the stand-in; its wait status (0: it exited with status 0).
int stop(Daemon &d)
{
    d.proc->stop(SIGTERM, 30);
    return d.proc->rawStatus();
}

// Rereads the log until it holds `want` lines or 10 seconds pass, and returns what it last read,
// so callers check the size themselves. The wait matters for requests without a reply, where the
// call can return before the line is written.
std::vector<std::string> log_lines(const Daemon &d, size_t want)
{
    std::vector<std::string> lines;
    testsupport::wait_for(
        [&] {
            // Each try reads from the top, so lines kept from the last one would be doubled.
            lines.clear();
            std::ifstream in(d.log);
            for (std::string l; std::getline(in, l);)
                lines.push_back(l);
            return lines.size() >= want;
        },
        10);
    return lines;
}

const int kCam1 = int(0x33333333u), kCam2 = int(0x33330001u);

TEST(QueueServer, LogsEveryRequestAndAnswersAsScripted)
{
    // data=0a000000 is the little-endian int32 10 expected in level below.
    Daemon d = start("cam", kCam1, kCam2, "0x8004 result=0 data=0a000000\n0x8001 result=13001 # refused\n");
    int32_t level = 0;
    EXPECT_EQ(sysl_getBrightness(0, &level), 0);
    EXPECT_EQ(level, 10);
    int32_t wb = 3;
    EXPECT_EQ(sysl_setWhiteBalance(0, &wb), 13001);
    EXPECT_EQ(wb, 0) << "an echo without reply data leaves the record zeroed";
    unsigned char quality[384] = {0x61, 0x62};
    // 0x802A has no script line and asks for no reply (need=0), so the log is where its arrival
    // shows.
    EXPECT_EQ(sysl_ImageQualitySetting(quality, 0), 0);

    auto lines = log_lines(d, 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "REQ id=0x8004 need=1 len=0 seq=0 data=");
    EXPECT_EQ(lines[1], "REQ id=0x8001 need=1 len=4 seq=1 data=03000000");
    // The 50 characters are the 40 up to "data=" and the first five bytes, 61 62 00 00 00.
    EXPECT_EQ(lines[2].substr(0, 50), "REQ id=0x802A need=0 len=384 seq=2 data=6162000000");
    EXPECT_EQ(stop(d), 0);
    // Without IPC_CREAT msgget finds existing queues but makes none, so -1 means the queue was
    // removed.
    EXPECT_EQ(msgget(kCam2, 0), -1) << "queues left behind";
}

TEST(QueueServer, StoresAndLoadsThroughTheRepository)
{
    Daemon d = start("cam", kCam1, kCam2, "0x8003 store=BrightnessSetting\n0x8004 load=BrightnessSetting\n");
    int32_t level = 42;
    EXPECT_EQ(sysl_setBrightness(0, &level), 0);
    BrightnessSetting stored = {};
    // Read with this process's own accessor: the 42 stored by the daemon must be visible across
    // processes.
    EXPECT_EQ(rl_getBrightness(&stored), 0);
    EXPECT_EQ(stored.level, 42) << "the daemon's store is not this process's";
    // Cleared so that the 42 below must come from the reply.
    level = 0;
    EXPECT_EQ(sysl_getBrightness(0, &level), 0);
    EXPECT_EQ(level, 42);
    stop(d);
}

TEST(QueueServer, RepositoryStandInCommitsOnTheCommitRequest)
{
    // The script is empty because the RL family handles the commit request itself. 0x88888888 does
    // not fit a positive int; the cast keeps its bits.
    Daemon d = start("RL", int(0x88888888u), int(0x88880001u), "");
    std::string store = camPath("/data/nvram/nvram.db");
    // Removed before the commit, so that the stat below shows the commit wrote the file.
    unlink(store.c_str());
    EXPECT_EQ(RL_Nvram_Commit(), 0);
    // The request asks for no reply, so the test waits for the second line; it is logged after the
    // commit returns, when the file should be there.
    auto lines = log_lines(d, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].substr(0, 24), "REQ id=0x4002 need=0 len");
    EXPECT_EQ(lines[1], "COMMIT");
    struct stat st;
    EXPECT_EQ(stat(store.c_str(), &st), 0);
    stop(d);
}

// One function of each kind through the stand-in: a data reply of the
// record's size, an empty reply, one byte too many, and no daemon at all.
TEST(QueueServer, EachKindOfCallAgainstTheStandIn)
{
    // The scripts below answer result=7, so a 7 in the table is the daemon's own result passed
    // through. A 5 comes from the calling side, for a reply of the wrong size or a missing daemon.
    // Posts give 0 whatever the script says, since they wait for no reply.
    struct Row {
        const char *kind;
        int (*call)(void *);
        unsigned id, size;
        int data, empty, oversize, absent;  // expected results
    };
    static const Row rows[] = {
        {"set-echo", [](void *r) { return sysl_setEffect(0, r); }, 0x800F, 32, 7, 7, 5, 5},
        {"set", [](void *r) { return sysl_setAudioDevice(0, r); }, 0x9101, 20, 5, 7, 5, 5},
        {"get", [](void *r) { return sysl_getIRLED(0, r); }, 0x8018, 24, 7, 7, 5, 5},
        {"query", [](void *r) { return sysl_getGPIOStatus(0, r); }, 0x9003, 96, 7, 7, 5, 5},
        {"command", [](void *) { return sysl_stopVideoClients(); }, 0x302F, 0, 5, 7, 5, 5},
        {"post", [](void *r) { return sysl_setHTTP(0, r); }, 0x500C, 8, 0, 0, 0, 5},
        {"raw post", [](void *r) { return sysl_setWIFI(0, r); }, 0x2010, 1080, 0, 0, 0, 1},
    };
    struct Family {
        const char *name;
        int key1, key2;
    };
    // The top hex digit of the id picks the family: 0x9101 >> 12 is 9, so IO; 0x2010 falls to the
    // default, net.
    auto family_of = [](unsigned id) {
        switch (id >> 12) {
        case 0x8: return Family{"cam", kCam1, kCam2};
        case 0x9: return Family{"IO", int(0x99999999u), int(0x99990001u)};
        case 0x3: return Family{"stream", int(0x66666666u), int(0x66660001u)};
        case 0x5: return Family{"admin", int(0x44444444u), int(0x44440001u)};
        default: return Family{"net", int(0x11111111u), int(0x11110001u)};
        }
    };
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    for (const Row &r : rows) {
        Family f = family_of(r.id);
        // The "command" row has no record, so 4 bytes stand in for its data reply; fill=0 would
        // repeat the empty case.
        unsigned n = r.size ? r.size : 4;
        // The ids are written in decimal, which the script parser accepts: 0x800F becomes 32783.
        struct {
            const char *name;
            std::string script;
            int want;
        } replies[] = {
            {"data", std::to_string(r.id) + " result=7 fill=" + std::to_string(n) + "\n", r.data},
            {"empty", std::to_string(r.id) + " result=7\n", r.empty},
            {"oversize", std::to_string(r.id) + " result=7 fill=" + std::to_string(n + 1) + "\n", r.oversize},
        };
        for (auto &reply : replies) {
            SCOPED_TRACE(std::string(r.kind) + ", " + reply.name);
            Daemon d = start(f.name, f.key1, f.key2, reply.script);
            // At least 1080 bytes, the largest record in the table, so one buffer serves every
            // row.
            std::vector<unsigned char> record(std::max(n, 1080u), 0x33);
            EXPECT_EQ(r.call(record.data()), reply.want);
            auto lines = log_lines(d, 1);
            ASSERT_EQ(lines.size(), 1u);
            // Builds the id as the log prints it, in upper-case hex: "REQ id=0x800F".
            std::ostringstream head;
            head << "REQ id=0x" << std::hex << std::uppercase << r.id;
            EXPECT_EQ(lines[0].substr(0, head.str().size()), head.str());
            // Removes the queues before the next start; left in place, they would satisfy its wait
            // before the new daemon was ready.
            stop(d);
        }
        SCOPED_TRACE(std::string(r.kind) + ", absent");
        std::vector<unsigned char> record(1080, 0x33);
        // The last daemon took its queues with it, so the call finds none; here even the posts
        // fail.
        EXPECT_EQ(r.call(record.data()), r.absent);
    }
    // Ends the capture and drops what the calls printed.
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
}

TEST(QueueServer, RefusesAMalformedScriptAndAnUnknownFamily)
{
    std::string path = camPath("/tmp/bad.script");
    // One fault each: a result without a number, an unknown key, an id that is no number, and an
    // odd count of hex digits.
    for (const char *script : {"0x8001 result=\n", "0x8001 colour=blue\n", "zz result=1\n", "0x1 data=abc\n"}) {
        SCOPED_TRACE(script);
        std::ofstream(path) << script;
        EXPECT_EQ(testsupport::run(server_argv({"cam", path})).status, 2);
    }
    EXPECT_EQ(testsupport::run(server_argv({"coffee"})).status, 2);
}

}  // namespace
