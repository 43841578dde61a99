#include "reference_clock.h"

#include <gtest/gtest.h>

#include <thread>

using namespace oska;

namespace {

// A scripted monotonic clock in microseconds.
volatile int64_t g_nowUs = 0;
int64_t ScriptedNow() { return g_nowUs; }

PresentationTime Pts(double seconds)
{
    auto us = static_cast<int64_t>(seconds * 1000000 + 0.5);
    return {static_cast<int32_t>(us / 1000000), static_cast<int32_t>(us % 1000000)};
}

// Lead of a frame at `pts` seconds over the clock, in seconds.
double Lead(COskaReferenceClock &clock, double pts)
{
    REFERENCE_TIME now = 0;
    clock.GetTime(&now);
    return pts - now / 1e7;
}

}  // namespace

TEST(ReferenceClock, RunsOnTheProcessClockHalfASecondBehind)
{
    g_nowUs = 50000000;
    HRESULT hr = S_OK;
    COskaReferenceClock clock(nullptr, &hr, &ScriptedNow);
    ASSERT_EQ(hr, S_OK);
    REFERENCE_TIME a = 0, b = 0;
    clock.GetTime(&a);
    EXPECT_EQ(a, 500000000 - 5000000);
    g_nowUs += 1000000;
    clock.GetTime(&b);
    EXPECT_EQ(b - a, 10000000);
}

TEST(ReferenceClock, BandsMoveTheClockAtTenSecondBoundaries)
{
    struct Case {
        bool lowDelay;
        double lead;  // frame time - clock time at the boundary frame
        double leadAfter;
    };
    const Case cases[] = {
        {false, 0.1, 0.12}, {false, 0.45, 0.45}, {false, 0.8, 0.78}, {false, 2.0, 0.6},
        {false, -1.0, 0.3}, {true, 0.25, 0.23},  {true, 0.5, 0.2},
    };
    const double pts = 1010.05;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "low delay " << c.lowDelay << " lead " << c.lead);
        HRESULT hr = S_OK;
        COskaReferenceClock clock(nullptr, &hr, &ScriptedNow);
        clock.Adjust(Pts(1009.0), c.lowDelay);  // arms
        g_nowUs = static_cast<int64_t>((pts - c.lead + 0.5) * 1e6 + 0.5);
        clock.Adjust(Pts(pts), c.lowDelay);
        clock.Adjust(Pts(pts + 0.5), c.lowDelay);  // same second: no second change
        // Read later, past the clock's guard against running backwards.
        g_nowUs += 2000000;
        EXPECT_NEAR(Lead(clock, pts + 2.0), c.leadAfter, 1e-6);
    }
}

TEST(ReferenceClock, AdjustingWhileGraphThreadsReadLosesNoStep)
{
    HRESULT hr = S_OK;
    COskaReferenceClock clock(nullptr, &hr, &ScriptedNow);
    auto clockAt = [](int sec) { return static_cast<int64_t>(sec) * 1000000 - 800000 + 500000; };
    g_nowUs = clockAt(2000);
    volatile bool done = false;
    std::thread reader([&] {
        while (!done) {
            REFERENCE_TIME t = 0;
            clock.GetTime(&t);
        }
    });
    // Frames lead the clock by 0.8 s: each boundary steps it forward 20 ms until the
    // lead reaches the band's 0.6 s, after ten steps.
    for (int sec = 2001; sec <= 2200; ++sec) {
        g_nowUs = clockAt(sec);
        clock.Adjust({sec, 0}, false);
    }
    done = true;
    reader.join();
    REFERENCE_TIME end = 0;
    clock.GetTime(&end);
    EXPECT_EQ(end, (static_cast<REFERENCE_TIME>(2200) * 10000000 - 8000000) + 10 * 200000);
}
