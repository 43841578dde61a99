// The dispatcher and the event family's commands, against the real daemon:
// range test, reply contract, size checks with their trace lines and error
// texts, refused requests, event posts, and what crosses to the store.
#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>

#include "daemon_harness.h"
#include "event_commands.h"
#include "event_packet.h"
#include "msgq.h"
#include "settings/records.h"
#include "standin_journal.h"

using namespace harness;

namespace {

Daemon *daemon_ = nullptr;

class DaemonEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        // The recorder stand-in lingers so a test can look at it running
        // (far longer than the test needs to find it).
        setenv("STANDIN_SLEEP_ALARMVR", "2000", 1);
        daemon_ = new Daemon;
        ASSERT_TRUE(daemon_->wait_started()) << daemon_->err();
        // The schedule thread's first tick (half a second after start) evaluates
        // the start-up schedule and says so; the tests compare what the daemon
        // prints per request, so that line must be out before they begin.
        ASSERT_TRUE(daemon_->wait_out("schedule_action_reset\n", std::chrono::seconds(60))) << daemon_->out();
    }
    void TearDown() override
    {
        EXPECT_EQ(daemon_->terminate(), 0);
        delete daemon_;
    }
};
const auto *env = ::testing::AddGlobalTestEnvironment(new DaemonEnvironment);

// What the daemon printed while `action` ran (up to a fence).
struct Printed {
    std::string out, err;
};
template <typename F>
Printed printed_during(F action)
{
    size_t out0 = daemon_->out().size(), err0 = daemon_->err().size();
    action();
    RawClient c;
    EXPECT_TRUE(c.fence());
    return {daemon_->out().substr(out0), daemon_->err().substr(err0)};
}

RawClient::Request request(int32_t msgid, std::vector<unsigned char> data = {}, int32_t needReply = 1)
{
    RawClient::Request r;
    r.msgid = msgid;
    r.data = std::move(data);
    r.needReply = needReply;
    return r;
}

TEST(Dispatch, IdsAtAndOutsideTheBoundsAreNotDispatched)
{
    for (int32_t id : {0xC000, 0xCFFF, 0x9004, int32_t(0xFFFFC001)}) {
        RawClient c;
        Reply r;
        auto p = printed_during([&] { ASSERT_TRUE(c.exchange(request(id, std::vector<unsigned char>(8, 0xAB)), r)); });
        EXPECT_EQ(r.result, 1) << std::hex << id;
        EXPECT_EQ(r.len, 0) << std::hex << id;
        EXPECT_EQ(count_of(p.err, "Unable to dispatch message!\n"), 1u) << std::hex << id;
    }
}

TEST(Dispatch, ReplyEchoesTheRequestAndIsAddressedToTheRequester)
{
    RawClient c;
    auto req = request(MSG_GET_EMAIL_SETTING);
    req.seq = 4242;
    Reply r;
    ASSERT_TRUE(c.exchange(req, r));
    EXPECT_EQ(r.mtype, getpid());
    EXPECT_EQ(r.pid, 1);
    EXPECT_EQ(r.seq, 4242);
    EXPECT_EQ(r.msgid, MSG_GET_EMAIL_SETTING);
    EXPECT_EQ(r.needReply, 0);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.len, 408);
}

TEST(Dispatch, PostsNeverGetAReply)
{
    RawClient c;
    for (int32_t id : {0xC000, MSG_SET_EMAIL_SETTING, MSG_POST_EVENT}) {
        auto p = printed_during([&] { ASSERT_EQ(c.send(request(id, {}, 0)), 0); });
        // Every reply due by now is queued ahead of a marker's own: the next
        // reply is the marker's.
        auto marker = request(0xC107);
        marker.seq = 9001;
        Reply r;
        ASSERT_TRUE(c.exchange(marker, r));
        EXPECT_EQ(r.seq, 9001) << "a reply to the post " << std::hex << id;
        if (id == MSG_SET_EMAIL_SETTING) {
            EXPECT_EQ(count_of(p.err, "alarmd: unsupported POST msg\n"), 1u);
        }
    }
}

TEST(Dispatch, SendOfThePostIdIsUnsupported)
{
    RawClient c;
    Reply r;
    auto p = printed_during(
        [&] { ASSERT_TRUE(c.exchange(request(MSG_POST_EVENT, std::vector<unsigned char>(16)), r)); });
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(count_of(p.err, "alarmd: unsupported SEND msg\n"), 1u);
}

TEST(Dispatch, UnknownSendAndTheAlwaysRefusedIds)
{
    struct Case {
        int32_t id;
        const char *err;
    } cases[] = {
        {0xC110, "alarmd: unsupported SEND msg\n"},
        {MSG_REMOVE_ALL_EVENT_RULES, ""},
        {MSG_EVENT_RESERVED_C301, ""},
    };
    for (const Case &k : cases) {
        RawClient c;
        Reply r;
        auto p = printed_during([&] { ASSERT_TRUE(c.exchange(request(k.id), r)); });
        EXPECT_EQ(r.result, 1) << std::hex << k.id;
        EXPECT_EQ(r.len, 0);
        EXPECT_EQ(p.err, k.err) << std::hex << k.id;
    }
}

// ---- size checks -------------------------------------------------------------

struct SetCase {
    int32_t id;
    const char *trace;  // "" when the command prints none
    uint32_t size;
};

const SetCase setCases[] = {
    {MSG_SET_EMAIL_SETTING, "MSG_SET_EMAIL_SETTING\n", 408},
    {MSG_SET_FTP_SETTING, "MSG_SET_FTP_SETTING\n", 632},
    {MSG_SET_ALARM_MEDIA_INFO, "", 12},
    {MSG_SET_SAMBA, "MSG_SET_SAMBA\n", 236},
    {MSG_SET_EVENTHTTP, "MSG_SET_EVENTHTTP\n", 332},
    {MSG_SET_CONSUMER_EVENT, "", 576},
    {MSG_SET_MD_POLICY, "", 8},
    {MSG_ADD_EVENT_RULE, "", 2056},
    {MSG_UPDATE_EVENT_RULE, "", 2056},
    {MSG_REMOVE_EVENT_RULE, "", 2056},
    {MSG_RENEW_EVENT_SUBSCRIPTION, "", 332},
    {MSG_CANCEL_EVENT_SUBSCRIPTION, "", 332},
};

TEST(SizeCheck, SetsOfAnyOtherLengthAreRefusedAfterTheirTrace)
{
    for (const SetCase &k : setCases) {
        for (uint32_t len : {k.size - 1, k.size + 1, 0u}) {
            RawClient c;
            Reply r;
            auto p = printed_during(
                [&] { ASSERT_TRUE(c.exchange(request(k.id, std::vector<unsigned char>(len, 0)), r)); });
            EXPECT_EQ(r.result, 1) << std::hex << k.id << " len " << std::dec << len;
            EXPECT_EQ(r.len, 0);
            EXPECT_EQ(p.out, k.trace) << std::hex << k.id;
            EXPECT_EQ(p.err, "Error: invalid input\n") << std::hex << k.id << " len " << std::dec << len;
        }
    }
}

TEST(SizeCheck, TheWholePolicyNeverFitsAMessage)
{
    RawClient c;
    Reply r;
    auto p = printed_during(
        [&] { ASSERT_TRUE(c.exchange(request(MSG_SET_EVENT_POLICY, std::vector<unsigned char>(4000)), r)); });
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(p.err, "Error: invalid input\n");
    p = printed_during([&] { ASSERT_TRUE(c.exchange(request(MSG_GET_EVENT_POLICY), r)); });
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.len, 0);
    EXPECT_EQ(p.err, "Error: invalid output\n");
}

struct GetCase {
    int32_t id;
    const char *trace;
    int32_t size;
};

TEST(Gets, ReplyWithTheWholeRecordAfterTheirTrace)
{
    const GetCase cases[] = {
        {MSG_GET_EMAIL_SETTING, "MSG_GET_EMAIL_SETTING\n", 408},
        {MSG_GET_FTP_SETTING, "MSG_GET_FTP_SETTING\n", 632},
        {MSG_GET_ALARM_MEDIA_INFO, "", 12},
        {MSG_GET_SAMBA, "MSG_GET_SAMBA\n", 236},
        {MSG_GET_EVENTHTTP, "MSG_GET_EVENTHTTP\n", 332},
        {MSG_GET_CONSUMER_EVENT, "", 576},
        {MSG_GET_MD_POLICY, "", 8},
    };
    for (const GetCase &k : cases) {
        RawClient c;
        Reply r;
        auto p = printed_during([&] { ASSERT_TRUE(c.exchange(request(k.id), r)); });
        EXPECT_EQ(r.result, 0) << std::hex << k.id;
        EXPECT_EQ(r.len, k.size) << std::hex << k.id;
        // The trace comes first (the store may report keys it lacks after it).
        EXPECT_EQ(p.out.rfind(k.trace, 0), 0u) << p.out;
        EXPECT_EQ(p.err, "");
    }
}

// ---- malformed requests ----------------------------------------------------------

TEST(Malformed, ShortOrOverlongRequestsAreRefusedBeforeDispatch)
{
    struct Case {
        size_t textSize;
        int32_t len;
    } cases[] = {{100, 0}, {MSGQ_TEXT_SIZE - 1, 0}, {MSGQ_TEXT_SIZE, 4001}, {MSGQ_TEXT_SIZE, -1 - 0x7fffffff}};
    for (const Case &k : cases) {
        RawClient c;
        auto req = request(MSG_GET_EMAIL_SETTING);
        req.textSize = k.textSize;
        req.len = k.len;
        Reply r;
        auto p = printed_during([&] { ASSERT_TRUE(c.exchange(req, r)); });
        EXPECT_EQ(r.result, 1) << k.textSize << "/" << k.len;
        EXPECT_EQ(r.len, 0);
        EXPECT_EQ(r.seq, 7);
        EXPECT_EQ(p.out.find("MSG_GET_EMAIL_SETTING"), std::string::npos)
            << "dispatched: " << k.textSize << "/" << k.len;
    }
}

bool contains(const std::vector<unsigned char> &bytes, const std::string &text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// A rule lookup echoes its request's record; what lies past the request's
// length, be it the sender's or an earlier client's, never comes back.
TEST(Malformed, RuleLookupEchoesNoBytesPastTheRequest)
{
    RawClient c;
    FTPSetting ftp{};
    strcpy(ftp.primary.password, "EARLIER-SECRET");
    Reply r;
    ASSERT_TRUE(c.exchange(request(MSG_SET_FTP_SETTING, bytes_of(ftp)), r));

    std::vector<unsigned char> lookup(2056, 0);
    memcpy(&lookup[4], "no-such-rule", 12);
    memcpy(&lookup[1000], "OWN-TAIL", 8);
    auto req = request(MSG_GET_EVENT_RULE, lookup);
    req.len = 140;  // enabled and token only
    ASSERT_TRUE(c.exchange(req, r));
    EXPECT_EQ(r.result, 0);
    ASSERT_EQ(r.len, 2056);
    EXPECT_TRUE(contains(r.data, "no-such-rule"));
    EXPECT_FALSE(contains(r.all, "OWN-TAIL"));
    EXPECT_FALSE(contains(r.all, "EARLIER-SECRET"));

    auto shortMsg = request(MSG_GET_EVENT_RULE, lookup);
    shortMsg.textSize = 20 + 140;  // a short message: the rest of the buffer is stale
    ASSERT_TRUE(c.exchange(shortMsg, r));
    EXPECT_EQ(r.result, 1);
    EXPECT_FALSE(contains(r.all, "EARLIER-SECRET"));
}

// ---- event posts ------------------------------------------------------------

TEST(EventPost, LengthMustMatchThePacket)
{
    struct Case {
        uint32_t len;
        uint32_t packetLength;
        const char *err;
    } cases[] = {
        {16, 0, ""},
        {20, 4, ""},
        {16 + 2048, 2048, ""},
        {15, 0, "Error: invalid input\n"},
        {0, 0, "Error: invalid input\n"},
        {20, 0, "Error: event payload size not matched input\n"},
        {16, 4, "Error: event payload size not matched input\n"},
        {4000, 0xFFFFFFFFu - 15, "Error: event payload size not matched input\n"},
    };
    for (const Case &k : cases) {
        std::vector<unsigned char> data(k.len, 0);
        SEventPacket head{};
        head.type = 0x30001;
        head.source = 0x20001;
        head.length = k.packetLength;
        if (!data.empty())
            memcpy(data.data(), &head, std::min<size_t>(k.len, 16));
        RawClient c;
        auto p = printed_during([&] { ASSERT_EQ(c.send(request(MSG_POST_EVENT, data, 0)), 0); });
        EXPECT_EQ(p.err, k.err) << k.len << "/" << k.packetLength;
    }
}

// ---- notification settings through the client calls ------------------------

TEST(Settings, WhatIsSetComesBackThroughTheClientCalls)
{
    EmailSetting mail{};
    mail.primary.portNo = 587;
    strcpy(mail.primary.smtpServerHostName, "smtp.local");
    strcpy(mail.secondary.accountName, "second");
    FTPSetting ftp{};
    ftp.primary.portNo = 2121;
    strcpy(ftp.primary.hostname, "ftp.local");
    strcpy(ftp.secondary.ShareDIR, "/up");
    SambaSetting smb{};
    strcpy(smb.hostDns, "nas");
    strcpy(smb.shareDIR, "share");
    smb.addressType = 1;
    EventHttpSetting http{};
    http.enabled = 1;
    strcpy(http.transport.destURL, "http://127.0.0.1/x");
    ConsumerEventSetting consumer{};
    consumer.secondary.portNo = 9000;
    strcpy(consumer.primary.ipAddress, "127.0.0.1");
    MDPolicySetting md{2000, 3};

    struct Case {
        int32_t set, get;
        std::vector<unsigned char> record;
    } cases[] = {
        {MSG_SET_EMAIL_SETTING, MSG_GET_EMAIL_SETTING, bytes_of(mail)},
        {MSG_SET_FTP_SETTING, MSG_GET_FTP_SETTING, bytes_of(ftp)},
        {MSG_SET_SAMBA, MSG_GET_SAMBA, bytes_of(smb)},
        {MSG_SET_EVENTHTTP, MSG_GET_EVENTHTTP, bytes_of(http)},
        {MSG_SET_CONSUMER_EVENT, MSG_GET_CONSUMER_EVENT, bytes_of(consumer)},
        {MSG_SET_MD_POLICY, MSG_GET_MD_POLICY, bytes_of(md)},
    };
    for (Case &k : cases) {
        std::vector<unsigned char> echo(k.record.size());
        unsigned echoLen = unsigned(echo.size());
        int result = -1;
        ASSERT_EQ(event_msgq_send(k.record.data(), unsigned(k.record.size()), echo.data(), &echoLen, k.set, &result),
                  0);
        EXPECT_EQ(result, 0) << std::hex << k.set;
        std::vector<unsigned char> got(k.record.size() + 16, 0xEE);
        unsigned gotLen = unsigned(got.size());
        ASSERT_EQ(event_msgq_send(nullptr, 0, got.data(), &gotLen, k.get, &result), 0);
        EXPECT_EQ(result, 0);
        ASSERT_EQ(gotLen, k.record.size()) << std::hex << k.get;
        got.resize(gotLen);
        EXPECT_EQ(got, k.record) << std::hex << k.get;
    }
}

TEST(Settings, AlarmMediaSetRestartsTheRecorderEvenWhenTheStoreRefuses)
{
    const char *emulator = getenv("VLTX_EMULATOR");
    if (emulator && *emulator)
        GTEST_SKIP() << "an emulated daemon cannot start the lane's stand-in programs (no binfmt here)";
    auto calls = [] {
        size_t n = 0;
        for (const StandinCall &call : standin_read_journal(standin_journal_path()))
            if (call.argv == std::vector<std::string>{"alarmvr", "restart"})
                n++;
        return n;
    };
    size_t before = calls();
    AlarmMediaInfo media{3, 7, 1024};
    RawClient c;
    Reply r;
    ASSERT_TRUE(c.exchange(request(MSG_SET_ALARM_MEDIA_INFO, bytes_of(media)), r));
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(calls(), before + 1);
    ASSERT_TRUE(c.exchange(request(MSG_GET_ALARM_MEDIA_INFO), r));
    EXPECT_EQ(r.data, bytes_of(media));

    ASSERT_TRUE(c.exchange(request(MSG_SET_ALARM_MEDIA_INFO, std::vector<unsigned char>(11)), r));
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(calls(), before + 1) << "a refused length runs nothing";
}

// Signal state of the first running process named `comm`: "SigBlk SigIgn".
std::string signal_masks_of(const std::string &comm)
{
    std::vector<std::string> pids;
    if (DIR *proc = opendir("/proc")) {
        while (dirent *e = readdir(proc))
            if (e->d_name[0] >= '1' && e->d_name[0] <= '9')
                pids.push_back(e->d_name);
        closedir(proc);
    }
    for (const std::string &pid : pids) {
        std::string dir = "/proc/" + pid;
        if (readFile(dir + "/comm") != comm + "\n")
            continue;
        std::istringstream status(readFile(dir + "/status"));
        std::string line, blocked, ignored;
        while (std::getline(status, line)) {
            if (line.rfind("SigBlk:", 0) == 0)
                blocked = line.substr(8);
            if (line.rfind("SigIgn:", 0) == 0)
                ignored = line.substr(8);
        }
        return blocked + " " + ignored;
    }
    return "";
}

TEST(Settings, TheRecorderStartsWithTheSignalsAShellGivesIt)
{
    const char *emulator = getenv("VLTX_EMULATOR");
    if (emulator && *emulator)
        GTEST_SKIP() << "an emulated daemon cannot start the lane's stand-in programs (no binfmt here)";
    AlarmMediaInfo media{1, 1, 1};
    RawClient c;
    ASSERT_EQ(c.send(request(MSG_SET_ALARM_MEDIA_INFO, bytes_of(media))), 0);
    std::string masks;
    testsupport::wait_for([&] { return !(masks = signal_masks_of("alarmvr")).empty(); }, 60, 2);
    ASSERT_FALSE(masks.empty()) << "alarmvr was not seen running";
    unsigned long long blocked = 0, ignored = 0;
    ASSERT_EQ(sscanf(masks.c_str(), "%llx %llx", &blocked, &ignored), 2) << masks;
    EXPECT_EQ(blocked & (1ull << (SIGTERM - 1)), 0u) << "SIGTERM blocked: " << masks;
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << "SIGPIPE ignored: " << masks;
    Reply r;
    EXPECT_TRUE(c.reply(r));
    EXPECT_EQ(r.result, 0);
}

// ---- replies that nobody reads ------------------------------------------------

TEST(Replies, UnreadRepliesNeverStallTheDaemon)
{
    RawClient c;
    const int32_t absent = 0x7ffffff0;  // a requester that never reads
    for (int i = 0; i < 100; i++) {
        auto req = request(MSG_GET_EMAIL_SETTING);
        req.pid = absent;
        req.flags = IPC_NOWAIT;
        // A full request queue empties as the daemon takes them.
        int sent = -1;
        testsupport::wait_for([&] { return (sent = c.send(req)) == 0 || errno != EAGAIN; }, 60, 10);
        ASSERT_EQ(sent, 0) << "the daemon stopped taking requests at " << i << ": " << strerror(errno);
    }
    // Replies to a requester that never reads do not hold up the others.
    size_t err0 = daemon_->err().size();
    ASSERT_EQ(c.send(request(MSG_SET_EMAIL_SETTING, {}, 0)), 0);
    testsupport::wait_for([&] { return daemon_->err().find("unsupported POST", err0) != std::string::npos; }, 60);
    EXPECT_NE(daemon_->err().find("unsupported POST", err0), std::string::npos);
    Reply r;
    while (c.reply(r, 10ms, absent)) {
    }
}

// Two well-behaved clients, each in its own process, asking through the
// family client; true when each got a reply to every request in time (the
// client call itself waits without limit).
bool two_clients_get_every_reply(std::string &why)
{
    const int requests = 200;
    pid_t clients[2];
    for (pid_t &c : clients) {
        c = fork();
        if (c == 0) {
            for (int i = 0; i < requests; i++) {
                int result = 0;
                if (event_msgq_send(nullptr, 0, nullptr, nullptr, MSG_REMOVE_ALL_EVENT_RULES, &result) != 0 ||
                    result != 1)
                    _exit(1);
            }
            _exit(0);
        }
    }
    bool ok = true;
    // A stalled client would wait for ever: the limit is far above the time
    // the requests take, also emulated.
    auto until = std::chrono::steady_clock::now() + 90s;
    for (pid_t c : clients) {
        int status = 0;
        while (waitpid(c, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
        if (waitpid(c, &status, WNOHANG) == 0) {
            kill(c, SIGKILL);
            waitpid(c, &status, 0);
            why += "a client still waits for its replies; ";
            ok = false;
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            why += "a client got a failed exchange; ";
            ok = false;
        }
    }
    return ok;
}

// Processes that each queue `each` requests asking for a reply and never
// read them: they wait for the reply of the first (`waiting`) or for
// nothing at all.  Returns once every request is queued.
std::vector<pid_t> non_readers(int count, int each, bool waiting)
{
    int sent[2];
    if (pipe(sent) != 0)
        return {};
    std::vector<pid_t> pids;
    for (int n = 0; n < count; n++) {
        pid_t p = fork();
        if (p == 0) {
            close(sent[0]);
            RawClient c;
            for (int i = 0; i < each; i++) {
                auto req = request(MSG_GET_EMAIL_SETTING);
                req.seq = i;
                if (c.send(req) != 0)
                    _exit(1);
            }
            (void)!write(sent[1], "s", 1);
            if (waiting) {
                struct {
                    long mtype;
                    unsigned char text[MSGQ_TEXT_SIZE];
                } reply;
                msgrcv(c.replyQueue(), &reply, sizeof reply.text, getpid(), 0);
            }
            for (;;)
                pause();
        }
        pids.push_back(p);
    }
    close(sent[1]);
    char b;
    for (int n = 0; n < count && read(sent[0], &b, 1) == 1; n++) {
    }
    close(sent[0]);
    return pids;
}

void end_all(const std::vector<pid_t> &pids)
{
    for (pid_t p : pids)
        kill(p, SIGKILL);
    for (pid_t p : pids)
        waitpid(p, nullptr, 0);  // reaped: the pids name nobody now
}

TEST(Replies, ClientsThatNeverReadOrDieWaitingCannotSilenceTheOthers)
{
    // As many messages as either queue holds: enough requests of processes
    // that end to fill the reply queue with what nobody will read.
    RawClient probe;
    struct msqid_ds ds;
    ASSERT_EQ(msgctl(probe.replyQueue(), IPC_STAT, &ds), 0);
    const int capacity = int(ds.msg_qbytes / MSGQ_TEXT_SIZE);
    struct Case {
        const char *name;
        int count, each;  // non-reading processes, requests of each
        bool stopDaemon;  // held still until they have ended, still waiting
        bool endThem;     // killed before the others ask
    } cases[] = {
        {"a live client that never reads sends 500 requests", 1, 500, false, false},
        {"clients killed while waiting for their replies", capacity, 1, true, true},
        {"clients killed after their replies were queued", capacity + 4, 1, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty reply queue.
        struct {
            long mtype;
            unsigned char text[MSGQ_TEXT_SIZE];
        } stale;
        while (msgrcv(probe.replyQueue(), &stale, sizeof stale.text, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
        }
        int count = c.count;
        if (c.stopDaemon) {
            ASSERT_EQ(kill(daemon_->pid(), SIGSTOP), 0);
        }
        std::vector<pid_t> pids = non_readers(count, c.each, c.stopDaemon);
        if (c.endThem)
            end_all(pids);
        if (c.stopDaemon) {
            ASSERT_EQ(kill(daemon_->pid(), SIGCONT), 0);
        }
        // Once answered, every request of theirs has been handled.
        Reply r;
        bool answers = probe.fence();
        EXPECT_TRUE(answers) << "the daemon no longer answers";
        while (probe.reply(r, 0ms)) {
        }
        std::string why;
        if (answers) {
            EXPECT_TRUE(two_clients_get_every_reply(why)) << why;
        }
        if (!c.endThem)
            end_all(pids);
    }
}

// Live clients that ask and never read fill the reply queue with replies
// the daemon may not simply throw away; a client that reads is answered all
// the same, at the queue size a camera gets with the right to raise it and
// at the kernel's default of four messages.
TEST(Replies, LiveClientsThatNeverReadCannotSilenceAReader)
{
    RawClient probe;
    // The queues' bound may be raised within the test's own IPC namespace.
    const size_t raised = 64;
    {
        std::ofstream limit("/proc/sys/kernel/msgmnb");
        limit << raised * MSGQ_TEXT_SIZE << std::flush;
    }
    struct Case {
        size_t capacity;  // messages either queue holds
        int clients;      // live non-readers, four requests each
    } cases[] = {{raised, 16}, {raised, 36}, {4, 16}, {4, 36}};
    struct msqid_ds ds;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.clients) + " idle clients, queues of " + std::to_string(c.capacity));
        bool sized = true;
        for (int qid : {probe.requestQueue(), probe.replyQueue()}) {
            ASSERT_EQ(msgctl(qid, IPC_STAT, &ds), 0);
            ds.msg_qbytes = c.capacity * MSGQ_TEXT_SIZE;
            sized = sized && msgctl(qid, IPC_SET, &ds) == 0;
        }
        if (!sized) {
            std::cout << "queues of " << c.capacity << " messages cannot be set here: case left out\n";
            continue;
        }
        std::vector<pid_t> pids = non_readers(c.clients, 4, false);
        ASSERT_EQ(pids.size(), size_t(c.clients));
        EXPECT_TRUE(probe.fence()) << "the reader got no reply";
        std::string why;
        EXPECT_TRUE(two_clients_get_every_reply(why)) << why;
        end_all(pids);
        Reply r;
        while (probe.reply(r, 0ms)) {
        }
    }
}

}  // namespace
