/*
 * Turns a frame rate into frame durations in milliseconds, by arithmetic on a frame count or by
 * reading a counter. A caller gets a generator from the factory, calls Init to start a run and
 * then Next once for each frame. Both kinds subtract a running total, so what one frame loses to
 * rounding a later one makes up.
 */
#include "time_generator.h"

#include <windows.h>

#include <new>

namespace oska {

int COskaTimeGenerator::Init()
{
    count_ = 0;
    lastMs_ = 0;
    return 0;
}

int64_t COskaFixedFPSGenerator::Next()
{
    ++count_;
    // The product is formed in 64 bits, because 32 would overflow on a long run.
    int64_t now = static_cast<int64_t>(static_cast<uint64_t>(count_) * 1000u / fps_);
    int64_t duration = now - lastMs_;
    lastMs_ = now;
    return duration;
}

namespace {
int64_t QueryCounter(void *)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}
}  // namespace

PerformanceCounter SystemPerformanceCounter()
{
    LARGE_INTEGER frequency;
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0)
        frequency.QuadPart = 1000;
    return {QueryCounter, frequency.QuadPart, nullptr};
}

COskaRealtimeGenerator::COskaRealtimeGenerator(unsigned fps, PerformanceCounter counter)
    : fps_(fps ? fps : 1), counter_(counter), nominalMs_(1000 / static_cast<int64_t>(fps ? fps : 1))
{
    if (counter_.frequency <= 0)
        counter_.frequency = 1;
}

int COskaRealtimeGenerator::Init()
{
    totalMs_ = 0;
    return COskaTimeGenerator::Init();
}

int64_t COskaRealtimeGenerator::Next()
{
    int64_t now = counter_.now(counter_.context);
    int64_t duration;
    if (count_++ == 0) {
        start_ = now;
        duration = nominalMs_;
    } else {
        const int64_t f = counter_.frequency;
        // At 30 fps the first call gives 33; a second call 40 ms after it gives 40 - 33 = 7.
        duration = (now - start_ - totalMs_ * f / 1000) * 1000 / f;
    }
    totalMs_ += duration;
    return duration;
}

COskaTimeGenerator *CreateTimeGenerator(int type, unsigned fps)
{
    if (type == kRealtimeGenerator)
        return new (std::nothrow) COskaRealtimeGenerator(fps);
    if (type == kFixedRateGenerator)
        return new (std::nothrow) COskaFixedFPSGenerator(fps);
    return nullptr;
}

}  // namespace oska
