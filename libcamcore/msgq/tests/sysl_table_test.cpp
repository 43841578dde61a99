// Every plain system-layer function against scripted daemons on all
// families, checked against an expected table kept apart from the library's
// own (sysl_expected.csv): family, command id, kind and sizes, with a data
// reply, an empty reply, an oversize reply and with no queue at all.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "msgq_message.h"
#include "raw_peer.h"
#include "test_support.h"
#include "sysl.h"

namespace {

// One row of the table. `form` is the call signature, `kind` decides whether a reply is awaited
// and where it goes, and the sizes are in bytes.
struct Expected {
    std::string name, form, family, kind;
    uint32_t id;
    unsigned request, reply;
};

// Reads the columns in the order name, form, family, kind, id (hexadecimal), request size and
// reply size (decimal). A missing number leaves an empty string, on which std::stoul throws, so a
// damaged row stops the test. A missing file gives no rows, which SyslTable asserts against.
std::vector<Expected> load_expected()
{
    std::vector<Expected> rows;
    std::ifstream in(std::string(MSGQ_TEST_DIR) + "/sysl_expected.csv");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::stringstream s(line);
        Expected e;
        std::string id, req, rep;
        std::getline(s, e.name, ',');
        std::getline(s, e.form, ',');
        std::getline(s, e.family, ',');
        std::getline(s, e.kind, ',');
        std::getline(s, id, ',');
        std::getline(s, req, ',');
        std::getline(s, rep, ',');
        e.id = uint32_t(std::stoul(id, nullptr, 16));
        e.request = unsigned(std::stoul(req));
        e.reply = unsigned(std::stoul(rep));
        rows.push_back(e);
    }
    return rows;
}

// Resolves a function by name, with the form the library declares it in.
struct Function {
    std::string form;
    // Holds functions of three signatures under one pointer type; call() must cast back to the
    // real one before calling, since a call through the wrong type is undefined.
    void (*fn)();
};
const std::map<std::string, Function> &functions()
{
    // Built once from the library's row list: the macro turns a row into its name, its form as
    // text and its address, and ignores the other columns. Those are what the CSV file checks
    // independently.
    static const std::map<std::string, Function> map = {
#define SYSL_FUNCTION(fn, form, family, kind, id, size, then) {#fn, {#form, reinterpret_cast<void (*)()>(&fn)}},
        SYSL_ROWS(SYSL_FUNCTION)
#undef SYSL_FUNCTION
    };
    return map;
}

// "SR" takes an int and the record, "R" the record alone, and the remaining form no arguments. The
// caller compares the form with the table first, so the cast here matches the declaration.
int call(const Function &f, void *record)
{
    if (f.form == "SR")
        return reinterpret_cast<int (*)(int, void *)>(f.fn)(7, record);
    if (f.form == "R")
        return reinterpret_cast<int (*)(void *)>(f.fn)(record);
    return reinterpret_cast<int (*)()>(f.fn)();
}

struct FamilyKeys {
    const char *name;
    uint32_t request, reply;
};
// The names must match the family column of the CSV file, as SyslTable looks its server up by that
// name.
const FamilyKeys kFamilies[] = {
    {"rc", 0xAAAAAAAA, 0xAAAA0001},    {"net", 0x11111111, 0x11110001},   {"cam", 0x33333333, 0x33330001},
    {"admin", 0x44444444, 0x44440001}, {"sys", 0x55555555, 0x55550001},   {"stream", 0x66666666, 0x66660001},
    {"IO", 0x99999999, 0x99990001},    {"event", 0xCCCCCCCC, 0xCCCC0001},
};

// Shapes of a daemon's answer: the size the command expects, no data, or one byte more than
// expected.
enum class Reply { Data, Empty, Oversize };
constexpr int32_t kResult = 0x1234;
constexpr unsigned char kDataByte = 0xD7, kRecordByte = 0x11;

// Scripted daemons on every family; each reply is shaped by `mode`, sized
// from the expected reply size of the command.
class Daemons {
public:
    // `mode` is captured by reference and read for each reply, so the caller's variable must
    // outlive this object. The size map is copied into each server. Should two rows of a family
    // share an id, the later row's reply size counts.
    Daemons(const std::vector<Expected> &rows, const Reply &mode)
    {
        for (const FamilyKeys &f : kFamilies) {
            std::map<uint32_t, unsigned> sizes;
            for (const Expected &e : rows)
                if (e.family == f.name)
                    sizes[e.id] = e.reply;
            servers[f.name] = std::make_unique<raw::ScriptedServer>(
                int(f.request), int(f.reply), [sizes, &mode](const raw::Message &r) {
                    if (!r.field(raw::kNeedReply))
                        return std::vector<raw::Message>{};
                    auto it = sizes.find(r.field(raw::kMsgid));
                    // A command with no reply data, or an unknown one, is given 4 bytes in Data
                    // mode, so that a function without a reply buffer is seen to refuse them.
                    // Oversize then makes 5 of the 4, and 21 of a reply size of 20.
                    unsigned n = it != sizes.end() && it->second ? it->second : 4;
                    if (mode == Reply::Empty)
                        n = 0;
                    if (mode == Reply::Oversize)
                        n += 1;
                    return std::vector<raw::Message>{
                        raw::reply_to(r, kResult, std::vector<unsigned char>(n, kDataByte))};
                });
        }
    }
    std::map<std::string, std::unique_ptr<raw::ScriptedServer>> servers;
};

// The last request a daemon got, waiting for a post to arrive; once the
// server has taken everything queued so far, nothing more comes.
bool next_request(raw::ScriptedServer &s, size_t before, raw::Message &m)
{
    if (!testsupport::wait_for([&] { return s.requests().size() > before; }, 60) || !s.settle())
        return false;
    std::vector<raw::Message> log = s.requests();
    m = log.back();
    // True only for exactly one new request. If more came, m holds the last of them.
    return log.size() == before + 1;
}

bool is_send(const std::string &kind) { return kind != "post" && kind != "raw-post"; }

// What the caller's record holds after the call: the reply's data, zeros
// (buffer cleared before a reply was refused or when none came), or itself.
enum class After { Unchanged, Zero, Data };

struct Outcome {
    int rc;
    After record;
};

// Works out result and record from the kind and the reply shape. The echo kinds receive into the
// caller's record; the other sends have no reply buffer and so refuse data of any length but
// accept an empty reply.
Outcome expected(const Expected &e, Reply mode)
{
    bool echo = e.kind == "set-echo" || e.kind == "query" || e.kind == "get";
    if (!is_send(e.kind))
        return {0, After::Unchanged};
    if (e.request > MSGQ_DATA_MAX)
        return {RC_MSGQ_ERROR, After::Unchanged};  // refused before queueing
    switch (mode) {
    case Reply::Data: return echo ? Outcome{kResult, After::Data} : Outcome{RC_MSGQ_ERROR, After::Unchanged};
    case Reply::Empty: return {kResult, echo ? After::Zero : After::Unchanged};
    // An echo kind's buffer is cleared before the length is compared, so an oversize reply is
    // refused and still leaves zeros.
    default: return {RC_MSGQ_ERROR, echo ? After::Zero : After::Unchanged};
    }
}

class SyslTable : public testing::TestWithParam<Reply> {};

TEST_P(SyslTable, EveryRowSendsItsCommandAndHandlesTheReply)
{
    std::vector<Expected> rows = load_expected();
    ASSERT_FALSE(rows.empty());
    Reply mode = GetParam();
    Daemons daemons(rows, mode);
    testing::internal::CaptureStderr();
    for (const Expected &e : rows) {
        SCOPED_TRACE(e.name);
        auto f = functions().find(e.name);
        ASSERT_NE(f, functions().end()) << "no such function";
        ASSERT_EQ(f->second.form, e.form);
        raw::ScriptedServer &server = *daemons.servers.at(e.family);
        // The daemons serve the whole table, so a row's own request is found by counting from
        // here.
        size_t before = server.requests().size();

        // One buffer is both request and reply, hence the larger size. The 16 bytes beyond it
        // catch writes past the end, and the rising pattern shows data that was shifted.
        unsigned size = std::max(e.request, e.reply);
        std::vector<unsigned char> record(size + 16);
        for (size_t i = 0; i < record.size(); i++)
            record[i] = static_cast<unsigned char>(kRecordByte + i);
        const std::vector<unsigned char> original = record;

        Outcome want = expected(e, mode);
        EXPECT_EQ(call(f->second, record.data()), want.rc);

        raw::Message m;
        if (e.request > MSGQ_DATA_MAX) {
            EXPECT_EQ(server.requests().size(), before) << "oversized record reached the queue";
        } else {
            ASSERT_TRUE(next_request(server, before, m)) << "no single request reached the daemon";
            EXPECT_EQ(m.field(raw::kMsgid), e.id);
            EXPECT_EQ(m.field(raw::kNeedReply), is_send(e.kind) ? 1u : 0u);
            EXPECT_EQ(m.field(raw::kLen), e.request);
            EXPECT_TRUE(std::equal(original.begin(), original.begin() + e.request, m.text.begin() + raw::kData));
        }

        std::vector<unsigned char> after = original;
        // Just the first e.reply bytes may change. With a 64-byte request and a 20-byte reply,
        // bytes 20 to 79 must keep their pattern.
        if (want.record != After::Unchanged)
            std::fill(after.begin(), after.begin() + e.reply, want.record == After::Data ? kDataByte : 0);
        EXPECT_EQ(record, after);
    }
    testing::internal::GetCapturedStderr();
}

// The lambda gives the three runs readable names; googletest allows only letters, digits and
// underscores in them.
INSTANTIATE_TEST_SUITE_P(Replies, SyslTable, testing::Values(Reply::Data, Reply::Empty, Reply::Oversize),
                         [](const testing::TestParamInfo<Reply> &p) {
                             return p.param == Reply::Data ? "Data" : p.param == Reply::Empty ? "Empty" : "Oversize";
                         });

// With no queue to open, the functions must fail before they clear the record, unlike in the Empty
// and Oversize replies above. A "raw-post" function hands on the transport's 1 where the others
// give RC_MSGQ_ERROR.
TEST(SyslTableAbsent, EveryRowFailsWithoutTouchingTheRecordWhenNoDaemonRuns)
{
    for (const FamilyKeys &f : kFamilies) {
        raw::remove_queue(int(f.request));
        raw::remove_queue(int(f.reply));
    }
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    for (const Expected &e : load_expected()) {
        SCOPED_TRACE(e.name);
        auto f = functions().find(e.name);
        ASSERT_NE(f, functions().end());
        std::vector<unsigned char> record(std::max(e.request, e.reply) + 16, kRecordByte);
        const std::vector<unsigned char> original = record;
        EXPECT_EQ(call(f->second, record.data()), e.kind == "raw-post" ? 1 : RC_MSGQ_ERROR);
        EXPECT_EQ(record, original);
    }
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("event_msgq_init: failed\n"), std::string::npos);
}

}  // namespace
