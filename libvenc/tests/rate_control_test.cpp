// Frame-level rate control, both instances: initialisation modes and
// refusals, the step rules of an update, the QP bounds, the maximum-rate
// mode, the deviation carried across a rate change, states that cannot
// steer, and the closed loop against a model encoder.
#include "venc_rate_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The state's doubles, counters and pointer sit on 4 bytes (the camera's
// packed layout): the checks compare copies, never references to them.
template <typename T>
T copy(T value)
{
    return value;
}

template <typename S>
struct Api;

template <>
struct Api<RateControlState> {
    static constexpr auto init = H264RateControlInit;
    static constexpr auto reinit = H264RateControlReInit;
    static constexpr auto update = H264RateControlUpdate;
    static constexpr int kMaxQP = 51;
    static constexpr const char *kReInitFail = "H264RateControlReInit fail\n";
};

template <>
struct Api<MP4RateControlState> {
    static constexpr auto init = MP4RateControlInit;
    static constexpr auto reinit = MP4RateControlReInit;
    static constexpr auto update = MP4RateControlUpdate;
    static constexpr int kMaxQP = 31;
    static constexpr const char *kReInitFail = "MP4RateControlReInit fail\n";
};

template <typename S>
class RateControl : public ::testing::Test {
protected:
    using A = Api<S>;
    void SetUp() override { memset(&rc, 0, sizeof rc); }
    // As the encoder wrappers open it: windows 8, 100, 100.
    int open(uint32_t target, uint32_t maximum, int initialQP, float fps = 25, int hold = 0)
    {
        return A::init(&rc, target, 8, 100, 100, fps, A::kMaxQP, 1, initialQP, maximum, hold);
    }
    // One encoded frame at the current QP; returns the next QP.
    int frame(int bytes, bool intra = false)
    {
        A::update(&rc, static_cast<int16_t>(rc.currentQP), bytes, intra);
        return rc.currentQP;
    }
    S rc;
};

using States = ::testing::Types<RateControlState, MP4RateControlState>;
TYPED_TEST_SUITE(RateControl, States);

TYPED_TEST(RateControl, InitChoosesTheModeOrRefuses)
{
    struct Case {
        uint32_t target, maximum;
        int result, mode;
        const char *message;
        double gap;  // mode 1 only
    };
    const Case cases[] = {
        {0, 0, -1, -1, "RC setting error: target_rate_max = 0 and target_rate = 0\n", 0},
        {1000000, 500000, -1, -1,
         "RC setting error: target_rate_max (500000) must be higher than or equal to target_rate (1000000)\n", 0},
        {0, 2000000, 0, 2, "", 0},
        {1000000, 0, 0, 0, "", 0},
        {1000000, 1000000, 0, 1, "", 0},
        {1000000, 1500000, 0, 1, "", 2500},  // maximum within twice the target: the difference
        {1000000, 3000000, 0, 1, "", 5000},  // beyond twice the target: the target's size
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.target) + "/" + std::to_string(c.maximum));
        ASSERT_EQ(this->open(512000, 0, 30), 0);
        this->frame(9000);
        TypeParam before;
        memcpy(&before, &this->rc, sizeof before);
        ::testing::internal::CaptureStdout();
        EXPECT_EQ(this->open(c.target, c.maximum, 20, 25, 7), c.result);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.message);
        EXPECT_EQ(this->rc.mode, c.mode);
        if (c.result < 0) {
            before.mode = -1;  // a refusal changes nothing else
            EXPECT_EQ(memcmp(&before, &this->rc, sizeof before), 0);
            continue;
        }
        EXPECT_EQ(this->rc.currentQP, 20);
        EXPECT_EQ(copy(this->rc.target.frames), 0u);
        EXPECT_DOUBLE_EQ(this->rc.target.expected, c.target / 8.0 / 25);
        EXPECT_DOUBLE_EQ(this->rc.maximum.average, c.maximum / 8.0 / 25);
        EXPECT_DOUBLE_EQ(this->rc.average2QP, 0.1);
        if (c.mode == 1) {
            EXPECT_DOUBLE_EQ(this->rc.gap, c.gap);
            EXPECT_DOUBLE_EQ(this->rc.threshold, c.gap / 2);
            EXPECT_EQ(this->rc.holdFlag, 1);
            EXPECT_EQ(this->rc.holdLength, 7);
        }
    }
    // 1 Mbit/s at 25 fps: 5000 bytes a frame.
    ASSERT_EQ(this->open(1000000, 0, 26), 0);
    EXPECT_DOUBLE_EQ(this->rc.target.expected, 5000);
}

TYPED_TEST(RateControl, OneStepPerFrameAndNoneOnBudget)
{
    ASSERT_EQ(this->open(1000000, 0, 20), 0);
    EXPECT_EQ(this->frame(5000), 20);  // exactly the expected size
    for (int i = 1; i <= 8; i++)
        ASSERT_EQ(this->frame(60000), 20 + i) << "overshoot " << i;
    // Under budget from the start (after the overshoot the bucket would
    // rightly hold the QP up).
    ASSERT_EQ(this->open(1000000, 0, 28), 0);
    for (int i = 1; i <= 8; i++)
        ASSERT_EQ(this->frame(50), 28 - i) << "undershoot " << i;
}

TYPED_TEST(RateControl, BucketsStopAtTheQPBounds)
{
    struct Case {
        int qp;
        int bytes;
    };
    const int maxQP = TestFixture::A::kMaxQP;
    const Case cases[] = {{maxQP, 60000}, {1, 50}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.qp);
        ASSERT_EQ(this->open(1000000, 0, c.qp), 0);
        EXPECT_EQ(this->frame(c.bytes), c.qp);
        EXPECT_EQ(copy(this->rc.target.frames), 0u);
        EXPECT_EQ(copy(this->rc.target.bytes), 0.0);
    }
}

// 2/t at the floor is the largest QP: past the carry table, and clamped.
TYPED_TEST(RateControl, LargestQPIsNotCarriedAndIsClamped)
{
    const int maxQP = TestFixture::A::kMaxQP;
    ASSERT_EQ(this->open(1000000, 0, maxQP), 0);
    TestFixture::A::update(&this->rc, static_cast<int16_t>(maxQP - 1), 1000000, 0);
    EXPECT_EQ(this->rc.currentQP, maxQP);
    for (size_t i = 0; i < sizeof this->rc.carry / sizeof this->rc.carry[0]; i++)
        EXPECT_EQ(copy(this->rc.carry[i]), 0.0) << i;
    EXPECT_DOUBLE_EQ(this->rc.average2QP, 0.1);  // the field after the table: intact, at its floor
}

TYPED_TEST(RateControl, MaximumOnlyModeWalksBackToTheInitialQP)
{
    ASSERT_EQ(this->open(0, 2000000, 20), 0);  // 10000 bytes a frame
    for (int i = 1; i <= 5; i++)
        ASSERT_EQ(this->frame(80000), 20 + i);
    const uint64_t frames = this->rc.maximum.frames;
    const double average = this->rc.maximum.average;
    const int walk[] = {24, 23, 22, 21, 20, 20, 20};
    for (int qp : walk)
        ASSERT_EQ(this->frame(3000), qp);
    EXPECT_EQ(copy(this->rc.maximum.frames), frames);  // within budget: no accounting
    EXPECT_EQ(copy(this->rc.maximum.average), average);
    EXPECT_EQ(copy(this->rc.lastBucket), nullptr);
}

TYPED_TEST(RateControl, ReInitCarriesTheDeviationAndTheQP)
{
    ASSERT_EQ(this->open(1000000, 0, 26), 0);
    const int qp = this->frame(15000);  // 10000 bytes over the 5000 budget
    ASSERT_EQ(TestFixture::A::reinit(&this->rc, 2000000, 25, TestFixture::A::kMaxQP, 1, 0, 0), 0);
    EXPECT_EQ(copy(this->rc.target.bytes), 10000.0);
    EXPECT_EQ(copy(this->rc.target.frames), 0u);
    EXPECT_DOUBLE_EQ(this->rc.target.expected, 10000);
    EXPECT_EQ(this->rc.currentQP, qp);
    EXPECT_EQ(this->rc.initialQP, qp);

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(TestFixture::A::reinit(&this->rc, 0, 25, TestFixture::A::kMaxQP, 1, 0, 0), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              std::string("RC setting error: target_rate_max = 0 and target_rate = 0\n") + TestFixture::A::kReInitFail);
    EXPECT_EQ(this->rc.mode, -1);
    EXPECT_EQ(this->rc.currentQP, qp);
}

// Before any initialisation, or at 0 frames per second, there is no frame
// budget to steer by: the QP stays and nothing becomes NaN.
TYPED_TEST(RateControl, StateWithoutABudgetKeepsTheQP)
{
    this->rc.currentQP = 26;
    this->rc.mode = -1;
    EXPECT_EQ(this->frame(5000), 26);
    ASSERT_EQ(this->open(1000000, 0, 24, 0.0f), 0);
    for (int bytes : {100, 5000, 90000})
        EXPECT_EQ(this->frame(bytes), 24);
    ASSERT_EQ(TestFixture::A::reinit(&this->rc, 1000000, 25, TestFixture::A::kMaxQP, 1, 0, 0), 0);
    EXPECT_EQ(copy(this->rc.target.bytes), 0.0);
    EXPECT_EQ(this->frame(90000), 25);
}

TYPED_TEST(RateControl, TwoRateModeStartsInAHoldOnTheTargetBucket)
{
    ASSERT_EQ(this->open(1000000, 3000000, 26, 25, 5), 0);
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(this->rc.holdFlag, 1) << i;
        this->frame(20000);
        EXPECT_EQ(copy(this->rc.lastBucket), &this->rc.target);
    }
    EXPECT_EQ(this->rc.holdFlag, 0);
    EXPECT_EQ(copy(this->rc.target.frames), 5u);
    EXPECT_EQ(copy(this->rc.maximum.frames), 0u);
}

// A model encoder whose frames halve every 6 QP steps, with an intra frame
// every 30 (three times the size): the stream settles on the target rate
// and the QP never moves by more than one step.
TYPED_TEST(RateControl, ClosedLoopHoldsTheTargetRate)
{
    const int fps = 25;
    for (uint32_t target : {512000u, 2000000u}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(this->open(target, 0, 26, fps), 0);
        const double scale = target / 8.0 / fps * std::pow(2.0, 4.0 / 6);  // budget met near QP 22..30
        double bytes = 0;
        const int frames = 1500, counted = 500;
        for (int i = 0; i < frames; i++) {
            const int qp = this->rc.currentQP;
            const bool intra = i % 30 == 0;
            const int size = static_cast<int>(scale * std::pow(2.0, (26.0 - qp) / 6) * (intra ? 3 : 1));
            this->frame(size, intra);
            ASSERT_LE(std::abs(this->rc.currentQP - qp), 1) << "frame " << i;
            if (i >= frames - counted)
                bytes += size;
        }
        const double rate = bytes * 8 * fps / counted;
        EXPECT_NEAR(rate / target, 1.0, 0.10) << rate;
    }
}

}  // namespace
