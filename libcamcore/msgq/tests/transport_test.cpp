// The queue pair object and the send/post transport, against a raw peer that
// reads and writes the queues with bare system calls.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>

#include "msgq.h"
#include "raw_peer.h"
#include "test_support.h"

using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

namespace {

// High bit set, so diagnostics must print them as signed decimals.
constexpr int kReq = int(0xFEED0001u), kRep = int(0xFEED0002u);

// Without IPC_CREAT msgget merely looks the key up, so the check cannot create the queue it asks
// about.
bool queue_exists(int key) { return msgget(key, 0) != -1; }

// A message of the full size by default, so that a queue's capacity can be counted in whole
// messages.
raw::Message filler(size_t size = raw::kText)
{
    raw::Message m;
    m.mtype = 1;
    m.text.assign(size, 0x5a);
    return m;
}

class Transport : public testing::Test {
protected:
    // Runs after a failed ASSERT as well. Queues persist in the kernel, and one left behind would
    // let a later client open where it should fail.
    void TearDown() override
    {
        raw::remove_queue(kReq);
        raw::remove_queue(kRep);
    }
};

// ---- CMsgq_new --------------------------------------------------------------

TEST_F(Transport, ServerModeRecreatesBothQueuesEmptyAndRemovesThemOnDestroy)
{
    // Queues with one old message each stand for what a previous server left. The server must
    // start from empty ones, or it would answer requests whose senders have stopped waiting.
    int old1 = raw::fresh_queue(kReq), old2 = raw::fresh_queue(kRep);
    ASSERT_EQ(raw::send(old1, filler()), 0);
    ASSERT_EQ(raw::send(old2, filler()), 0);

    CMsgq *q = CMsgq_new(kReq, kRep, CMSGQ_SERVER);
    ASSERT_NE(q, nullptr);
    EXPECT_STREQ(q->header.name, "CMsgq");
    EXPECT_EQ(q->key1, kReq);
    EXPECT_EQ(q->key2, kRep);
    EXPECT_EQ(q->mode1, CMSGQ_SERVER);
    EXPECT_EQ(q->mode2, CMSGQ_SERVER);
    for (int qid : {q->qid1, q->qid2}) {
        struct msqid_ds ds;
        ASSERT_EQ(msgctl(qid, IPC_STAT, &ds), 0);
        EXPECT_EQ(ds.msg_qnum, 0u) << "left-over messages survived a server start";
        EXPECT_EQ(ds.msg_perm.mode & 0777, 0660u);
    }
    EXPECT_EQ(q->qid1, msgget(kReq, 0));
    EXPECT_EQ(q->qid2, msgget(kRep, 0));

    // Destruction goes through the function pointer in the header. A server removes its two queues
    // here; a client, in the next test, leaves them.
    q->header.dtor(q);
    EXPECT_FALSE(queue_exists(kReq));
    EXPECT_FALSE(queue_exists(kRep));
}

TEST_F(Transport, ClientModeOpensExistingQueuesAndLeavesThemOnDestroy)
{
    int q1 = raw::fresh_queue(kReq), q2 = raw::fresh_queue(kRep);
    CMsgq *q = CMsgq_new(kReq, kRep, CMSGQ_CLIENT);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->qid1, q1);
    EXPECT_EQ(q->qid2, q2);
    EXPECT_EQ(q->mode1, CMSGQ_CLIENT);
    EXPECT_EQ(q->mode2, CMSGQ_CLIENT);
    q->header.dtor(q);
    EXPECT_TRUE(queue_exists(kReq));
    EXPECT_TRUE(queue_exists(kRep));
}

// Both queues are needed: having one is as much a failure as having none, and the one that was
// there must remain.
TEST_F(Transport, ClientModeFailsWhenEitherQueueIsMissing)
{
    struct {
        const char *name;
        bool have1, have2;
    } cases[] = {{"neither", false, false}, {"only requests", true, false}, {"only replies", false, true}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        raw::remove_queue(kReq);
        raw::remove_queue(kRep);
        if (c.have1)
            raw::fresh_queue(kReq);
        if (c.have2)
            raw::fresh_queue(kRep);
        CaptureStderr();
        EXPECT_EQ(CMsgq_new(kReq, kRep, CMSGQ_CLIENT), nullptr);
        // 0xFEED0001 read as a signed int is -18022399, and the final 2 is the client mode.
        EXPECT_EQ(GetCapturedStderr(), "CMsgq_new(-18022399,-18022398, 2) failed\n");
        EXPECT_EQ(queue_exists(kReq), c.have1) << "a client must never create or remove queues";
    }
}

// A mode that is neither server nor client still yields an object, with -1 for both queue ids. The
// system calls then refuse that id, so sends and posts return 1 and the caller's result keeps its
// 77.
TEST_F(Transport, OtherModeOpensNothingAndItsSendsAndPostsFail)
{
    CMsgq *q = CMsgq_new(kReq, kRep, 3);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->qid1, -1);
    EXPECT_EQ(q->qid2, -1);
    EXPECT_FALSE(queue_exists(kReq));

    int result = 77;
    CaptureStderr();
    EXPECT_EQ(generic_msgq_send(q, 0, nullptr, 0, nullptr, nullptr, 0x8001, &result), 1);
    EXPECT_EQ(GetCapturedStderr(), "generic_msgq_send: Send message failed\n");
    EXPECT_EQ(result, 77);

    // The post reports on stdout, with the id in upper-case hexadecimal.
    CaptureStdout();
    CaptureStderr();
    EXPECT_EQ(generic_msgq_post(q, 0, "x", 1, 0x802C), 1);
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(GetCapturedStdout(), "generic_msgq_post: Send message failed id=[(0x802C)]\n");
    q->header.dtor(q);
}

TEST_F(Transport, ServerModeFailingOnReplyQueueRemovesTheRequestQueue)
{
    // Allow one queue in this IPC namespace, so the second creation fails.
    const char *mni = "/proc/sys/kernel/msgmni";
    std::string saved;
    std::ifstream(mni) >> saved;
    if (saved.empty() || !std::ofstream(mni).good())
        GTEST_SKIP() << "cannot limit the number of queues here";
    // The temporary stream is closed at the end of the statement, so the limit is in force before
    // CMsgq_new runs.
    std::ofstream(mni) << 1;
    CaptureStderr();
    CMsgq *q = CMsgq_new(kReq, kRep, CMSGQ_SERVER);
    std::string err = GetCapturedStderr();
    // The saved limit goes back before anything is checked, as the other tests need two queues.
    std::ofstream(mni) << saved;

    EXPECT_EQ(q, nullptr);
    EXPECT_EQ(err, "CMsgq_new(-18022399,-18022398, 1) failed\n");
    EXPECT_FALSE(queue_exists(kReq)) << "half-opened server left its request queue behind";
}

TEST_F(Transport, ServerModeRaisesQueueCapacityWhereAllowed)
{
    {
        // Probe whether this process may raise a queue above the system limit.
        int probe = msgget(IPC_PRIVATE, 0600);
        struct msqid_ds ds;
        msgctl(probe, IPC_STAT, &ds);
        ds.msg_qbytes *= 4;
        int allowed = msgctl(probe, IPC_SET, &ds) == 0;
        msgctl(probe, IPC_RMID, nullptr);
        if (!allowed)
            GTEST_SKIP() << "no right to raise queue capacity here (CAP_SYS_RESOURCE)";
    }
    CMsgq *q = CMsgq_new(kReq, kRep, CMSGQ_SERVER);
    ASSERT_NE(q, nullptr);
    for (int qid : {q->qid1, q->qid2}) {
        struct msqid_ds ds;
        ASSERT_EQ(msgctl(qid, IPC_STAT, &ds), 0);
        // Room for 64 full messages, that is 64 * 4024 = 257536 bytes.
        EXPECT_GE(ds.msg_qbytes, 64u * raw::kText);
    }
    // A burst of posts with nobody reading yet does not block the poster.
    for (int i = 0; i < 16; i++)
        ASSERT_EQ(raw::send(q->qid1, filler(), IPC_NOWAIT), 0) << "message " << i;
    q->header.dtor(q);
}

// ---- a server's replies -----------------------------------------------------

// A process that lives, never reading the queues, until it is ended.
class Bystander {
public:
    Bystander()
    {
        // The child loops because pause() returns whenever a handled signal arrives.
        pid_ = fork();
        if (pid_ == 0)
            for (;;)
                pause();
    }
    ~Bystander() { end(); }
    pid_t pid() const { return pid_; }
    // Ends the process and reaps it: its pid names nobody afterwards.
    void end()
    {
        // Lets end() be called by a test and again by the destructor. The guard also matters
        // because kill() with -1, the value after end() or a failed fork, would signal every
        // process it may reach, and 0 the whole process group.
        if (pid_ <= 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The message type is the recipient's pid, which is how a process picks its own replies out of the
// queue that is shared by the family. The remaining fields are zero.
MsgqMessage reply_for(long to, int seq)
{
    MsgqMessage reply{};
    reply.mtype = static_cast<int32_t>(to);
    reply.pid = MSGQ_REPLY_PID;
    reply.seq = seq;
    return reply;
}

// The seq of every message queued for `to`, taken off in order.
std::vector<uint32_t> queued_for(int qid, long to)
{
    std::vector<uint32_t> seqs;
    raw::Message m;
    // A positive type takes the first message of just that type, so other recipients' messages
    // stay. IPC_NOWAIT ends the loop when none is left. The messages are removed, so a second call
    // for the same recipient returns nothing.
    while (raw::recv(qid, to, m, IPC_NOWAIT))
        seqs.push_back(m.field(raw::kSeq));
    return seqs;
}

size_t queue_capacity(int qid)
{
    struct msqid_ds ds;
    msgctl(qid, IPC_STAT, &ds);
    // Whole messages, rounded down: a limit of 16384 bytes holds 4 of 4024.
    return ds.msg_qbytes / raw::kText;
}

// Sets how many full messages the queue holds.
void set_capacity(int qid, size_t messages)
{
    struct msqid_ds ds;
    // IPC_SET also writes the owner and the permission bits from the structure, so it has to be
    // filled with the current values first.
    msgctl(qid, IPC_STAT, &ds);
    ds.msg_qbytes = messages * raw::kText;
    ASSERT_EQ(msgctl(qid, IPC_SET, &ds), 0);
}

// Ten replies to one live process that never reads. The send drops the oldest beyond the bound: 64
// / 16 allows 4, 16 / 16 allows 1, and 4 / 16 rounds to 0 but is held at 1, so the newest reply is
// always kept.
TEST_F(Transport, ServerKeepsOnlyTheNewestUnreadRepliesOfARecipient)
{
    CMsgq *q = CMsgq_new(kReq, kRep, CMSGQ_SERVER);
    ASSERT_NE(q, nullptr);
    // A recipient may hold one sixteenth of the queue, one to four replies.
    struct {
        size_t capacity, bound;
    } cases[] = {{64, 4}, {32, 2}, {16, 1}, {4, 1}};
    Bystander reader;
    for (auto c : cases) {
        if (c.capacity > queue_capacity(q->qid2))
            continue;  // cannot be raised here
        set_capacity(q->qid2, c.capacity);
        for (int seq = 0; seq < 10; seq++) {
            MsgqMessage reply = reply_for(reader.pid(), seq);
            ASSERT_EQ(q->send(q, &reply, MSGQ_MESSAGE_SIZE, MSGQ_REPLY_QUEUE), 0) << seq;
        }
        // The last `bound` numbers of 0 to 9, oldest first: 6, 7, 8, 9 for a bound of 4. Reading
        // them off also empties the queue for the next capacity.
        std::vector<uint32_t> newest;
        for (uint32_t seq = 10 - c.bound; seq < 10; seq++)
            newest.push_back(seq);
        EXPECT_EQ(queued_for(q->qid2, reader.pid()), newest) << "capacity " << c.capacity;
    }
    q->header.dtor(q);
}

// Nobody will read a reply to an ended process, and it would hold its room for good. The send
// therefore fails with ESRCH, and takes the recipient's earlier reply away too, while another
// process's reply stays.
TEST_F(Transport, ServerSendsNothingToAGoneProcessAndTakesAwayWhatItHad)
{
    CMsgq *q = CMsgq_new(kReq, kRep, CMSGQ_SERVER);
    ASSERT_NE(q, nullptr);
    Bystander gone, other;
    MsgqMessage early = reply_for(gone.pid(), 1), kept = reply_for(other.pid(), 2);
    ASSERT_EQ(q->send(q, &early, MSGQ_MESSAGE_SIZE, MSGQ_REPLY_QUEUE), 0);
    ASSERT_EQ(q->send(q, &kept, MSGQ_MESSAGE_SIZE, MSGQ_REPLY_QUEUE), 0);
    // Copied before end(), which resets the stored pid to -1.
    long to = gone.pid();
    gone.end();

    MsgqMessage late = reply_for(to, 3);
    errno = 0;
    EXPECT_EQ(q->send(q, &late, MSGQ_MESSAGE_SIZE, MSGQ_REPLY_QUEUE), 1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_EQ(queued_for(q->qid2, to), std::vector<uint32_t>{});
    EXPECT_EQ(queued_for(q->qid2, other.pid()), std::vector<uint32_t>{2});
    q->header.dtor(q);
}

// A reply queue that is full of what no live reader needs, from before the
// server was careful (or put there by another process), is cleared when a
// reply needs the room.
TEST_F(Transport, ServerClearsAFullReplyQueueOfWhatNoReaderNeeds)
{
    // The queue is filled by bare system calls, past the server's own limits, and then one reply
    // is sent through the object. That reply must get in whichever kind of message fills the
    // queue.
    CMsgq *q = CMsgq_new(kReq, kRep, CMSGQ_SERVER);
    ASSERT_NE(q, nullptr);
    Bystander gone, hoarder, asker;
    long goneId = gone.pid();
    gone.end();
    struct Case {
        const char *name;
        long filledFor;
        size_t mostLeft;  // of the filler's messages afterwards
    };
    std::vector<Case> cases = {
        {"replies of a gone process", goneId, 0},
        {"replies of one live process", hoarder.pid(), 4},
    };
    // A type no process id can be, whose low half names a live process.
    if (sizeof(long) > sizeof(int32_t))
        cases.push_back({"messages for an impossible process id", long((1ull << 32) | uint32_t(hoarder.pid())), 0});
    for (auto &c : cases) {
        raw::Message stale = filler();
        stale.mtype = c.filledFor;
        size_t n = 0;
        while (raw::send(q->qid2, stale, IPC_NOWAIT) == 0)
            n++;
        // EAGAIN tells that the filling stopped because the queue was full and not for another
        // reason.
        ASSERT_EQ(errno, EAGAIN);
        MsgqMessage reply = reply_for(asker.pid(), 77);
        EXPECT_EQ(q->send(q, &reply, MSGQ_MESSAGE_SIZE, MSGQ_REPLY_QUEUE), 0) << c.name;
        EXPECT_EQ(queued_for(q->qid2, asker.pid()), std::vector<uint32_t>{77}) << c.name;
        size_t left = queued_for(q->qid2, c.filledFor).size();
        // What belongs to nobody must go entirely. A live process may keep up to four messages,
        // the highest bound, and must keep at least one.
        EXPECT_LE(left, c.mostLeft) << c.name << ": " << n << " were queued";
        if (c.mostLeft) {
            EXPECT_GE(left, 1u) << c.name << ": a live reader loses only its surplus";
        }
    }
    q->header.dtor(q);
}

// Live recipients that never read cannot take the room a reader needs: the
// oldest unread replies of the others give way, never the new reply, and the
// send never waits.
TEST_F(Transport, ServerReplyToAReplyQueueFullOfLiveNonReadersDropsTheirOldest)
{
    CMsgq *q = CMsgq_new(kReq, kRep, CMSGQ_SERVER);
    ASSERT_NE(q, nullptr);
    // Two messages fill the queue. Neither recipient is over its bound and both are alive, so
    // there is no surplus to clear and the server has to give up a live reader's reply.
    set_capacity(q->qid2, 2);
    Bystander a, b, c;
    MsgqMessage ra = reply_for(a.pid(), 1), rb = reply_for(b.pid(), 2), rc = reply_for(c.pid(), 3);
    ASSERT_EQ(q->send(q, &ra, MSGQ_MESSAGE_SIZE, MSGQ_REPLY_QUEUE), 0);
    ASSERT_EQ(q->send(q, &rb, MSGQ_MESSAGE_SIZE, MSGQ_REPLY_QUEUE), 0);

    // The send runs in a child under a time limit, so one that blocks is reported as -1 and does
    // not hang the test. The queue lives in the kernel, so the parent sees what the child sent.
    int status = testsupport::inChild([&] { return q->send(q, &rc, MSGQ_MESSAGE_SIZE, MSGQ_REPLY_QUEUE) == 0 ? 0 : 1; },
                                      5);
    if (status == -1)
        FAIL() << "the server blocked on a full reply queue";
    EXPECT_TRUE(status == 0) << "the reply was dropped";
    EXPECT_EQ(queued_for(q->qid2, a.pid()), std::vector<uint32_t>{}) << "the oldest reply made the room";
    EXPECT_EQ(queued_for(q->qid2, b.pid()), std::vector<uint32_t>{2});
    EXPECT_EQ(queued_for(q->qid2, c.pid()), std::vector<uint32_t>{3});
    q->header.dtor(q);
}

// ---- generic_msgq_send against a scripted server --------------------------

using Replies = std::vector<raw::Message>;
using Script = raw::ScriptedServer::Script;

// Takes the message by value, so the altered copy leaves the caller's own as it was.
raw::Message with(raw::Message m, size_t off, uint32_t v)
{
    m.set(off, v);
    return m;
}

// Counts up from `first`, so bytes(5) is 1, 2, 3, 4, 5. The values repeat after 256 bytes.
std::vector<unsigned char> bytes(size_t n, unsigned char first = 1)
{
    std::vector<unsigned char> v(n);
    for (size_t i = 0; i < n; i++)
        v[i] = static_cast<unsigned char>(first + i);
    return v;
}

// One scripted answer and what the caller must see of it. `outsize` is also the value *outlen has
// on entry.
struct SendCase {
    const char *name;
    Script script;
    unsigned outsize;  // size of the reply buffer; 0 = no buffer
    bool null_outlen;
    int rc;
    const char *err;
    int result;                       // expected *result (-1: left untouched)
    unsigned outlen;                  // expected *outlen afterwards
    std::vector<unsigned char> data;  // expected reply data at the front of the buffer
};

TEST_F(Transport, SendChecksTheReplyInOrderWithOneDiagnosticEach)
{
    const auto seq_of = [](const raw::Message &r) { return r.field(raw::kSeq); };
    // The outputs show the order of the checks. A wrong size, sequence number or length field
    // stops the call early: result stays -1 and outlen stays 16. After those checks the result is
    // stored and the buffer zeroed, and only then is the data's length compared, so the 10-byte
    // reply to a 4-byte buffer fails with result 9 already set.
    SendCase cases[] = {
        {"data reply", [](const raw::Message &r) { return Replies{raw::reply_to(r, 7, bytes(5))}; }, 16, false, 0, "",
         7, 5, bytes(5)},
        {"empty reply zeroes the buffer",
         [](const raw::Message &r) { return Replies{raw::reply_to(r, 3)}; },
         16,
         false,
         0,
         "",
         3,
         0,
         {}},
        {"reply longer than the buffer",
         [](const raw::Message &r) { return Replies{raw::reply_to(r, 9, bytes(10))}; },
         4,
         false,
         1,
         "generic_msgq_send: Buffer size isn't enough\n",
         9,
         4,
         {}},
        {"data but no buffer",
         [](const raw::Message &r) { return Replies{raw::reply_to(r, 4, bytes(3))}; },
         0,
         false,
         1,
         "generic_msgq_send: Invalid arguments (3 or 4)\n",
         4,
         0,
         {}},
        {"buffer without outlen, empty reply",
         [](const raw::Message &r) { return Replies{raw::reply_to(r, 2)}; },
         16,
         true,
         0,
         "",
         2,
         0,
         {}},
        {"buffer without outlen, data reply",
         [](const raw::Message &r) { return Replies{raw::reply_to(r, 2, bytes(1))}; },
         16,
         true,
         1,
         "generic_msgq_send: Invalid arguments (3 or 4)\n",
         2,
         0,
         {}},
        {"short reply",
         [](const raw::Message &r) {
             raw::Message m = raw::reply_to(r, 1);
             // 100 bytes in place of the full 4024: a message is of fixed size, whatever its
             // length field says.
             m.text.resize(100);
             return Replies{m};
         },
         16,
         false,
         1,
         "generic_msgq_send: Incomplete message\n",
         -1,
         16,
         {}},
        {"newer sequence number",
         [&](const raw::Message &r) { return Replies{with(raw::reply_to(r, 1), raw::kSeq, seq_of(r) + 1)}; },
         16,
         false,
         1,
         "generic_msgq_send: Sequence number mismatch\n",
         -1,
         16,
         {}},
        {"older reply first, then the right one",
         [&](const raw::Message &r) {
             // The first reply is numbered one below the request, as if left from an earlier call.
             // It must be skipped without a diagnostic, and the result must be 6, not 66.
             return Replies{with(raw::reply_to(r, 66), raw::kSeq, seq_of(r) - 1), raw::reply_to(r, 6, bytes(2))};
         },
         16, false, 0, "", 6, 2, bytes(2)},
        {"reply length over 4000",
         [](const raw::Message &r) { return Replies{with(raw::reply_to(r, 8), raw::kLen, 4001)}; },
         16,
         false,
         1,
         "generic_msgq_send: Server internal error\n\n",
         -1,
         16,
         {}},
        {"negative reply length",
         [](const raw::Message &r) { return Replies{with(raw::reply_to(r, 8), raw::kLen, 0xFFFFFFFFu)}; },
         16,
         false,
         1,
         "generic_msgq_send: Server internal error\n\n",
         -1,
         16,
         {}},
        {"full 4000-byte reply", [](const raw::Message &r) { return Replies{raw::reply_to(r, 0, bytes(4000))}; }, 4000,
         false, 0, "", 0, 4000, bytes(4000)},
    };
    CMsgq *q = nullptr;
    int seq = 500;
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The server comes first, because a client can open just those queues that already exist.
        raw::ScriptedServer server(kReq, kRep, c.script);
        q = CMsgq_new(kReq, kRep, CMSGQ_CLIENT);
        ASSERT_NE(q, nullptr);
        // At least one byte, so there is storage even in the no-buffer case. The 0xAA filling
        // makes the zeroing visible.
        std::vector<unsigned char> out(c.outsize ? c.outsize : 1, 0xAA);
        unsigned outlen = c.outsize;
        int result = -1;
        CaptureStderr();
        int rc = generic_msgq_send(q, seq++, "req", 3, c.outsize ? out.data() : nullptr,
                                   c.null_outlen ? nullptr : &outlen, 0x3001, &result);
        EXPECT_EQ(GetCapturedStderr(), c.err);
        EXPECT_EQ(rc, c.rc);
        EXPECT_EQ(result, c.result);
        if (c.outsize && !c.null_outlen) {
            EXPECT_EQ(outlen, c.outlen);
            // Where a reply was accepted the buffer was zeroed before the copy.
            if (c.result != -1) {
                // The expected data followed by zeros up to the buffer's size. For a refused reply
                // the data is empty, so none of its bytes may have been copied.
                std::vector<unsigned char> want(c.outsize, 0);
                std::copy(c.data.begin(), c.data.end(), want.begin());
                EXPECT_EQ(out, want);
            }
        }
        auto log = server.requests();
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0].mtype, 1);
        // The sender's pid in the request tells the server which message type to reply with.
        EXPECT_EQ(log[0].field(raw::kPid), uint32_t(getpid()));
        EXPECT_EQ(log[0].field(raw::kNeedReply), 1u);
        EXPECT_EQ(log[0].field(raw::kMsgid), 0x3001u);
        EXPECT_EQ(log[0].field(raw::kLen), 3u);
        q->header.dtor(q);
    }
}

TEST_F(Transport, PayloadLimitIs4000BytesForSendAndPost)
{
    raw::ScriptedServer server(kReq, kRep, [](const raw::Message &r) {
        return r.field(raw::kNeedReply) ? Replies{raw::reply_to(r)} : Replies{};
    });
    CMsgq *q = CMsgq_new(kReq, kRep, CMSGQ_CLIENT);
    ASSERT_NE(q, nullptr);
    // One byte over the limit; the calls below pass it first with its full length and then as 4000
    // bytes.
    std::vector<unsigned char> big = bytes(4001, 9);
    int result = -1;

    CaptureStderr();
    EXPECT_EQ(generic_msgq_send(q, 1, big.data(), 4001, nullptr, nullptr, 0x1001, &result), 1);
    EXPECT_EQ(generic_msgq_post(q, 2, big.data(), 4001, 0x1001), 1);
    EXPECT_EQ(GetCapturedStderr(),
              "generic_msgq_send: Invalid arguments (2)\ngeneric_msgq_post: Invalid arguments (2)\n");

    EXPECT_EQ(generic_msgq_send(q, 3, big.data(), 4000, nullptr, nullptr, 0x1001, &result), 0);
    EXPECT_EQ(generic_msgq_post(q, 4, big.data(), 4000, 0x1002), 0);
    // A post does not wait for the server, so its request may still be on the way when the call
    // returns.
    testsupport::wait_for([&] { return server.requests().size() >= 2; }, 10);
    auto log = server.requests();
    ASSERT_EQ(log.size(), 2u) << "an oversized payload reached the queue";
    for (auto &m : log) {
        EXPECT_EQ(m.field(raw::kLen), 4000u);
        EXPECT_TRUE(std::equal(big.begin(), big.begin() + 4000, m.text.begin() + raw::kData));
    }
    // Sequence numbers 3 and 4 show that the two requests are the accepted ones; the refused calls
    // used 1 and 2.
    EXPECT_EQ(log[0].field(raw::kSeq), 3u);
    EXPECT_EQ(log[1].field(raw::kSeq), 4u);
    EXPECT_EQ(log[1].field(raw::kNeedReply), 0u);
    q->header.dtor(q);
}

// A plain msgrcv fails with E2BIG on a message larger than its buffer and leaves it in the queue,
// where each later receive would meet it again. The transport must take it off, so that the next
// call gets its own reply.
TEST_F(Transport, OversizedReplyIsDiscardedNotLeftAtTheHead)
{
    bool first = true;
    raw::ScriptedServer server(kReq, kRep, [&](const raw::Message &r) {
        raw::Message m = raw::reply_to(r, 1);
        if (first) {
            first = false;
            m.text.resize(raw::kText + 4);  // the whole 4028-byte record after the type
        }
        return Replies{m};
    });
    CMsgq *q = CMsgq_new(kReq, kRep, CMSGQ_CLIENT);
    ASSERT_NE(q, nullptr);
    int result = -1;
    CaptureStderr();
    EXPECT_EQ(generic_msgq_send(q, 1, nullptr, 0, nullptr, nullptr, 0x1001, &result), 1);
    EXPECT_EQ(GetCapturedStderr(), "generic_msgq_send: Incomplete message\n");
    EXPECT_EQ(raw::pending(server.reply_q), 0u);
    EXPECT_EQ(generic_msgq_send(q, 2, nullptr, 0, nullptr, nullptr, 0x1001, &result), 0);
    EXPECT_EQ(result, 1);
    q->header.dtor(q);
}

// Does nothing, but has to exist: the default action of SIGUSR1 ends the process, and an ignored
// signal would not interrupt the wait.
void on_signal(int) {}

// The first send is broken off by a signal, and its reply arrives afterwards. The next send must
// recognise that reply as older and go on to its own, or each call from then on would read the
// answer to the one before.
TEST_F(Transport, ReplyLeftByAnInterruptedWaitDoesNotPutTheFamilyOutOfStep)
{
    struct sigaction sa = {};
    sa.sa_handler = on_signal;  // no SA_RESTART: the wait is interrupted
    struct sigaction old;
    sigaction(SIGUSR1, &sa, &old);
    // The script aims its signals at the thread that waits in the send, so no other thread can
    // take them.
    pthread_t client = pthread_self();
    int calls = 0;
    std::atomic<bool> returned{false}, quiet{false};
    raw::ScriptedServer server(kReq, kRep, [&](const raw::Message &r) {
        if (calls++ == 0) {
            // Interrupt the client's wait, then answer late.  The signal is
            // repeated until the call has returned: one that comes before the
            // client waits interrupts nothing.
            testsupport::wait_for(
                [&] {
                    pthread_kill(client, SIGUSR1);
                    return returned.load();
                },
                60);
            // Set after the last pthread_kill, so the test can tell when it is no longer going to
            // be interrupted.
            quiet = true;
            return Replies{raw::reply_to(r, 111)};
        }
        return Replies{raw::reply_to(r, 222)};
    });
    CMsgq *q = CMsgq_new(kReq, kRep, CMSGQ_CLIENT);
    ASSERT_NE(q, nullptr);
    int result = -1;
    CaptureStderr();
    const int interrupted = generic_msgq_send(q, 10, nullptr, 0, nullptr, nullptr, 0x1001, &result);
    returned = true;
    // No signal is still on its way once the server has stopped sending them.
    testsupport::wait_for([&] { return quiet.load(); }, 60);
    EXPECT_EQ(interrupted, 1);
    EXPECT_EQ(GetCapturedStderr(), "generic_msgq_send: Recv message failed\n");
    // The reply to request 10 must be in the queue before request 11 is sent, or the second send
    // would have nothing to skip.
    testsupport::wait_for([&] { return raw::pending(server.reply_q) != 0; }, 60);
    ASSERT_EQ(raw::pending(server.reply_q), 1u) << "the late reply never came";

    CaptureStderr();
    EXPECT_EQ(generic_msgq_send(q, 11, nullptr, 0, nullptr, nullptr, 0x1001, &result), 0);
    EXPECT_EQ(GetCapturedStderr(), "");
    // 222 is the second reply; 111 here would mean that the late one had been taken for it.
    EXPECT_EQ(result, 222);
    q->header.dtor(q);
    sigaction(SIGUSR1, &old, nullptr);
}

// Sequence numbers run up to 100000 and then start again at 0. So 100000 is the one just before 0,
// and 99990 lies shortly before 5, while 0 is newer than 100000. The values -1 and 100001 lie
// outside the cycle and are not older than anything.
TEST_F(Transport, OlderMeansWithinHalfACycleAcrossTheWrap)
{
    // Replies queued ahead of the real one; each row is (reply seq, request seq).
    struct {
        int reply, request;
        bool discarded;
    } rows[] = {
        {99, 100, true},    {100000, 0, true}, {99990, 5, true},   {101, 100, false},
        {0, 100000, false}, {-1, 0, false},    {100001, 0, false},
    };
    for (auto &row : rows) {
        SCOPED_TRACE(testing::Message() << row.reply << " before " << row.request);
        raw::ScriptedServer server(kReq, kRep, [&](const raw::Message &r) {
            // The doubtful reply carries result 1 and the real one 2. Getting 2 therefore proves
            // that the first was discarded; otherwise the call must stop at the first with a
            // mismatch.
            return Replies{with(raw::reply_to(r, 1), raw::kSeq, uint32_t(row.reply)), raw::reply_to(r, 2)};
        });
        CMsgq *q = CMsgq_new(kReq, kRep, CMSGQ_CLIENT);
        ASSERT_NE(q, nullptr);
        int result = -1;
        CaptureStderr();
        int rc = generic_msgq_send(q, row.request, nullptr, 0, nullptr, nullptr, 0x1001, &result);
        std::string err = GetCapturedStderr();
        if (row.discarded) {
            EXPECT_EQ(rc, 0);
            EXPECT_EQ(result, 2);
        } else {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(err, "generic_msgq_send: Sequence number mismatch\n");
        }
        q->header.dtor(q);
    }
}

TEST_F(Transport, SendAndPostFailOnARemovedQueue)
{
    raw::fresh_queue(kReq);
    raw::fresh_queue(kRep);
    CMsgq *q = CMsgq_new(kReq, kRep, CMSGQ_CLIENT);
    ASSERT_NE(q, nullptr);
    // The client keeps the id it opened, which now names no queue. Sending must fail at once,
    // before any wait on the reply queue, which still exists.
    raw::remove_queue(kReq);
    int result = -1;
    CaptureStderr();
    CaptureStdout();
    EXPECT_EQ(generic_msgq_send(q, 1, nullptr, 0, nullptr, nullptr, 0xC001, &result), 1);
    EXPECT_EQ(generic_msgq_post(q, 2, nullptr, 0, 0xC001), 1);
    EXPECT_EQ(GetCapturedStdout(), "generic_msgq_post: Send message failed id=[(0xC001)]\n");
    EXPECT_EQ(GetCapturedStderr(), "generic_msgq_send: Send message failed\n");
    q->header.dtor(q);
}

// An object starts with its ObjectHeader, so the generic create and destroy functions can handle
// it through a plain pointer.
TEST(ObjectModel, CreateObjectZeroesRunsCtorAndBoundsTheName)
{
    struct Thing {
        ObjectHeader header;
        int value;
        int seen_zero;
    };
    // Captures nothing, so it converts to the plain function pointer the header stores. It notes
    // whether `value` was zero before setting it, which shows that the memory is cleared before
    // the constructor runs.
    ObjectOp ctor = [](void *o) {
        Thing *t = static_cast<Thing *>(o);
        t->seen_zero = t->value == 0;
        t->value = 42;
    };
    std::string long_name(100, 'n');
    Thing *t = static_cast<Thing *>(createObject(long_name.c_str(), sizeof(Thing), ctor, nullptr, nullptr));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->value, 42);
    EXPECT_EQ(t->seen_zero, 1);
    // The name is cut to 63 characters and still ends in a NUL.
    EXPECT_EQ(std::string(t->header.name), std::string(63, 'n'));
    EXPECT_EQ(t->header.ctor, ctor);
    destructObject(t);
    destructObject(nullptr);
    // Four bytes cannot hold the header, so the creation is refused.
    EXPECT_EQ(createObject("tiny", 4, nullptr, nullptr, nullptr), nullptr);
}

}  // namespace
