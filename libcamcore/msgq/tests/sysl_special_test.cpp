// The system-layer functions with behaviour beyond one exchange: follow-ups
// after configuration changes, model and mode gates, id selection, raw
// results, file-name confinement and the commit calls.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "cam_path.h"
#include "nvram.h"
#include "raw_peer.h"
#include "test_support.h"
#include "sysl.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// The keys are above INT_MAX, so the casts keep their bit pattern in the signed int a queue key is
// passed as. The two keys of a family differ in their low half: 0xAAAAAAAA carries requests,
// 0xAAAA0001 the replies.
const int kRcReq = int(0xAAAAAAAAu), kRcRep = int(0xAAAA0001u);
const int kAdminReq = int(0x44444444u), kAdminRep = int(0x44440001u);
const int kNetReq = int(0x11111111u), kNetRep = int(0x11110001u);
const int kCamReq = int(0x33333333u), kCamRep = int(0x33330001u);

using Replies = std::vector<raw::Message>;

// A daemon answering every send with `result` and no data.
std::unique_ptr<raw::ScriptedServer> daemon(int req, int rep, int32_t result = 0)
{
    // The answer depends on needReply: a post gets none, so no unread reply is left in the queue
    // to confuse a later send. The lambda copies `result`, because the parameter is gone by the
    // time the server calls it.
    return std::make_unique<raw::ScriptedServer>(req, rep, [result](const raw::Message &r) {
        return r.field(raw::kNeedReply) ? Replies{raw::reply_to(r, result)} : Replies{};
    });
}

// The calls post before they return: once the server has taken everything
// queued so far, nothing more arrives.
std::vector<raw::Message> wait_for(raw::ScriptedServer &s, size_t n)
{
    // With n == 0 the condition holds at once and settle() alone does the waiting; that is how the
    // tests below show that a daemon got nothing.
    testsupport::wait_for([&] { return s.requests().size() >= n; }, 60);
    EXPECT_TRUE(s.settle()) << "the server stopped taking requests";
    return s.requests();
}

// System V queues outlive whoever made them, so a test that needs a daemon to be absent has to
// remove its queues explicitly.
void no_daemons()
{
    for (int k : {kRcReq, kRcRep, kAdminReq, kAdminRep, kNetReq, kNetRep, kCamReq, kCamRep})
        raw::remove_queue(k);
}

// A function that ends with a follow-up to process control. `id` and `size` are the command and
// data length its request to the administration daemon must carry.
struct FollowRow {
    const char *name;
    int (*fn)(int, void *);
    uint32_t id;
    unsigned size;
};

const FollowRow kFollowUps[] = {
    {"sysl_upgradeFirmware", sysl_upgradeFirmware, 0x5004, 68},
    {"sysl_importConfigFile", sysl_importConfigFile, 0x5006, 64},
    {"sysl_resetToDefault", sysl_resetToDefault, 0x5007, 20},
    {"sysl_resetToVGA", sysl_resetToVGA, 0x5019, 64},
};

// The administration daemon's result picks the follow-up. Result 0 posts command 1 (needReply 0)
// and the call gives 0 even when that post fails. Result 13002 sends command 3 and waits for its
// answer; the call still gives 13002, but RC_MSGQ_ERROR when that send finds no queue.
TEST(SyslFollowUp, SuccessPostsRebootFailureSendsCommand3AndKeepsTheResult)
{
    struct {
        const char *name;
        int32_t admin_result;
        bool rc_running;
        int rc;
        uint32_t rc_id;    // 0: nothing reaches process control
        uint32_t rc_need;  // needReply of the rc request
        const char *err;   // suffix after the function name
    } cases[] = {
        {"applied", 0, true, 0, 1, 0, nullptr},
        {"applied, rc absent", 0, false, 0, 0, 0, ": reboot request failed\n"},
        {"refused", 13002, true, 13002, 3, 1, nullptr},
        {"refused, rc absent", 13002, false, RC_MSGQ_ERROR, 0, 0, nullptr},
    };
    for (const FollowRow &f : kFollowUps)
        for (auto &c : cases) {
            SCOPED_TRACE(std::string(f.name) + ": " + c.name);
            no_daemons();
            auto admin = daemon(kAdminReq, kAdminRep, c.admin_result);
            // The 99 must never come back to the caller: in the "refused" case the function reads
            // this answer and still returns 13002.
            auto rc = c.rc_running ? daemon(kRcReq, kRcRep, 99) : nullptr;
            // As large as the largest size in kFollowUps, so one buffer serves the four functions.
            // It holds a plain file name because sysl_importConfigFile refuses a path.
            char record[68] = "image.bin";
            CaptureStderr();
            // A failed post reports on stdout while the function's own line goes to stderr, so
            // both are captured and just the latter is compared.
            CaptureStdout();
            EXPECT_EQ(f.fn(0, record), c.rc);
            GetCapturedStdout();
            std::string err = GetCapturedStderr();
            auto a = wait_for(*admin, 1);
            ASSERT_EQ(a.size(), 1u);
            EXPECT_EQ(a[0].field(raw::kMsgid), f.id);
            EXPECT_EQ(a[0].field(raw::kLen), f.size);
            if (rc) {
                auto r = wait_for(*rc, 1);
                ASSERT_EQ(r.size(), 1u);
                EXPECT_EQ(r[0].field(raw::kMsgid), c.rc_id);
                EXPECT_EQ(r[0].field(raw::kNeedReply), c.rc_need);
                EXPECT_EQ(r[0].field(raw::kLen), 0u);
            }
            if (c.err) {
                EXPECT_NE(err.find(std::string(f.name) + c.err), std::string::npos) << err;
            }
        }
    no_daemons();
}

// A refused name gives RC_FAILURE and no request. The check is for separators and the exact names
// "." and "..", not for leading dots: "..cfg" passes. A name of 64 characters fills the record and
// leaves no room for its NUL, so it is refused too.
TEST(SyslConfigFile, OnlyPlainBaseNamesReachTheAdministrationDaemon)
{
    struct {
        std::string name;
        bool sent;
    } cases[] = {
        {"camera.cfg", true}, {"..cfg", true}, {"../etc/shadow", false},
        {"/tmp/x", false},    {"a/b", false},  {".", false},
        {"..", false},        {"", false},     {std::string(64, 'n'), false},  // no terminating NUL within the record
    };
    for (auto fn : {sysl_exportConfigFile, sysl_importConfigFile})
        for (auto &c : cases) {
            SCOPED_TRACE(c.name);
            auto admin = daemon(kAdminReq, kAdminRep, 4);
            // Result 4 from the administration daemon makes sysl_importConfigFile send command 3
            // to process control. Without this daemon that send would fail and the call would give
            // RC_MSGQ_ERROR instead of 4.
            auto rc = daemon(kRcReq, kRcRep);
            char record[64] = {};
            memcpy(record, c.name.data(), std::min<size_t>(64, c.name.size()));
            int got = fn(0, record);
            auto log = wait_for(*admin, c.sent ? 1 : 0);
            if (c.sent) {
                EXPECT_EQ(got, 4);
                ASSERT_EQ(log.size(), 1u);
                EXPECT_EQ(std::string(reinterpret_cast<const char *>(&log[0].text[raw::kData])), c.name);
            } else {
                EXPECT_EQ(got, RC_FAILURE);
                EXPECT_TRUE(log.empty());
            }
        }
    no_daemons();
}

// The first four bytes of the record choose the command, and the whole record is then posted. A
// type outside 0 to 3 returns 1 and posts nothing.
TEST(SyslSelection, BasicNetworkPostsTheIdOfItsAddressType)
{
    struct {
        int32_t type;
        int rc;
        uint32_t id;  // 0: nothing posted
    } cases[] = {{0, 0, 0x2001}, {1, 0, 0x2003}, {2, 0, 0x2009}, {3, 0, 0x2020}, {4, 1, 0}, {-1, 1, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.type);
        auto net = daemon(kNetReq, kNetRep);
        unsigned char record[704] = {};
        memcpy(record, &c.type, 4);
        // A mark in the last byte shows that the full 704 bytes travel, not just a length field
        // that says so.
        record[703] = 0x5e;
        EXPECT_EQ(sysl_setBasicNetwork(0, record), c.rc);
        auto log = wait_for(*net, c.id ? 1 : 0);
        if (!c.id) {
            EXPECT_TRUE(log.empty());
            continue;
        }
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].field(raw::kMsgid), c.id);
        EXPECT_EQ(log[0].field(raw::kNeedReply), 0u);
        EXPECT_EQ(log[0].field(raw::kLen), 704u);
        EXPECT_EQ(log[0].text[raw::kData + 703], 0x5e);
    }
    no_daemons();
    // The zeroed record selects type 0, a valid one, so the 1 expected below comes from the failed
    // post and not from a refused type.
    unsigned char record[704] = {};
    CaptureStdout();
    CaptureStderr();
    EXPECT_EQ(sysl_setBasicNetwork(0, record), 1) << "raw result, not 5";
    EXPECT_EQ(sysl_ImageQualitySetting(record, 3), 1) << "raw result, not 5";
    GetCapturedStderr();
    GetCapturedStdout();
}

// Mode 2 behaves like mode 0, so the choice is a comparison with 1 and not a test for non-zero.
// The daemon's 21 comes back unchanged.
TEST(SyslSelection, OnvifResetSends5015OnlyForMode1)
{
    struct {
        int mode;
        uint32_t id;
    } cases[] = {{0, 0x5016}, {1, 0x5015}, {2, 0x5016}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.mode);
        auto admin = daemon(kAdminReq, kAdminRep, 21);
        EXPECT_EQ(sysl_ONVIFresetToDefault(0, nullptr, c.mode), 21);
        auto log = wait_for(*admin, 1);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].field(raw::kMsgid), c.id);
        EXPECT_EQ(log[0].field(raw::kLen), 0u);
    }
    no_daemons();
}

TEST(SyslGates, NimbResetOnlyInNimbMode)
{
    // The absent case has to come first: once nvram_set has stored the key, the later cases can
    // only change its value.
    struct {
        const char *value;  // nullptr: key absent
        bool sent;
    } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"2", false}, {"1", true}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(absent)");
        if (c.value) {
            ASSERT_EQ(nvram_set("ModuleInfo.NimblikeCGI", c.value), 0);
        }
        auto admin = daemon(kAdminReq, kAdminRep, 31);
        // Process control runs here just to be watched. The command is 0x5007, as for
        // sysl_resetToDefault, and a result of 31 would make that function send command 3; this
        // one must not.
        auto rc = daemon(kRcReq, kRcRep);
        EXPECT_EQ(sysl_nimbResetToDefault(0, nullptr), c.sent ? 31 : RC_NOT_SUPPORTED);
        auto log = wait_for(*admin, c.sent ? 1 : 0);
        ASSERT_EQ(log.size(), c.sent ? 1u : 0u);
        if (c.sent) {
            EXPECT_EQ(log[0].field(raw::kMsgid), 0x5007u);
        }
        EXPECT_TRUE(wait_for(*rc, 0).empty()) << "no follow-up for this reset";
    }
    no_daemons();
}

// The existence of the BOX file is the gate. While it is there the call returns 0 with no camera
// daemon running, which a real send could not do, and leaves the record alone. Once it is removed
// the same process sends the command, so the answer is looked up again on the second call.
TEST(SyslGates, IrLedIsNotSentOnBoxModels)
{
    no_daemons();
    std::string box = camPath("/etc/config/BOX");
    // The temporary stream creates an empty file; its presence is enough.
    ASSERT_TRUE(std::ofstream(box).good());
    unsigned char record[24];
    memset(record, 0x42, sizeof record);
    EXPECT_EQ(sysl_setIRLED(0, record), 0);
    EXPECT_TRUE(std::all_of(record, record + 24, [](unsigned char b) { return b == 0x42; }));

    unlink(box.c_str());
    auto cam = daemon(kCamReq, kCamRep, 8);
    EXPECT_EQ(sysl_setIRLED(0, record), 8);
    auto log = wait_for(*cam, 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].field(raw::kMsgid), 0x8017u);
    EXPECT_EQ(log[0].field(raw::kLen), 24u);
    no_daemons();
}

// The record goes to the administration daemon as 0x5013, then 0x201B without data goes to the
// network daemon. The two queues cannot show the order by themselves, so the second half of the
// test breaks the first post and checks that the second is not made.
TEST(SyslPosts, AllHttpPostsBothHalvesInOrderAndStopsAtTheFirstFailure)
{
    auto admin = daemon(kAdminReq, kAdminRep);
    auto net = daemon(kNetReq, kNetRep);
    unsigned char record[16];
    for (int i = 0; i < 16; i++)
        record[i] = static_cast<unsigned char>(i + 1);
    EXPECT_EQ(sysl_setAllHTTP(0, record), 0);
    auto a = wait_for(*admin, 1);
    auto n = wait_for(*net, 1);
    ASSERT_EQ(a.size(), 1u);
    ASSERT_EQ(n.size(), 1u);
    EXPECT_EQ(a[0].field(raw::kMsgid), 0x5013u);
    EXPECT_EQ(a[0].field(raw::kLen), 16u);
    EXPECT_EQ(a[0].text[raw::kData + 15], 16);
    EXPECT_EQ(n[0].field(raw::kMsgid), 0x201Bu);
    EXPECT_EQ(n[0].field(raw::kLen), 0u);

    admin.reset();
    raw::remove_queue(kAdminReq);
    // The network daemon stays up and has one request by now, so a second post would raise the
    // count to 2.
    size_t before = net->requests().size();
    CaptureStderr();
    EXPECT_EQ(sysl_setAllHTTP(0, record), RC_MSGQ_ERROR);
    GetCapturedStderr();
    EXPECT_EQ(wait_for(*net, before).size(), before) << "second half posted after the first failed";
    net.reset();
    no_daemons();
}

// Had these calls passed on the outcome of a queue operation, the missing queues would have shown
// up as a non-zero result.
TEST(SyslPosts, RegionsAnswer0WithEveryDaemonStopped)
{
    no_daemons();
    EXPECT_EQ(sysl_addRegion(), 0);
    EXPECT_EQ(sysl_deleteRegion(), 0);
    EXPECT_EQ(sysl_updateRegion(), 0);
}

// sysl_apply returns 0 for both flags, so the store file is what tells a commit from none:
// nvram_set by itself does not write it.
TEST(SyslCommit, ApplyCommitsOnlyForFlag1AndAFailedCommitIsReported)
{
    std::string store = camPath("/data/nvram/nvram.db");
    ASSERT_EQ(nvram_set("Test.Key", "v"), 0);
    int flag = 0;
    EXPECT_EQ(sysl_apply(&flag), 0);
    struct stat st;
    EXPECT_NE(stat(store.c_str(), &st), 0) << "flag 0 committed";
    flag = 1;
    EXPECT_EQ(sysl_apply(&flag), 0);
    EXPECT_EQ(stat(store.c_str(), &st), 0) << "flag 1 did not commit";

    // A file where the store's folder belongs makes the commit fail.
    std::string dir = camPath("/data/nvram");
    // rmdir takes only an empty folder, so the store goes first.
    unlink(store.c_str());
    rmdir(dir.c_str());
    std::ofstream(dir) << "x";
    CaptureStderr();
    // The caller still gets 0 when the commit fails; the line on stderr is the sole sign of it.
    EXPECT_EQ(sysl_commit(), 0);
    EXPECT_NE(GetCapturedStderr().find("sysl_commit: nvram_commit2 failed\n"), std::string::npos);
    unlink(dir.c_str());
}

// The wait lies inside the call, so the two functions take at least six seconds together. The
// command is a send with needReply 1: the daemon has logged the request before the call returns,
// and no further waiting is needed.
TEST(SyslReboot, DelayedRebootsWaitThreeSecondsThenSendCommand1)
{
    for (auto fn : {sysl_NimbReboot, sysl_ONVIFReboot}) {
        auto rc = daemon(kRcReq, kRcRep, 0);
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_EQ(fn(0, nullptr), 0);
        EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::seconds(3));
        auto log = rc->requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].field(raw::kMsgid), 1u);
        EXPECT_EQ(log[0].field(raw::kNeedReply), 1u);
    }
    no_daemons();
}

}  // namespace
