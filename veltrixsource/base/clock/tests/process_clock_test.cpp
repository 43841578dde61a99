// The process clock: mode choice, arithmetic, wraps, and concurrent readers.
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>
#include "NetCommon.h"
#include "process_clock.h"

namespace {

int64_t gFrequency = 0;
bool gHasCounter = true;
int64_t gCounter = 0;
std::atomic<uint32_t> gTick{0};

bool fakeFrequency(int64_t* hz) {
  *hz = gFrequency;
  return gHasCounter;
}
int64_t fakeCounter() { return gCounter; }
uint32_t fakeTick() { return gTick.load(); }
const process_clock::Sources kFake = {fakeFrequency, fakeCounter, fakeTick};

class Clock : public ::testing::Test {
protected:
  void use(int64_t hz, bool hasCounter = true) {
    gFrequency = hz;
    gHasCounter = hasCounter;
    process_clock::useSourcesForTest(&kFake);
  }
  ~Clock() override { process_clock::useSourcesForTest(nullptr); }
  static timeval now() {
    timeval tv = {-1, -1};
    EXPECT_EQ(0, gettimeofday(&tv, nullptr));
    return tv;
  }
};

TEST_F(Clock, OnlyTheTwoClassicCounterRatesUseThePerformanceCounter) {
  struct {
    int64_t hz;
    bool hasCounter;
    bool counterMode;
  } cases[] = {{1193182, true, true},   {3579545, true, true},  {2400000000LL, true, false},
               {10000000, true, false}, {1193181, true, false}, {1193182, false, false}};
  for (auto const& c : cases) {
    use(c.hz, c.hasCounter);
    gCounter = c.hz * 7 + c.hz / 4;   // 7.25 s on the counter
    gTick = 123456;                   // 123.456 s on the tick count
    timeval tv = now();
    if (c.counterMode) {
      EXPECT_EQ(7, tv.tv_sec) << c.hz;
      EXPECT_EQ((long)((c.hz / 4) * 1000000 / c.hz), tv.tv_usec) << c.hz;   // truncated
    } else {
      EXPECT_EQ(123, tv.tv_sec) << c.hz;
      EXPECT_EQ(456000, tv.tv_usec) << c.hz;
    }
  }
}

TEST_F(Clock, ModeIsChosenOnceAndCounterArithmeticIsExact) {
  use(3579545);
  gCounter = 3579545LL * 100000 + 1;   // large values stay in 64 bits
  timeval tv = now();
  EXPECT_EQ(100000, tv.tv_sec);
  EXPECT_EQ(0, tv.tv_usec);
  gCounter = 3579545LL - 1;
  tv = now();
  EXPECT_EQ(0, tv.tv_sec);
  EXPECT_EQ(999999, tv.tv_usec);
  gFrequency = 10000000;   // a later frequency does not change the mode
  gCounter = 3579545LL * 2;
  EXPECT_EQ(2, now().tv_sec);
}

TEST_F(Clock, TickCountKeepsRisingAcrossItsWrap) {
  use(10000000);
  gTick = 0xFFFF0000u;
  timeval before = now();
  gTick = 0x00000100u;
  timeval after = now();
  uint64_t ms = (1ull << 32) + 0x100;
  EXPECT_EQ((long)(ms / 1000), after.tv_sec);
  EXPECT_EQ((long)(ms % 1000) * 1000, after.tv_usec);
  EXPECT_GT(after.tv_sec, before.tv_sec);
  gTick = 0x00000200u;   // no second wrap without a second fall
  EXPECT_EQ((long)(((1ull << 32) + 0x200) / 1000), now().tv_sec);
}

// Many threads read while the tick advances: no reader may ever see a wrap
// that did not happen (a 49.7-day jump).
TEST_F(Clock, ConcurrentReadersNeverCountASpuriousWrap) {
  use(10000000);
  gTick = 1000;
  std::atomic<bool> stop{false};
  std::atomic<long> maxSeen{0};
  std::thread ticker([&] {
    for (int i = 0; i < 200000 && !stop; ++i) gTick.fetch_add(1);
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < 6; ++r) {
    readers.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        long s = now().tv_sec;
        long m = maxSeen.load();
        while (s > m && !maxSeen.compare_exchange_weak(m, s)) {}
      }
    });
  }
  for (auto& t : readers) t.join();
  stop = true;
  ticker.join();
  EXPECT_LT(maxSeen.load(), 1000);   // far below the 4294967 s of one wrap
}

TEST(RealClock, IsMonotonicAndStartsAtBoot) {
  timeval a, b;
  gettimeofday(&a, nullptr);
  gettimeofday(&b, nullptr);
  EXPECT_GE((int64_t)b.tv_sec * 1000000 + b.tv_usec, (int64_t)a.tv_sec * 1000000 + a.tv_usec);
  EXPECT_LT(a.tv_sec, 1000000000L);           // not wall-clock time
  EXPECT_EQ(0, gettimeofday(&a, (void*)1));   // the time-zone argument is ignored
}

}   // namespace
