// Family clients: keys, per-family sequence counters and their wrap, lazy
// opening, and reopening after the serving daemon restarted.  Each check runs
// in a fresh child process, since the family state is process-wide.
#include <gtest/gtest.h>
#include <unistd.h>

#include "test_support.h"
#include "msgq.h"
#include "msgq_internal.h"
#include "raw_peer.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

using Send = int (*)(const void *, unsigned, void *, unsigned *, int, int *);
using Post = int (*)(const void *, unsigned, int);

// Drives the family clients against raw queues created under hand-written keys, so a wrong key or
// a shared counter in the library shows up as a mismatch. The table pairs a family's send and post
// with its request and reply keys. A scripted server answers sends with 40 plus the sequence
// number it received, which lets a test read the counter from the result. Checks in a child gather
// their mismatches as text, and the parent expects an empty string.
struct FamilyRow {
    const char *name;
    Send send;
    Post post;
    uint32_t request_key, reply_key;
};

// Written out by hand, independently of the library's own family list.
const FamilyRow kFamilies[] = {
    {"rc", rc_msgq_send, rc_msgq_post, 0xAAAAAAAA, 0xAAAA0001},
    {"net", net_msgq_send, net_msgq_post, 0x11111111, 0x11110001},
    {"wl", wl_msgq_send, wl_msgq_post, 0x22222222, 0x22220001},
    {"cam", cam_msgq_send, cam_msgq_post, 0x33333333, 0x33330001},
    {"admin", admin_msgq_send, admin_msgq_post, 0x44444444, 0x44440001},
    {"sys", sys_msgq_send, sys_msgq_post, 0x55555555, 0x55550001},
    {"stream", stream_msgq_send, stream_msgq_post, 0x66666666, 0x66660001},
    {"AV", AV_msgq_send, AV_msgq_post, 0x77777777, 0x77770001},
    {"RL", RL_msgq_send, RL_msgq_post, 0x88888888, 0x88880001},
    {"IO", IO_msgq_send, IO_msgq_post, 0x99999999, 0x99990001},
    {"event", event_msgq_send, event_msgq_post, 0xCCCCCCCC, 0xCCCC0001},
    {"PTZ", PTZ_msgq_send, PTZ_msgq_post, 0xEEEEEEEE, 0xEEEE0001},
};

using Replies = std::vector<raw::Message>;

// Answers sends with result 40 + seq and one data byte; ignores posts.
raw::ScriptedServer::Script echo_seq()
{
    // A post asks for no reply, so it gets an empty list; a reply to it would be left on the reply
    // queue with nobody to take it.
    return [](const raw::Message &r) {
        if (!r.field(raw::kNeedReply))
            return Replies{};
        return Replies{raw::reply_to(r, int32_t(40 + r.field(raw::kSeq)), {0x7})};
    };
}

std::string expect_eq(const char *what, long got, long want)
{
    // Returns text instead of asserting, so a check can append several mismatches and report them
    // all at the end of the child.
    if (got == want)
        return "";
    return std::string(what) + ": got " + std::to_string(got) + ", expected " + std::to_string(want) + "\n";
}

TEST(Family, EveryFamilyUsesItsKeysAndCountsOnItsOwn)
{
    EXPECT_EQ(testsupport::inChildCheck([] {
                  std::string err;
                  // Posts first on every family, then sends: each family starts at 0
                  // whatever the others did.
                  for (const FamilyRow &f : kFamilies) {
                      int request_q = raw::fresh_queue(int(f.request_key));
                      raw::fresh_queue(int(f.reply_key));
                      err += expect_eq(f.name, f.post("p", 1, 0x100), 0);
                      raw::Message m;
                      // The post has already returned, so its message must be there; IPC_NOWAIT
                      // turns a wrong key into a failure instead of a hang.
                      if (!raw::recv(request_q, 1, m, IPC_NOWAIT))
                          return err + f.name + ": post not on its request key\n";
                      err += expect_eq(f.name, m.field(raw::kSeq), 0);
                      err += expect_eq(f.name, m.field(raw::kNeedReply), 0);
                      // Removing the queues leaves the client holding ids of queues that are gone,
                      // which is what makes the send in the second loop reopen.
                      raw::remove_queue(int(f.request_key));
                      raw::remove_queue(int(f.reply_key));
                  }
                  for (const FamilyRow &f : kFamilies) {
                      raw::ScriptedServer server(int(f.request_key), int(f.reply_key), echo_seq());
                      unsigned char out[4];
                      unsigned outlen = sizeof out;
                      int result = -1;
                      // The server restarted since the post: the family reopens once.
                      err += expect_eq(f.name, f.send("s", 1, out, &outlen, 0x200, &result), 0);
                      // The post took number 0 and the send takes 1, so the server answers 40 + 1
                      // = 41. A retry that drew a fresh number after the reopen would give 42.
                      err += expect_eq(f.name, result, 41);
                      err += expect_eq(f.name, outlen, 1);
                  }
                  return err;
              }),
              "");
}

TEST(Family, SequenceCounterWrapsAfter100000)
{
    EXPECT_EQ(testsupport::inChildCheck([] {
                  std::string err;
                  // Draws 0 to 99999 directly, without a queue, so that the three posts below fall
                  // on both sides of the wrap.
                  for (int i = 0; i < 100000; i++)
                      if (cam_msgq_nextseq() != i)
                          return std::string("counter skipped at ") + std::to_string(i);
                  int request_q = raw::fresh_queue(int(0x33333333u));
                  raw::fresh_queue(int(0x33330001u));
                  int seqs[3];
                  for (int &s : seqs) {
                      cam_msgq_post(nullptr, 0, 0x8001);
                      raw::Message m;
                      if (!raw::recv(request_q, 1, m, IPC_NOWAIT))
                          return std::string("post lost");
                      s = int(m.field(raw::kSeq));
                  }
                  // 100000 is itself a valid number: the counter runs from 0 to 100000 inclusive,
                  // 100001 values, before it returns to 0.
                  err += expect_eq("after 99999", seqs[0], 100000);
                  err += expect_eq("after 100000", seqs[1], 0);
                  err += expect_eq("then", seqs[2], 1);
                  // The net counter has not been used in this child, so it still stands at 0 after
                  // all the cam traffic.
                  err += expect_eq("other family untouched", net_msgq_nextseq(), 0);
                  return err;
              }),
              "");
}

TEST(Family, AbsentServerFailsWithBothTextsAndUsesNoSequenceNumber)
{
    EXPECT_EQ(testsupport::inChildCheck([] {
                  std::string err;
                  int result = -1;
                  CaptureStderr();
                  err += expect_eq("post", event_msgq_post("e", 1, 0xC001), 1);
                  err += expect_eq("send", event_msgq_send(nullptr, 0, nullptr, nullptr, 0xC101, &result), 1);
                  std::string text = GetCapturedStderr();
                  // The keys are printed as signed 32-bit numbers: 0xCCCCCCCC is -858993460 and
                  // 0xCCCC0001 is -859045887.
                  const std::string once = "CMsgq_new(-858993460,-859045887, 2) failed\nevent_msgq_init: failed\n";
                  // The post and the send each print the pair, so a failed opening is not
                  // remembered and the next call tries again.
                  if (text != once + once)
                      err += "stderr was: " + text;
                  err += expect_eq("init without server", event_msgq_init(), 1);

                  // The server appears within the same process, so the init below must succeed
                  // after three failed openings.
                  raw::ScriptedServer server(int(0xCCCCCCCCu), int(0xCCCC0001u), echo_seq());
                  err += expect_eq("init with server", event_msgq_init(), 0);
                  unsigned char out[4];
                  unsigned outlen = sizeof out;
                  err += expect_eq("send", event_msgq_send(nullptr, 0, out, &outlen, 0xC101, &result), 0);
                  // A result of 40 means sequence number 0: neither the failed post nor the failed
                  // send used one up.
                  err += expect_eq("first number used", result, 40);
                  return err;
              }),
              "");
}

TEST(Family, ClientReopensAfterTheServerRecreatedItsQueues)
{
    EXPECT_EQ(testsupport::inChildCheck([] {
                  std::string err;
                  {
                      // This server lives only to the end of the block, so the client is left with
                      // queues that no longer serve it.
                      raw::ScriptedServer first(int(0x99999999u), int(0x99990001u), echo_seq());
                      err += expect_eq("post before restart", IO_msgq_post(nullptr, 0, 0x9001), 0);
                  }
                  // Same keys but new queues, so the ids cached by the client do not lead here
                  // until it reopens.
                  raw::ScriptedServer second(int(0x99999999u), int(0x99990001u), echo_seq());
                  // The reopening has to be silent: the caller sees neither a send failure nor an
                  // init text.
                  CaptureStderr();
                  err += expect_eq("post after restart", IO_msgq_post(nullptr, 0, 0x9002), 0);
                  int result = -1;
                  unsigned char out[4];
                  unsigned outlen = sizeof out;
                  err += expect_eq("send after restart", IO_msgq_send(nullptr, 0, out, &outlen, 0x9003, &result), 0);
                  std::string text = GetCapturedStderr();
                  if (!text.empty())
                      err += "stderr was: " + text;
                  // The posts took 0 and 1, so the send carries 2 and the answer is 40 + 2 = 42;
                  // the counter goes on across the restart.
                  err += expect_eq("send seq", result, 42);
                  auto log = second.requests();
                  // Exactly two requests, so the retried post was neither lost nor delivered
                  // twice.
                  err += expect_eq("requests on the new queue", long(log.size()), 2);
                  // The size check keeps log[0] from being read when nothing arrived.
                  if (log.size() == 2)
                      err += expect_eq("post seq", log[0].field(raw::kSeq), 1);
                  return err;
              }),
              "");
}

TEST(Family, QueuelessCallsAlwaysFail)
{
    // A starting value that must survive: the calls fail without writing a result.
    int result = 5;
    unsigned outlen = 4;
    char out[4];
    EXPECT_EQ(tqmsgq_send("x", 1, out, &outlen, 1, &result), 1);
    EXPECT_EQ(tqmsgq_send(nullptr, 0, nullptr, nullptr, 0, &result), 1);
    EXPECT_EQ(tqmsgq_post("x", 1, 1), 1);
    EXPECT_EQ(result, 5);
}

}  // namespace
