// The output queue keeps samples, end of stream and segments in order, runs its own
// thread only for receivers that may block, and gives every sample back.
#include "fake_receiver.h"
#include "outputqueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <uuids.h>

namespace {

// Drives the output queue against a fake pin and checks the pin's log, where a sample shows up as
// S plus its data length, so the length serves as a sequence number. Samples come from the system
// memory allocator with a fixed pool of 8 buffers, which lets a test find a leak by taking all 8
// again. Tests declare the allocator before the queue, so the queue is destroyed first and can
// still give its samples back.
struct Allocator {
    IMemAllocator *a = nullptr;
    Allocator()
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                         reinterpret_cast<void **>(&a));
        // Eight buffers of 64 bytes, alignment 1, no prefix. The properties have to be set before
        // Commit, which allocates the pool.
        ALLOCATOR_PROPERTIES want = {8, 64, 1, 0}, got = {};
        a->SetProperties(&want, &got);
        a->Commit();
    }
    ~Allocator()
    {
        a->Decommit();
        a->Release();
        CoUninitialize();
    }
    // The caller gets the only reference and the tests hand it on to Receive without releasing it.
    // With no flags GetBuffer blocks while all 8 buffers are out.
    IMediaSample *Sample(long length)
    {
        IMediaSample *s = nullptr;
        a->GetBuffer(&s, nullptr, nullptr, 0);
        s->SetActualDataLength(length);
        return s;
    }
};

TEST(OutputQueue, KeepsOrderOnItsOwnThreadForBlockingReceivers)
{
    struct Case {
        HRESULT canBlock;
        bool threaded;
    } cases[] = {{S_OK, true}, {S_FALSE, false}};
    for (const Case &c : cases) {
        Allocator alloc;
        fake::Receiver rx;
        rx.canBlock = c.canBlock;
        // The 5 ms delay lets samples pile up behind the receiver, so the order is tested with a
        // real backlog.
        rx.receiveDelayMs = c.threaded ? 5 : 0;
        {
            HRESULT hr = S_OK;
            dsb::COutputQueue q(static_cast<IPin *>(&rx), &hr);
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(q.IsQueued(), c.threaded);
            q.NewSegment(0, 100, 1.0);
            for (long n : {1, 2, 3})
                EXPECT_EQ(q.Receive(alloc.Sample(n)), S_OK);
            q.EOS();
        }  // the destructor delivers what is queued and joins the thread
        EXPECT_EQ(rx.Log(), (std::vector<std::string>{"SEG0-100", "S1", "S2", "S3", "EOS"}));
        // With a worker, each delivery must come from another thread; without one, each must come
        // from the caller's.
        for (DWORD id : rx.threads)
            EXPECT_EQ(id != GetCurrentThreadId(), c.threaded);
        EXPECT_EQ(rx.refs, 1) << "queue kept a reference to the pin";
    }
}

TEST(OutputQueue, FailureDownstreamIsStickyAndSamplesAreReturned)
{
    Allocator alloc;
    fake::Receiver rx;
    // Without a worker the receiver's result comes straight back from Receive.
    rx.canBlock = S_FALSE;
    rx.receiveResult = E_FAIL;
    HRESULT hr = S_OK;
    dsb::COutputQueue q(static_cast<IPin *>(&rx), &hr);
    EXPECT_EQ(q.Receive(alloc.Sample(1)), E_FAIL);
    // The receiver would accept samples again, so the next E_FAIL can only come from the queue's
    // own memory of the failure.
    rx.receiveResult = S_OK;
    EXPECT_EQ(q.Receive(alloc.Sample(2)), E_FAIL) << "later samples are refused after a failure";
    EXPECT_EQ(rx.Log().size(), 1u);
    // All 8 buffers are back in the allocator: none leaked by the refusals.
    IMediaSample *all[8];
    // AM_GBF_NOWAIT turns a missing buffer into a test failure instead of a hang.
    for (auto &s : all)
        ASSERT_EQ(alloc.a->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
    // The pool is empty here; without these releases Sample(3) below would block forever.
    for (auto *s : all)
        s->Release();
    // A flush clears the failure.
    q.BeginFlush();
    q.EndFlush();
    EXPECT_EQ(q.Receive(alloc.Sample(3)), S_OK);
}

TEST(OutputQueue, FlushDropsQueuedSamplesAndGoesStraightThrough)
{
    Allocator alloc;
    fake::Receiver rx;
    rx.receiveDelayMs = 30;
    HRESULT hr = S_OK;
    dsb::COutputQueue q(static_cast<IPin *>(&rx), &hr);
    for (long n = 1; n <= 5; ++n)
        q.Receive(alloc.Sample(n));
    q.BeginFlush();
    q.EndFlush();
    auto log = rx.Log();
    size_t samples = 0;
    // Counts "S1" but not "SEG...", whose second letter is E.
    for (auto &e : log)
        samples += e[0] == 'S' && e[1] != 'E';
    // At most the sample in flight when the flush began got through.
    EXPECT_LE(samples, 2u) << "queued samples were delivered despite the flush";
    EXPECT_NE(std::find(log.begin(), log.end(), "BF"), log.end());
    EXPECT_EQ(log.back(), "EF") << "EndFlush must wait for the sample in flight";
}

TEST(OutputQueue, RefusesAPinWithoutSampleInput)
{
    struct NotMem final : IUnknown {
        STDMETHODIMP QueryInterface(REFIID, void **ppv) override { return *ppv = nullptr, E_NOINTERFACE; }
        STDMETHODIMP_(ULONG) AddRef() override { return 1; }
        STDMETHODIMP_(ULONG) Release() override { return 1; }
    } pin;
    HRESULT hr = S_OK;
    // The object has only the three IUnknown slots, so the constructor has to stop at the failed
    // QueryInterface before it calls an IPin method.
    dsb::COutputQueue q(reinterpret_cast<IPin *>(&pin), &hr);
    EXPECT_EQ(hr, E_NOINTERFACE);
}

}  // namespace
