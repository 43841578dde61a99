#include "clock_steering.h"

#include <gtest/gtest.h>

using namespace oska;

TEST(ClockSteering, CorrectionByBand)
{
    struct Case {
        bool lowDelay;
        int64_t lead;
        int64_t delta;  // added to the clock; the new lead is lead - delta
    };
    const Case cases[] = {
        {false, 1000000, -200000},  // 0.1 s: back 20 ms
        {false, 0, -200000},
        {false, 2999999, -200000},
        {false, 3000000, 0},  // band edges belong to the band
        {false, 4500000, 0},
        {false, 6000000, 0},
        {false, 8000000, 200000},       // 0.8 s: forward 20 ms
        {false, 10000000, 0},           // exactly the limit
        {false, 20000000, 14000000},    // 2 s: lead becomes 0.6 s
        {false, -10000000, -13000000},  // -1 s: lead becomes 0.3 s
        {true, 500000, -200000},
        {true, 1000000, 0},
        {true, 2000000, 0},
        {true, 2500000, 200000},  // 0.25 s: forward 20 ms
        {true, 3000000, 0},
        {true, 5000000, 3000000},  // 0.5 s: lead becomes 0.2 s
        {true, -1, -1000001},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClockCorrection(c.lead, c.lowDelay), c.delta) << "low delay " << c.lowDelay << " lead " << c.lead;
}

TEST(ClockSteering, OneAdjustmentPerTenSecondBoundary)
{
    ClockAdjustArming a;
    // Not armed at the start: a stream starting on a boundary waits for the next one.
    EXPECT_FALSE(a.Due(20));
    EXPECT_FALSE(a.Due(19));
    EXPECT_TRUE(a.Due(20));
    EXPECT_FALSE(a.Due(20));
    EXPECT_FALSE(a.Due(21));
    EXPECT_FALSE(a.Due(29));
    EXPECT_TRUE(a.Due(30));
}
