// Request/reply commands between a caller and a worker thread.
#include "amthread.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Replies request+100 until it gets 99 (quit) or 98 (ends without replying).
class Echo final : public dsb::CAMThread {
public:
    std::vector<DWORD> seen;

protected:
    DWORD ThreadProc() override
    {
        for (;;) {
            DWORD r = GetRequest();
            seen.push_back(r);
            if (r == 98)
                return 0;
            Reply(r + 100);
            if (r == 99)
                return 0;
        }
    }
};

// Polls with CheckRequest while "working", as a delivery loop does.
class Poller final : public dsb::CAMThread {
public:
    volatile LONG polls = 0;

protected:
    DWORD ThreadProc() override
    {
        for (;;) {
            DWORD r;
            if (!CheckRequest(&r)) {
                InterlockedIncrement(&polls);
                Sleep(1);
                continue;
            }
            // The request is still pending for GetRequest.
            DWORD again = GetRequest();
            Reply(again == r ? r : 0xBAD);
            if (r == 99)
                return 0;
        }
    }
};

// Waits for a request or a wake, far longer than any test runs; answers requests.
class Waiter final : public dsb::CAMThread {
public:
    std::vector<WaitResult> results;
    volatile LONG waits = 0;
    dsb::CAMEvent waited;  // set as each wait ends

protected:
    DWORD ThreadProc() override
    {
        for (;;) {
            WaitResult r = WaitForRequestOrWake(60000);
            results.push_back(r);
            InterlockedIncrement(&waits);
            waited.Set();
            if (r != kWaitRequest)
                continue;
            DWORD request = GetRequest();
            Reply(request + 100);
            if (request == 99)
                return 0;
        }
    }
};

TEST(AMThread, CommandsAreAnsweredInOrder)
{
    Echo t;
    EXPECT_EQ(t.CallWorker(1), static_cast<DWORD>(E_FAIL)) << "no thread yet";
    ASSERT_TRUE(t.Create());
    EXPECT_FALSE(t.Create()) << "a second thread is refused";
    for (DWORD r : {1u, 2u, 3u})
        EXPECT_EQ(t.CallWorker(r), r + 100);
    EXPECT_EQ(t.CallWorker(99), 199u);
    t.Close();
    EXPECT_FALSE(t.ThreadExists());
    EXPECT_EQ(t.seen, (std::vector<DWORD>{1, 2, 3, 99}));
}

TEST(AMThread, WorkerEndingWithoutReplyDoesNotHangTheCaller)
{
    Echo t;
    ASSERT_TRUE(t.Create());
    EXPECT_EQ(t.CallWorker(98), static_cast<DWORD>(E_FAIL));
    t.Close();
    // The thread can be created again after Close.
    ASSERT_TRUE(t.Create());
    EXPECT_EQ(t.CallWorker(99), 199u);
}

TEST(AMThread, CheckRequestLeavesTheRequestPending)
{
    Poller t;
    ASSERT_TRUE(t.Create());
    // The worker has polled and found nothing before the first request is made.
    DWORD start = GetTickCount();
    while (t.polls == 0 && GetTickCount() - start < 30000)
        Sleep(1);
    ASSERT_GT(t.polls, 0) << "the worker never polled";
    EXPECT_EQ(t.CallWorker(5), 5u);
    EXPECT_EQ(t.CallWorker(99), 99u);
    t.Close();
}

TEST(AMThread, AWakeIsKeptForTheNextWaitOnly)
{
    Echo t;
    t.Wake();
    t.Wake();
    EXPECT_EQ(t.WaitForRequestOrWake(60000), dsb::CAMThread::kWaitWoken);
    EXPECT_EQ(t.WaitForRequestOrWake(10), dsb::CAMThread::kWaitTimeout) << "two wakes before a wait are one";
}

TEST(AMThread, ARequestOrAWakeEndsTheWorkersWait)
{
    Waiter t;
    ASSERT_TRUE(t.Create());
    t.Wake();
    ASSERT_TRUE(t.waited.Wait(30000)) << "the wake did not end the wait";
    ASSERT_EQ(t.waits, 1);
    // Each request ends a wait at once, not at its limit.
    EXPECT_EQ(t.CallWorker(5), 105u);
    EXPECT_EQ(t.CallWorker(99), 199u);
    t.Close();
    using W = dsb::CAMThread::WaitResult;
    EXPECT_EQ(t.results, (std::vector<W>{W::kWaitWoken, W::kWaitRequest, W::kWaitRequest}));
}

}  // namespace
