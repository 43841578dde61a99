// The timeout loop: due-time order, normalisation of the delay, handlers that
// register more, stopping and destroying.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "eloop.h"

namespace {

std::string order;

void mark(void *eloop_data, void *user_data)
{
    order += static_cast<const char *>(eloop_data);
    if (user_data)
        order += static_cast<const char *>(user_data);
}

double seconds_since(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

class Eloop : public testing::Test {
protected:
    void SetUp() override { order.clear(); }
    void TearDown() override { eloop_destroy(); }
};

TEST_F(Eloop, RunsInDueOrderAndEqualTimesInRegistrationOrder)
{
    ASSERT_EQ(eloop_register_timeout(0, 30000, mark, (void *)"c", nullptr), 0);
    ASSERT_EQ(eloop_register_timeout(0, 0, mark, (void *)"a", (void *)"1"), 0);
    ASSERT_EQ(eloop_register_timeout(0, 10000, mark, (void *)"b", nullptr), 0);
    ASSERT_EQ(eloop_register_timeout(0, 30000, mark, (void *)"d", nullptr), 0);
    eloop_run();
    EXPECT_EQ(order, "a1bcd");
}

TEST_F(Eloop, DelaysAreNormalisedWhateverTheMicrosecondCount)
{
    // Each row is due at the same time as a plainly written delay would be.
    struct {
        const char *name;
        int secs, usecs;
    } rows[] = {
        {"x", 0, 1500000},   // 1.5 s
        {"y", 1, -500000},   // 0.5 s: borrows from the seconds
        {"z", 0, 700000},    // 0.7 s
        {"w", 1, 400000},    // 1.4 s
        {"v", 2, -2000000},  // now
    };
    auto t0 = std::chrono::steady_clock::now();
    for (auto &r : rows)
        ASSERT_EQ(eloop_register_timeout(r.secs, r.usecs, mark, (void *)r.name, nullptr), 0);
    eloop_run();
    EXPECT_EQ(order, "vyzwx");
    EXPECT_GE(seconds_since(t0), 1.5);
}

TEST_F(Eloop, HandlersMayRegisterFurtherTimeouts)
{
    eloop_timeout_handler again = [](void *, void *) {
        order += "1";
        eloop_register_timeout(0, 0, mark, (void *)"2", nullptr);
    };
    eloop_register_timeout(0, 0, again, nullptr, nullptr);
    // Far enough that the first handler has run before it is due, however
    // slow the machine.
    eloop_register_timeout(1, 0, mark, (void *)"3", nullptr);
    eloop_run();
    EXPECT_EQ(order, "123");
}

TEST_F(Eloop, TerminateStopsTheLoopAndDestroyDropsWhatIsPending)
{
    eloop_timeout_handler stop = [](void *, void *) {
        order += "s";
        eloop_terminate();
    };
    eloop_register_timeout(0, 0, stop, nullptr, nullptr);
    eloop_register_timeout(0, 1000, mark, (void *)"late", nullptr);
    eloop_run();
    EXPECT_EQ(order, "s");

    eloop_destroy();  // frees "late" without calling it, and clears the stop
    auto t0 = std::chrono::steady_clock::now();
    eloop_run();
    EXPECT_EQ(order, "s");
    // Nothing is left to wait for: a run that waited would never return, so
    // the bound is only how long the test waits (a loaded machine's pauses).
    EXPECT_LT(seconds_since(t0), 30.0) << "run on an empty list did not return";

    eloop_register_timeout(0, 0, mark, (void *)"again", nullptr);
    eloop_run();
    EXPECT_EQ(order, "sagain");
}

}  // namespace
