// sysl_postEvent: packet layout, payload limit and failure results, read
// back by a raw peer on the event family's request queue.
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include "event_codes.h"
#include "msgq.h"
#include "raw_peer.h"
#include "sysl_event.h"

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

namespace {

// Plays the event daemon's side of the queues: a test creates or removes them under the family's
// two keys, calls sysl_postEvent, then inspects what arrived. The packet is checked field by field
// at its raw offsets, not through the library's struct, so a layout change shows up here. Cases
// cover payloads up to the limit, one byte over it, and no queues at all.
const int kEventReq = int(0xCCCCCCCCu), kEventRep = int(0xCCCC0001u);

TEST(EventPost, PacketCarriesTypeSourceTimeAndPayload)
{
    struct {
        const char *name;
        unsigned length;
        bool with_data;
    } cases[] = {{"no payload", 0, false}, {"mask", 4, true}, {"largest", 2048, true}};
    int qid = raw::fresh_queue(kEventReq);
    // A post never reads a reply, but the client opens the family with both keys, so this queue
    // must exist too.
    raw::fresh_queue(kEventRep);
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> payload(c.length);
        // The pattern starts at 1 and changes from byte to byte, so shifted or missing data does
        // not match.
        for (unsigned i = 0; i < c.length; i++)
            payload[i] = static_cast<unsigned char>(i * 7 + 1);
        // Taken before the call; with the second reading below it brackets the packet's time, so a
        // clock tick in between does no harm.
        long before = time(nullptr);
        ASSERT_EQ(sysl_postEvent(EVENT_PIR, EVENT_SOURCE_CH1 + 3, c.with_data ? payload.data() : nullptr, c.length), 0);
        raw::Message m;
        ASSERT_TRUE(raw::recv(qid, 1, m, IPC_NOWAIT));
        EXPECT_EQ(m.field(raw::kMsgid), 0xC001u);
        EXPECT_EQ(m.field(raw::kNeedReply), 0u);
        // The posted length is the 16-byte packet header plus the payload: 20 for the mask case.
        EXPECT_EQ(m.field(raw::kLen), 16 + c.length);
        const size_t p = raw::kData;
        EXPECT_EQ(m.field(p), uint32_t(EVENT_PIR));
        EXPECT_EQ(m.field(p + 4), 0x20004u);
        EXPECT_GE(long(m.field(p + 8)), before);
        EXPECT_LE(long(m.field(p + 8)), long(time(nullptr)));
        EXPECT_EQ(m.field(p + 12), c.length);
        EXPECT_TRUE(std::equal(payload.begin(), payload.end(), m.text.begin() + p + 16));
        // Nothing of the packet buffer beyond the payload reaches the queue.
        EXPECT_TRUE(std::all_of(m.text.begin() + p + 16 + c.length, m.text.begin() + raw::kResult,
                                [](unsigned char b) { return b == 0; }));
    }
}

TEST(EventPost, OversizedPayloadIsDroppedWithAWarning)
{
    int qid = raw::fresh_queue(kEventReq);
    raw::fresh_queue(kEventRep);
    // One byte more than the largest case accepted above.
    std::vector<unsigned char> payload(2049, 1);
    CaptureStderr();
    EXPECT_EQ(sysl_postEvent(EVENT_MD, EVENT_SOURCE_CH1, payload.data(), 2049), 1);
    EXPECT_EQ(GetCapturedStderr(), "Warning: event size 2049 exceeds packet. Dropped!\n");
    // The warning must replace the post, not accompany it.
    EXPECT_EQ(raw::pending(qid), 0u);
}

TEST(EventPost, AbsentEventManagerGivesTheQueueError)
{
    raw::remove_queue(kEventReq);
    raw::remove_queue(kEventRep);
    CaptureStderr();
    EXPECT_EQ(sysl_postEvent(EVENT_AD, EVENT_SOURCE_AUDIO, nullptr, 0), RC_MSGQ_ERROR);
    std::string err = GetCapturedStderr();
    EXPECT_NE(err.find("event_msgq_init: failed\n"), std::string::npos) << err;
}

}  // namespace
