// The bytes on the queue, compared with golden images: the same images must
// match on every lane, which proves the camera's layout on a host whose
// kernel message type is 64 bits wide.
#include <gtest/gtest.h>
#include <unistd.h>

#include "event_codes.h"
#include "golden_image.h"
#include "msgq.h"
#include "sysl_event.h"

namespace {

constexpr int kReq = int(0x7E570001u), kRep = int(0x7E570002u);

TEST(WireFormat, SendRequestAndReplyMatchGoldenImages)
{
    golden::Image reply_img = golden::load("send_reply.txt");
    raw::ScriptedServer server(kReq, kRep, [&](const raw::Message &request) {
        return std::vector<raw::Message>{golden::message(reply_img, long(request.field(raw::kPid)))};
    });
    CMsgq *q = CMsgq_new(kReq, kRep, CMSGQ_CLIENT);
    ASSERT_NE(q, nullptr);

    unsigned char out[32];
    unsigned outlen = sizeof out;
    int result = -1;
    ASSERT_EQ(generic_msgq_send(q, 100000, "camera", 7, out, &outlen, 0x8001, &result), 0);

    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(golden::compare(golden::load("send_request.txt"), requests[0], getpid()), "");
    EXPECT_EQ(result, 13001);
    ASSERT_EQ(outlen, 5u);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out), 5), "hello");
    q->header.dtor(q);
}

TEST(WireFormat, EventPostMatchesGoldenImage)
{
    int qid = raw::fresh_queue(MSGQ_KEY_event_REQUEST);
    raw::fresh_queue(MSGQ_KEY_event_REPLY);
    const uint8_t mask[4] = {5, 0, 0, 0};
    ASSERT_EQ(sysl_postEvent(EVENT_MD, EVENT_SOURCE_CHANNEL(2), mask, sizeof mask), 0);

    raw::Message m;
    ASSERT_TRUE(raw::recv(qid, 0, m, IPC_NOWAIT));
    EXPECT_EQ(golden::compare(golden::load("event_post.txt"), m, getpid()), "");
    raw::remove_queue(MSGQ_KEY_event_REQUEST);
    raw::remove_queue(MSGQ_KEY_event_REPLY);
}

}  // namespace
