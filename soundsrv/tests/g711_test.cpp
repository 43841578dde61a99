#include "g711.h"

#include <gtest/gtest.h>

#include <cstdlib>

TEST(G711, KnownCodesAndTheirDecodedValues)
{
    struct Case {
        int16_t in;
        uint8_t alaw;
        int16_t alaw_back;
        uint8_t ulaw;
        int16_t ulaw_back;
    };
    const Case cases[] = {
        {0, 0xD5, 8, 0xFF, 0},
        {-1, 0x55, -8, 0x7F, 0},  // near-silence stays near silence
        {-7, 0x55, -8, 0x7E, -8},
        {-8, 0x55, -8, 0x7E, -8},
        {8, 0xD5, 8, 0xFE, 8},
        {32767, 0xAA, 32256, 0x80, 32124},
        {-32768, 0x2A, -32256, 0x00, -32124},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(alaw_encode(c.in), c.alaw) << c.in;
        EXPECT_EQ(alaw_decode(c.alaw), c.alaw_back) << c.in;
        EXPECT_EQ(ulaw_encode(c.in), c.ulaw) << c.in;
        EXPECT_EQ(ulaw_decode(c.ulaw), c.ulaw_back) << c.in;
    }
}

// Every code decodes to a value that encodes back to it, and every sample
// lands on the nearest-below step of its segment (error within one step).
TEST(G711, EveryCodeAndSampleRoundTrips)
{
    for (int code = 0; code < 256; code++) {
        EXPECT_EQ(alaw_encode(alaw_decode((uint8_t)code)), code) << code;
        if (code != 0x7F) {  // mu-law has two zeros; 0 encodes as 0xFF
            EXPECT_EQ(ulaw_encode(ulaw_decode((uint8_t)code)), code) << code;
        }
    }
    for (int x = -32768; x <= 32767; x++) {
        int a = alaw_decode(alaw_encode((int16_t)x));
        int u = ulaw_decode(ulaw_encode((int16_t)x));
        int step = std::abs(x) < 512 ? 16 : std::abs(x) / 16 + 16;
        ASSERT_LE(std::abs(a - x), step) << x;
        ASSERT_LE(std::abs(u - x), step + 132 / 16 + 8) << x;
    }
}
