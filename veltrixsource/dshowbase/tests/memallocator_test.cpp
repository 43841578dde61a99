// Our memory allocator and its samples: properties, the states of commit and
// decommit, waiting for a free sample, and each sample's state and lifetime.
#include "mediatype.h"
#include "memallocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <thread>
#include <uuids.h>
#include <vfwmsgs.h>

namespace {

// Far above anything the allocator waits for by itself (it has no timers).
constexpr DWORD kLimitMs = 30000;

// Exercises dsb::CMemAllocator and its samples through their COM interfaces, in the order
// properties, commit, get, release, decommit. Allocator creates and configures one but leaves
// Commit to the test. The last Release of a sample returns it to its allocator, so comparing
// pointers shows when one is reused. Getter runs a blocking GetBuffer on a second thread, and
// IsFreed asks the system whether the buffer memory is really gone.
struct Allocator {
    IMemAllocator *a = nullptr;
    explicit Allocator(LONG buffers = 2, LONG size = 4096, LONG align = 1, LONG prefix = 0)
    {
        EXPECT_EQ(dsb::CMemAllocator::Create(&a), S_OK);
        ALLOCATOR_PROPERTIES want = {buffers, size, align, prefix}, got = {};
        EXPECT_EQ(a->SetProperties(&want, &got), S_OK);
    }
    // Also runs for tests that never committed or have already decommitted. A sample still out
    // would keep the allocator alive beyond this Release.
    ~Allocator()
    {
        a->Decommit();
        a->Release();
    }
    // The caller owns one reference to the result. EXPECT_EQ does not end the test, so after a
    // failure the caller goes on with whatever s holds.
    IMediaSample *Get(DWORD flags = 0)
    {
        IMediaSample *s = nullptr;
        HRESULT hr = a->GetBuffer(&s, nullptr, nullptr, flags);
        EXPECT_EQ(hr, S_OK);
        return s;
    }
};

// A failed query returns 0 bytes and counts as not freed. MEM_FREE means the address range itself
// was given back, so this suits memory taken from the system in whole regions, not blocks from a
// heap.
bool IsFreed(const void *p)
{
    MEMORY_BASIC_INFORMATION info = {};
    return VirtualQuery(p, &info, sizeof info) == sizeof info && info.State == MEM_FREE;
}

TEST(MemAllocator, GetBufferFollowsTheCommitState)
{
    struct Case {
        const char *name;
        std::function<void(IMemAllocator *)> steps;
        DWORD flags;
        HRESULT expected;
    };
    const Case cases[] = {
        {"before commit", [](IMemAllocator *) {}, 0, VFW_E_NOT_COMMITTED},
        {"committed", [](IMemAllocator *a) { a->Commit(); }, 0, S_OK},
        {"committed twice", [](IMemAllocator *a) { a->Commit(), a->Commit(); }, 0, S_OK},
        {"after decommit", [](IMemAllocator *a) { a->Commit(), a->Decommit(); }, 0, VFW_E_NOT_COMMITTED},
        {"after decommit, no wait", [](IMemAllocator *a) { a->Commit(), a->Decommit(); }, AM_GBF_NOWAIT,
         VFW_E_NOT_COMMITTED},
        {"committed again", [](IMemAllocator *a) { a->Commit(), a->Decommit(), a->Commit(); }, 0, S_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Allocator al;
        c.steps(al.a);
        // Starts non-null to prove that a failing GetBuffer clears it.
        IMediaSample *s = reinterpret_cast<IMediaSample *>(1);
        // With flags 0 this would wait for a free sample, but an allocator that is not committed
        // must fail at once.
        EXPECT_EQ(al.a->GetBuffer(&s, nullptr, nullptr, c.flags), c.expected);
        if (c.expected == S_OK) {
            ASSERT_NE(s, nullptr);
            s->Release();
        } else {
            EXPECT_EQ(s, nullptr);
        }
    }
}

TEST(MemAllocator, CommitNeedsProperties)
{
    IMemAllocator *a = nullptr;
    ASSERT_EQ(dsb::CMemAllocator::Create(&a), S_OK);
    EXPECT_EQ(a->Commit(), VFW_E_SIZENOTSET);
    // SetProperties accepts a count of 0, but Commit treats it as if no size had been set.
    ALLOCATOR_PROPERTIES none = {0, 4096, 1, 0}, got = {};
    EXPECT_EQ(a->SetProperties(&none, &got), S_OK);
    EXPECT_EQ(a->Commit(), VFW_E_SIZENOTSET);
    a->Release();
}

TEST(MemAllocator, PropertiesRoundToTheAlignmentWithThePrefix)
{
    // On success the buffer plus prefix is rounded up to a multiple of the alignment, then the
    // prefix is taken off again. For 1001 with align 16 and prefix 8: 1009 rounds up to 1024,
    // which leaves 1016.
    struct Case {
        ALLOCATOR_PROPERTIES request;
        HRESULT expected;
        LONG buffer;  // the actual buffer size on success
    };
    // Alignments must be positive powers of two, so 0, 12 and -4 are refused. In the last row,
    // rounding 0x7FFFFFF0 up to a multiple of 32 gives 0x80000000, which no longer fits a LONG.
    const Case cases[] = {
        {{3, 1000, 1, 0}, S_OK, 1000},
        {{3, 1000, 16, 0}, S_OK, 1008},
        {{3, 1000, 16, 8}, S_OK, 1000},  // 1008 with the prefix: already whole
        {{3, 1001, 16, 8}, S_OK, 1016},
        {{3, 100, 4096, 32}, S_OK, 4064},
        {{2, 100, 1 << 20, 0}, S_OK, 1 << 20},  // beyond the region alignment
        {{3, 0, 16, 0}, S_OK, 0},
        {{3, 1000, 0, 0}, VFW_E_BADALIGN, 0},
        {{3, 1000, 12, 0}, VFW_E_BADALIGN, 0},
        {{3, 1000, -4, 0}, VFW_E_BADALIGN, 0},
        {{3, -1, 1, 0}, E_INVALIDARG, 0},
        {{-1, 1000, 1, 0}, E_INVALIDARG, 0},
        {{3, 1000, 1, -8}, E_INVALIDARG, 0},
        {{3, 0x7FFFFFF0, 32, 0}, E_OUTOFMEMORY, 0},
    };
    for (const Case &c : cases) {
        const ALLOCATOR_PROPERTIES &r = c.request;
        SCOPED_TRACE(testing::Message() << r.cBuffers << " x " << r.cbBuffer << " align " << r.cbAlign << " prefix "
                                        << r.cbPrefix);
        IMemAllocator *a = nullptr;
        ASSERT_EQ(dsb::CMemAllocator::Create(&a), S_OK);
        ALLOCATOR_PROPERTIES request = r, actual = {};
        ASSERT_EQ(a->SetProperties(&request, &actual), c.expected);
        ALLOCATOR_PROPERTIES now = {};
        EXPECT_EQ(a->GetProperties(&now), S_OK);
        if (c.expected != S_OK) {
            // The allocator is new, so unchanged properties still show a count of 0.
            EXPECT_EQ(now.cBuffers, 0);  // a refused request changes nothing
            a->Release();
            continue;
        }
        EXPECT_EQ(actual.cbBuffer, c.buffer);
        EXPECT_EQ(actual.cBuffers, r.cBuffers);
        EXPECT_EQ(actual.cbAlign, r.cbAlign);
        EXPECT_EQ(actual.cbPrefix, r.cbPrefix);
        EXPECT_EQ(now.cbBuffer, c.buffer);
        // The row with size 0 and no prefix has no memory to hand out, so it ends after the
        // property checks.
        if (c.buffer + r.cbPrefix > 0) {
            // Every buffer's prefix starts aligned, and all of it can be written.
            ASSERT_EQ(a->Commit(), S_OK);
            std::vector<IMediaSample *> out;
            for (LONG i = 0; i < r.cBuffers; ++i) {
                IMediaSample *s = nullptr;
                // No waiting, so a missing buffer fails the test instead of hanging it. Keeping
                // them all in out means each one is a different sample.
                ASSERT_EQ(a->GetBuffer(&s, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
                BYTE *p = nullptr;
                s->GetPointer(&p);
                EXPECT_EQ(s->GetSize(), c.buffer);
                // The sample points just past its prefix. Stepping back by cbPrefix gives the
                // start of the slot, which is the address that must be aligned.
                EXPECT_EQ(reinterpret_cast<uintptr_t>(p - r.cbPrefix) % r.cbAlign, 0u);
                // Writes the whole slot, prefix included, so a block allocated too small can show
                // up as an access fault.
                memset(p - r.cbPrefix, 0xA5, static_cast<size_t>(r.cbPrefix + c.buffer));
                out.push_back(s);
            }
            for (IMediaSample *s : out)
                s->Release();
        }
        a->Release();
    }
}

TEST(MemAllocator, PropertiesAreFixedWhileCommittedOrSamplesAreOut)
{
    Allocator al(1);
    ALLOCATOR_PROPERTIES want = {2, 512, 1, 0}, got = {};
    ASSERT_EQ(al.a->Commit(), S_OK);
    EXPECT_EQ(al.a->SetProperties(&want, &got), VFW_E_ALREADY_COMMITTED);
    IMediaSample *s = al.Get();
    al.a->Decommit();
    // Decommit only begins while a sample is out. The memory is still in use, so the size cannot
    // change until that sample returns.
    EXPECT_EQ(al.a->SetProperties(&want, &got), VFW_E_BUFFERS_OUTSTANDING);
    s->Release();
    EXPECT_EQ(al.a->SetProperties(&want, &got), S_OK);
    EXPECT_EQ(got.cbBuffer, 512);
}

TEST(MemAllocator, NoWaitWhenAllSamplesAreOut)
{
    Allocator al(2);
    ASSERT_EQ(al.a->Commit(), S_OK);
    IMediaSample *first = al.Get(AM_GBF_NOWAIT);
    IMediaSample *second = al.Get(AM_GBF_NOWAIT);
    ASSERT_NE(first, second);
    IMediaSample *third = reinterpret_cast<IMediaSample *>(1);
    // A committed allocator with nothing free answers VFW_E_TIMEOUT here, which tells it apart
    // from one that is not committed.
    EXPECT_EQ(al.a->GetBuffer(&third, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
    EXPECT_EQ(third, nullptr);
    // The last released is the next handed out.
    second->Release();
    // This takes a new reference on the same sample, which the later second->Release() gives back.
    EXPECT_EQ(al.Get(AM_GBF_NOWAIT), second);
    first->Release();
    second->Release();
}

// GetBuffer on another thread, reporting its result through an event.
struct Getter {
    IMemAllocator *a;
    dsb::CAMEvent done{true};
    HRESULT hr = E_PENDING;
    IMediaSample *sample = nullptr;
    std::thread thread;
    explicit Getter(IMemAllocator *alloc) : a(alloc)
    {
        // Started in the constructor body, when the members it uses are already initialised.
        thread = std::thread([this] {
            hr = a->GetBuffer(&sample, nullptr, nullptr, 0);
            // Set comes after hr and sample are written, so whoever has seen done signalled can
            // read both without a lock.
            done.Set();
        });
    }
    // Blocks until GetBuffer has returned. A sample must come back or the allocator be decommitted
    // before a Getter leaves its scope.
    ~Getter() { thread.join(); }
};

TEST(MemAllocator, GetBufferWaitsUntilASampleComesBackOrADecommit)
{
    for (bool decommit : {false, true}) {
        SCOPED_TRACE(decommit ? "decommit" : "release");
        Allocator al(1);
        ASSERT_EQ(al.a->Commit(), S_OK);
        IMediaSample *held = al.Get();
        Getter getter(al.a);
        // None is free: the getter cannot have returned, whatever the machine's pace.
        EXPECT_FALSE(getter.done.Check());
        if (decommit) {
            // Has to wake the waiting thread although no sample came back. The sample in held
            // stays valid and is released afterwards.
            al.a->Decommit();
            ASSERT_TRUE(getter.done.Wait(kLimitMs));
            EXPECT_EQ(getter.hr, VFW_E_NOT_COMMITTED);
            EXPECT_EQ(getter.sample, nullptr);
            held->Release();
        } else {
            held->Release();
            ASSERT_TRUE(getter.done.Wait(kLimitMs));
            EXPECT_EQ(getter.hr, S_OK);
            EXPECT_EQ(getter.sample, held);  // the only one, back again
            getter.sample->Release();
        }
    }
}

// With only two samples for 2000 rounds, the producer keeps running out and has to wait for the
// consumer, which tests the wake-up on Release again and again.
TEST(MemAllocator, SamplesGoRoundBetweenThreadsWithoutLoss)
{
    // A producer takes samples as fast as a consumer gives them back: every
    // GetBuffer must end, with each sample out at most once.
    Allocator al(2, 64);
    ASSERT_EQ(al.a->Commit(), S_OK);
    constexpr int kRounds = 2000;
    // Counts the filled slots. Each round releases it once, so kRounds is a sufficient maximum.
    HANDLE queued = CreateSemaphoreW(nullptr, 0, kRounds, nullptr);
    // Round i uses slot i only. The producer fills it before releasing the semaphore and the
    // consumer reads it after the wait, so the two do not touch an entry at the same time.
    IMediaSample *volatile slots[kRounds] = {};
    std::thread consumer([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (WaitForSingleObject(queued, kLimitMs) != WAIT_OBJECT_0)
                return;
            BYTE *p = nullptr;
            slots[i]->GetPointer(&p);
            // The mark is the round number modulo 256, so round 300 is marked 44. A different
            // value means the buffer was handed out again while still in use.
            if (p[0] != static_cast<BYTE>(i))
                return;  // written over while out: the count below falls short
            slots[i]->Release();
            slots[i] = nullptr;
        }
    });
    int got = 0;
    for (int i = 0; i < kRounds; ++i) {
        IMediaSample *s = nullptr;
        if (al.a->GetBuffer(&s, nullptr, nullptr, 0) != S_OK)
            break;
        BYTE *p = nullptr;
        s->GetPointer(&p);
        p[0] = static_cast<BYTE>(i);
        slots[i] = s;
        ++got;
        ReleaseSemaphore(queued, 1, nullptr);
    }
    // Joining first makes it certain that the consumer has finished with slots before they are
    // counted.
    consumer.join();
    CloseHandle(queued);
    EXPECT_EQ(got, kRounds);
    // The consumer clears a slot only after releasing its sample. If it gives up early, that slot
    // and the later filled ones stay non-null.
    int left = 0;
    for (IMediaSample *s : slots)
        left += s != nullptr;
    EXPECT_EQ(left, 0);
}

TEST(MemAllocator, TheLastReleaseAfterDecommitFreesTheMemory)
{
    // Both samples are kept out across the decommit, so the two releases can be watched one at a
    // time.
    Allocator al(2, 1 << 16);
    ASSERT_EQ(al.a->Commit(), S_OK);
    IMediaSample *s = al.Get();
    IMediaSample *t = al.Get();
    BYTE *p = nullptr;
    s->GetPointer(&p);
    ASSERT_EQ(al.a->Decommit(), S_OK);
    // Samples out stay usable after the decommit.
    EXPECT_FALSE(IsFreed(p));
    p[0] = 1;
    s->Release();
    // p belongs to the sample just returned, yet its memory remains: the block is freed as a
    // whole, once the other sample is back too.
    EXPECT_FALSE(IsFreed(p));
    t->Release();
    EXPECT_TRUE(IsFreed(p));
    // Committed again: new memory, and samples again.
    ASSERT_EQ(al.a->Commit(), S_OK);
    // Shows that the finished decommit did not leave the allocator unusable. The sample goes
    // straight back.
    al.Get()->Release();
}

TEST(MemAllocator, DecommitWithAllSamplesFreeFreesAtOnce)
{
    Allocator al(1);
    ASSERT_EQ(al.a->Commit(), S_OK);
    IMediaSample *s = al.Get();
    BYTE *p = nullptr;
    s->GetPointer(&p);
    s->Release();
    EXPECT_FALSE(IsFreed(p));
    // No sample is out, so there is no later Release to wait for and the memory goes within this
    // call.
    al.a->Decommit();
    EXPECT_TRUE(IsFreed(p));
}

TEST(MemAllocator, ASampleOutKeepsItsAllocatorAlive)
{
    const LONG before = dsb::ModuleObjectCount();
    IMemAllocator *a = nullptr;
    ASSERT_EQ(dsb::CMemAllocator::Create(&a), S_OK);
    ALLOCATOR_PROPERTIES want = {1, 256, 1, 0}, got = {};
    a->SetProperties(&want, &got);
    a->Commit();
    IMediaSample *s = nullptr;
    ASSERT_EQ(a->GetBuffer(&s, nullptr, nullptr, 0), S_OK);
    a->Decommit();
    a->Release();
    // The test has given up its reference, so the sample alone keeps the allocator alive. One more
    // than before also shows that the sample is not counted as an object of its own.
    EXPECT_EQ(dsb::ModuleObjectCount(), before + 1);
    BYTE *p = nullptr;
    s->GetPointer(&p);
    // The last of the 256 bytes, to show that the full buffer outlives both the decommit and the
    // caller's reference.
    p[255] = 7;
    // Destroys the allocator as well as returning the sample, so s must not be used after this.
    s->Release();
    EXPECT_EQ(dsb::ModuleObjectCount(), before);
}

TEST(MemAllocator, ReleaseBufferTakesOnlyItsOwnSamplesOnce)
{
    Allocator al(1), other(1);
    ASSERT_EQ(al.a->Commit(), S_OK);
    ASSERT_EQ(other.a->Commit(), S_OK);
    IMediaSample *s = al.Get();
    EXPECT_EQ(al.a->ReleaseBuffer(nullptr), E_POINTER);
    // A sample goes back only to the allocator that made it. Taking it here would mix two free
    // lists.
    EXPECT_EQ(other.a->ReleaseBuffer(s), E_INVALIDARG);
    EXPECT_EQ(al.a->ReleaseBuffer(s), E_INVALIDARG);  // still referenced
    s->Release();
    // Accepting it a second time would put one sample on the free list twice and later hand it to
    // two callers. The next Get shows it is still available once.
    EXPECT_EQ(al.a->ReleaseBuffer(s), E_INVALIDARG);  // already free
    EXPECT_EQ(al.Get(AM_GBF_NOWAIT), s);
    s->Release();
}

TEST(MediaSample, KeepsTimesFlagsLengthAndTypeUntilItComesBack)
{
    Allocator al(1, 100);
    ASSERT_EQ(al.a->Commit(), S_OK);
    IMediaSample *s = al.Get();
    REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    REFERENCE_TIME t0 = 1000, t1 = 2000;
    s->SetTime(&t0, nullptr);
    // A start without a stop is reported as one unit long, so 1000 gives a stop of 1001. The code
    // is a success, and callers must check it if they need a real stop time.
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(start, 1000);
    EXPECT_EQ(stop, 1001);
    s->SetTime(&t0, &t1);
    EXPECT_EQ(s->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(stop, 2000);

    LONGLONG m0 = 5, m1 = 6, a = 0, b = 0;
    EXPECT_EQ(s->GetMediaTime(&a, &b), VFW_E_MEDIA_TIME_NOT_SET);
    // Unlike SetTime, the media time needs both ends or neither: a start alone is refused.
    EXPECT_EQ(s->SetMediaTime(&m0, nullptr), E_POINTER);
    s->SetMediaTime(&m0, &m1);
    EXPECT_EQ(s->GetMediaTime(&a, &b), S_OK);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 6);

    // Pairs each getter with its setter as member pointers, so one loop covers the three flags.
    // The calling convention is part of the pointer type and has to match the interface.
    struct Flag {
        const char *name;
        HRESULT (STDMETHODCALLTYPE IMediaSample::*is)();
        HRESULT (STDMETHODCALLTYPE IMediaSample::*set)(BOOL);
    };
    const Flag flags[] = {{"sync point", &IMediaSample::IsSyncPoint, &IMediaSample::SetSyncPoint},
                          {"preroll", &IMediaSample::IsPreroll, &IMediaSample::SetPreroll},
                          {"discontinuity", &IMediaSample::IsDiscontinuity, &IMediaSample::SetDiscontinuity}};
    for (const Flag &f : flags) {
        SCOPED_TRACE(f.name);
        // Flags set in earlier passes stay set, so this also shows that setting one does not turn
        // on the next.
        EXPECT_EQ((s->*f.is)(), S_FALSE);
        (s->*f.set)(TRUE);
        EXPECT_EQ((s->*f.is)(), S_OK);
    }
    // The others were left alone by each.
    EXPECT_EQ(s->IsSyncPoint(), S_OK);
    s->SetPreroll(FALSE);
    EXPECT_EQ(s->IsPreroll(), S_FALSE);
    EXPECT_EQ(s->IsDiscontinuity(), S_OK);

    EXPECT_EQ(s->GetActualDataLength(), 100);
    // Valid lengths run from 0 to the buffer size of 100. A negative length gets the same error as
    // one that is too long.
    EXPECT_EQ(s->SetActualDataLength(101), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s->SetActualDataLength(-1), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(s->SetActualDataLength(40), S_OK);
    EXPECT_EQ(s->GetActualDataLength(), 40);

    AM_MEDIA_TYPE *type = reinterpret_cast<AM_MEDIA_TYPE *>(1);
    // S_FALSE with a null pointer means no type is attached to the sample, so there is nothing to
    // free.
    EXPECT_EQ(s->GetMediaType(&type), S_FALSE);
    EXPECT_EQ(type, nullptr);
    AM_MEDIA_TYPE mt = {};
    mt.majortype = MEDIATYPE_Video;
    mt.subtype = MEDIASUBTYPE_MJPG;
    ASSERT_EQ(s->SetMediaType(&mt), S_OK);
    // Returns a copy that the caller owns and must free with DeleteMediaType.
    ASSERT_EQ(s->GetMediaType(&type), S_OK);
    EXPECT_EQ(type->subtype, MEDIASUBTYPE_MJPG);
    dsb::DeleteMediaType(type);

    // Back to the allocator and out again: a fresh sample.
    s->Release();
    IMediaSample *again = al.Get();
    // The allocator has one sample, so this is the same object and the checks below test its
    // reset, not a new construction.
    ASSERT_EQ(again, s);
    EXPECT_EQ(again->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(again->GetMediaTime(&a, &b), VFW_E_MEDIA_TIME_NOT_SET);
    EXPECT_EQ(again->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(again->IsDiscontinuity(), S_FALSE);
    // The length returns to the full buffer size, not to the 40 set before.
    EXPECT_EQ(again->GetActualDataLength(), 100);
    EXPECT_EQ(again->GetMediaType(&type), S_FALSE);
    again->Release();
}

TEST(MediaSample, SecondInterfaceReadsAndSetsTheSameState)
{
    Allocator al(1, 100);
    ASSERT_EQ(al.a->Commit(), S_OK);
    IMediaSample *s = al.Get();
    IMediaSample2 *s2 = nullptr;
    // Adds a reference to the same sample, so both pointers must be released before it goes back
    // to the allocator.
    ASSERT_EQ(s->QueryInterface(IID_IMediaSample2, reinterpret_cast<void **>(&s2)), S_OK);
    REFERENCE_TIME t0 = 10, t1 = 20;
    s->SetTime(&t0, &t1);
    s->SetSyncPoint(TRUE);
    s->SetActualDataLength(30);

    AM_SAMPLE2_PROPERTIES p = {};
    ASSERT_EQ(s2->GetProperties(sizeof p, reinterpret_cast<BYTE *>(&p)), S_OK);
    EXPECT_EQ(p.cbData, sizeof p);
    // The splice-point flag is the sync point set above, and the two time flags come from passing
    // both a start and a stop to SetTime.
    EXPECT_EQ(p.dwSampleFlags, static_cast<DWORD>(AM_SAMPLE_SPLICEPOINT | AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID));
    EXPECT_EQ(p.lActual, 30);
    EXPECT_EQ(p.tStart, 10);
    EXPECT_EQ(p.tStop, 20);
    EXPECT_EQ(p.cbBuffer, 100);
    BYTE *buffer = nullptr;
    s->GetPointer(&buffer);
    EXPECT_EQ(p.pbBuffer, buffer);

    // The flags replace the old set as a whole. Leaving out the splice-point and stop flags clears
    // both, so the 20 still in p.tStop is ignored.
    p.dwSampleFlags = AM_SAMPLE_DATADISCONTINUITY | AM_SAMPLE_TIMEVALID;
    p.lActual = 50;
    p.tStart = 70;
    ASSERT_EQ(s2->SetProperties(sizeof p, reinterpret_cast<BYTE *>(&p)), S_OK);
    REFERENCE_TIME start = 0, stop = 0;
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(start, 70);
    EXPECT_EQ(s->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(s->IsDiscontinuity(), S_OK);
    EXPECT_EQ(s->GetActualDataLength(), 50);

    // Refused: a length beyond the buffer, another buffer, a size inside a field.
    AM_SAMPLE2_PROPERTIES bad = p;
    bad.lActual = 101;
    EXPECT_EQ(s2->SetProperties(sizeof bad, reinterpret_cast<BYTE *>(&bad)), VFW_E_BUFFER_OVERFLOW);
    bad = p;
    bad.pbBuffer = buffer + 1;
    EXPECT_EQ(s2->SetProperties(sizeof bad, reinterpret_cast<BYTE *>(&bad)), E_INVALIDARG);
    bad = p;
    // Ten bytes end in the middle of dwSampleFlags, which takes up bytes 8 to 11.
    bad.cbData = 10;
    EXPECT_EQ(s2->SetProperties(10, reinterpret_cast<BYTE *>(&bad)), E_INVALIDARG);
    // Still the 50 from the accepted call, so none of the refused calls changed the length.
    EXPECT_EQ(s->GetActualDataLength(), 50);
    // A prefix of the structure sets only the fields it covers.
    AM_SAMPLE2_PROPERTIES head = {};
    // The size stops just before tStart, so the flags and length are covered while the times and
    // buffer pointer are not. The flags are zero, which clears the times although no time field
    // was passed.
    head.cbData = offsetof(AM_SAMPLE2_PROPERTIES, tStart);
    head.lActual = 5;
    ASSERT_EQ(s2->SetProperties(head.cbData, reinterpret_cast<BYTE *>(&head)), S_OK);
    EXPECT_EQ(s->GetActualDataLength(), 5);
    EXPECT_EQ(s->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);  // its flags were given as none
    s2->Release();
    s->Release();
}

}  // namespace
