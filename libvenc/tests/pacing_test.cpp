// Frame pacing against a simulated clock: this host's mono_gettimeofday
// reads a counter, and its select() (no descriptors, timeout only) advances
// the counter instead of sleeping, so release times are exact.
#include "venc.h"

#include <dlfcn.h>
#include <sys/select.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

long long clockUs = 100LL * 1000000;  // the simulated monotonic clock
std::vector<long long> sleeps;        // timeouts passed to select

void work(long long us) { clockUs += us; }

long long toUs(const struct timeval &t) { return t.tv_sec * 1000000LL + t.tv_usec; }

}  // namespace

extern "C" int mono_gettimeofday(struct timeval *tv, void *)
{
    tv->tv_sec = clockUs / 1000000;
    tv->tv_usec = clockUs % 1000000;
    return 0;
}

extern "C" int select(int nfds, fd_set *r, fd_set *w, fd_set *e, struct timeval *timeout)
{
    if (nfds == 0 && !r && !w && !e && timeout) {
        sleeps.push_back(toUs(*timeout));
        clockUs += toUs(*timeout);
        return 0;
    }
    using SelectFn = int (*)(int, fd_set *, fd_set *, fd_set *, struct timeval *);
    static SelectFn real = reinterpret_cast<SelectFn>(dlsym(RTLD_NEXT, "select"));
    return real(nfds, r, w, e, timeout);
}

TEST(FramePacing, IntervalFromFrameRate)
{
    struct Case {
        int fps;
        int sec, usec;
    };
    // Rates below 1 have no usable interval; they pace at one a second.
    const Case cases[] = {{30, 0, 33333}, {25, 0, 40000}, {2, 0, 500000}, {1, 1, 0}, {0, 1, 0}, {-4, 1, 0}};
    for (const Case &c : cases) {
        FrameRateControl frc;
        memset(&frc, 0xAB, sizeof frc);
        EXPECT_EQ(FrameRateControlInit(&frc, c.fps), 0);
        EXPECT_EQ(frc.intervalSec, c.sec) << c.fps;
        EXPECT_EQ(frc.intervalUsec, c.usec) << c.fps;
        EXPECT_EQ(frc.next.tv_sec, 0);
        EXPECT_EQ(frc.next.tv_usec, 0);
    }
}

// Releases of a loop whose work per frame takes the listed times.
static std::vector<long long> releases(int fps, const std::vector<long long> &workUs)
{
    FrameRateControl frc;
    FrameRateControlInit(&frc, fps);
    FrameRateControl_start(&frc);
    std::vector<long long> out;
    for (long long w : workUs) {
        work(w);
        FrameRateControl_wait_before_next_frame(&frc);
        out.push_back(clockUs);
    }
    return out;
}

TEST(FramePacing, ReleasesOnAFixedGridWhileTheLoopKeepsUp)
{
    const long long start = clockUs;
    std::vector<long long> got = releases(30, std::vector<long long>(90, 5000));
    for (size_t k = 0; k < got.size(); k++)
        ASSERT_EQ(got[k], start + static_cast<long long>(k + 1) * 33333) << "frame " << k;
}

TEST(FramePacing, LateFrameGoesOutAtOnceAndRestartsTheGrid)
{
    const long long start = clockUs;
    sleeps.clear();
    // Frame 2 takes 50 ms: released late without sleeping; the grid then
    // starts from that moment.
    std::vector<long long> got = releases(30, {1000, 1000, 50000, 1000, 1000});
    const long long late = start + 2 * 33333 + 50000;
    EXPECT_EQ(got[0], start + 33333);
    EXPECT_EQ(got[1], start + 2 * 33333);
    EXPECT_EQ(got[2], late);
    EXPECT_EQ(got[3], late + 33333);
    EXPECT_EQ(got[4], late + 2 * 33333);
    EXPECT_EQ(sleeps.size(), 4u);
}

TEST(FramePacing, FrameExactlyOnTimeDoesNotSleep)
{
    sleeps.clear();
    const long long start = clockUs;
    std::vector<long long> got = releases(1, {1000000, 0});
    EXPECT_EQ(got[0], start + 1000000);
    EXPECT_EQ(got[1], start + 2000000);
    ASSERT_EQ(sleeps.size(), 1u);
    EXPECT_EQ(sleeps[0], 1000000);
}

TEST(FramePacing, MicrosecondCarryAcrossTheSecond)
{
    // Start just below a second boundary, so next-time microseconds wrap.
    clockUs = 200LL * 1000000 + 990000;
    const long long start = clockUs;
    std::vector<long long> got = releases(30, {0, 0, 0});
    EXPECT_EQ(got[0], start + 33333);
    EXPECT_EQ(got[2], start + 3 * 33333);
}
