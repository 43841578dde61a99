// The clock never runs backwards, fires advise requests on time, and a time delta
// wakes pending requests.
#include "refclock.h"

#include <gtest/gtest.h>
#include <vfwmsgs.h>

namespace {

// A clock with a hand-driven raw time.
class ManualClock final : public dsb::CBaseReferenceClock {
public:
    explicit ManualClock(HRESULT *hr) : dsb::CBaseReferenceClock(nullptr, hr) {}
    // In units of 100 ns, so the start is 100 seconds. Volatile because the test changes it while
    // the clock reads it from another thread.
    volatile LONGLONG now = 1000000000;
    REFERENCE_TIME GetPrivateTime() override { return now; }
};

struct Clock {
    // Has to stay ahead of c: members are initialized in order, and a later hr would overwrite the
    // result the constructor stored.
    HRESULT hr = S_OK;
    ManualClock *c = new ManualClock(&hr);
    // The count starts at 0, so this takes the first reference and the destructor's release
    // deletes the clock.
    Clock() { c->NonDelegatingAddRef(); }
    ~Clock() { c->NonDelegatingRelease(); }
};

TEST(ReferenceClock, NeverRunsBackwards)
{
    Clock k;
    REFERENCE_TIME t = 0;
    EXPECT_EQ(k.c->GetTime(&t), S_OK);
    EXPECT_EQ(t, 1000000000);
    k.c->now = 999000000;  // raw source steps back
    EXPECT_EQ(k.c->GetTime(&t), S_FALSE);
    EXPECT_EQ(t, 1000000000);
    k.c->now = 1000000001;
    EXPECT_EQ(k.c->GetTime(&t), S_OK);
    EXPECT_EQ(t, 1000000001);
    EXPECT_EQ(k.c->GetTime(nullptr), E_POINTER);
}

TEST(ReferenceClock, AdviseFiresWhenDueAndRejectsBadRequests)
{
    Clock k;
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DWORD_PTR cookie = 0;
    // The first two sum to 0 and -3. The third sums to 99, so its negative offset alone must be
    // refused. The last has no event.
    struct Bad {
        REFERENCE_TIME base, offset;
        HANDLE h;
    } bad[] = {{0, 0, ev}, {-5, 2, ev}, {100, -1, ev}, {100, 0, nullptr}};
    for (const Bad &b : bad)
        EXPECT_EQ(k.c->AdviseTime(b.base, b.offset, reinterpret_cast<HEVENT>(b.h), &cookie), E_INVALIDARG);

    ASSERT_EQ(k.c->AdviseTime(1000000000, 5000000, reinterpret_cast<HEVENT>(ev), &cookie), S_OK);
    // Raw time stands still during this wait, so real time passing must not fire the request, due
    // at 1,005,000,000.
    EXPECT_EQ(WaitForSingleObject(ev, 100), static_cast<DWORD>(WAIT_TIMEOUT)) << "fired before its time";
    k.c->now = 1000000000 + 5000000;
    EXPECT_EQ(WaitForSingleObject(ev, 2000), WAIT_OBJECT_0);
    EXPECT_EQ(k.c->Unadvise(cookie), S_FALSE) << "one-shot requests end when fired";
    CloseHandle(ev);
}

TEST(ReferenceClock, TimeDeltaMovesTimeAndWakesPendingRequests)
{
    Clock k;
    HANDLE ev = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DWORD_PTR cookie = 0;
    ASSERT_EQ(k.c->AdviseTime(1000000000, 10000000, reinterpret_cast<HEVENT>(ev), &cookie), S_OK);
    // Raw time never moves in this test; the delta of one second alone carries the clock to the
    // due time of 1,010,000,000.
    EXPECT_EQ(k.c->SetTimeDelta(10000000), S_OK);
    EXPECT_EQ(WaitForSingleObject(ev, 2000), WAIT_OBJECT_0);
    REFERENCE_TIME t = 0;
    k.c->GetTime(&t);
    EXPECT_EQ(t, 1010000000);
    CloseHandle(ev);
}

TEST(ReferenceClock, PeriodicAdviseRepeatsUntilUnadvised)
{
    Clock k;
    HANDLE sem = CreateSemaphoreW(nullptr, 0, 100, nullptr);
    DWORD_PTR cookie = 0;
    EXPECT_EQ(k.c->AdvisePeriodic(1000000000, 0, reinterpret_cast<HSEMAPHORE>(sem), &cookie), E_INVALIDARG);
    ASSERT_EQ(k.c->AdvisePeriodic(1000000000, 100000, reinterpret_cast<HSEMAPHORE>(sem), &cookie), S_OK);
    // The period is 10 ms, and the steps set the clock to 1,000,100,000, then 1,000,200,000 and
    // 1,000,300,000.
    for (int i = 1; i <= 3; ++i) {
        k.c->now = 1000000000 + i * 100000;
        EXPECT_EQ(WaitForSingleObject(sem, 2000), WAIT_OBJECT_0) << i;
    }
    // S_OK, unlike the fired one-shot request, because a periodic one stays registered until
    // removed.
    EXPECT_EQ(k.c->Unadvise(cookie), S_OK);
    // Ten periods further on, so a request still alive would release the semaphore.
    k.c->now += 1000000;
    EXPECT_EQ(WaitForSingleObject(sem, 200), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(sem);
}

}  // namespace
