// The commit request as a bare queue reader sees it: no library code on the
// reading side, only msgrcv and byte offsets.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/msg.h>

#include <string>

#include "settings/accessors.h"

namespace {

constexpr key_t kRequestKey = (key_t)0x88888888u, kReplyKey = (key_t)0x88880001u;

uint32_t le32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct RawMessage {
    long mtype;
    unsigned char text[8192];
};

class CommitRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(getenv("CAM_ROOT"), nullptr) << "must run isolated";
        request_ = msgget(kRequestKey, IPC_CREAT | 0600);
        reply_ = msgget(kReplyKey, IPC_CREAT | 0600);
        ASSERT_GE(request_, 0);
        ASSERT_GE(reply_, 0);
    }
    void TearDown() override
    {
        msgctl(request_, IPC_RMID, nullptr);
        msgctl(reply_, IPC_RMID, nullptr);
    }
    int request_ = -1, reply_ = -1;
};

TEST_F(CommitRequestTest, PostsElevenBytesWithoutWaiting)
{
    // Nobody serves the queue: the call must still come back at once.
    ASSERT_EQ(RL_Nvram_Commit(), 0);
    ASSERT_EQ(RL_Nvram_Commit(), 0);

    uint32_t seqs[2];
    for (uint32_t &seq : seqs) {
        RawMessage m;
        ssize_t n = msgrcv(request_, &m, sizeof m.text, 0, IPC_NOWAIT);
        ASSERT_EQ(n, 4024);
        EXPECT_EQ(m.mtype, 1);
        EXPECT_EQ(le32(m.text + 8), 0x4002u);  // command id
        EXPECT_EQ(le32(m.text + 12), 0u);      // no reply wanted
        EXPECT_EQ(le32(m.text + 16), 11u);     // payload length
        EXPECT_EQ(std::string(reinterpret_cast<char *>(m.text + 20), 11), "wait_commit");
        seq = le32(m.text + 4);
    }
    EXPECT_EQ(seqs[1], seqs[0] + 1);
    RawMessage none;
    EXPECT_EQ(msgrcv(request_, &none, sizeof none.text, 0, IPC_NOWAIT), -1);
    EXPECT_EQ(msgrcv(reply_, &none, sizeof none.text, 0, IPC_NOWAIT), -1);
}

TEST(CommitRequestNoQueue, FailsWhenTheFamilyCannotBeOpened)
{
    // The test runs isolated, so outside the fixture no queue of the family exists.
    if (msgget(kRequestKey, 0) != -1)
        GTEST_SKIP() << "queues exist";
    testing::internal::CaptureStderr();
    EXPECT_EQ(RL_Nvram_Commit(), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("RL_msgq_init: failed\n"), std::string::npos);
}

}  // namespace
