// Frame durations for a frame protocol: a fixed-rate generator for files and a
// real-time one for live sources.
#pragma once
#include <cstdint>

namespace oska {

class COskaTimeGenerator {
public:
    virtual ~COskaTimeGenerator() = default;
    // Starts a new run: count and last time 0. Answers 0.
    virtual int Init();
    // The duration of the next frame, in milliseconds.
    virtual int64_t Next() = 0;

protected:
    uint32_t count_ = 0;
    int64_t lastMs_ = 0;
};

// count x 1000 / rate minus the previous such value: 33, 33, 34 at 30 fps, no drift.
class COskaFixedFPSGenerator final : public COskaTimeGenerator {
public:
    explicit COskaFixedFPSGenerator(unsigned fps) : fps_(fps ? fps : 1) {}
    int64_t Next() override;
    unsigned Rate() const { return fps_; }

private:
    unsigned fps_;
};

// The performance counter the real-time generator reads; a test steps its own.
struct PerformanceCounter {
    int64_t (*now)(void *context);
    int64_t frequency;  // counts per second
    void *context;
};
PerformanceCounter SystemPerformanceCounter();

// The nominal duration first, then the real time since the previous frame's
// scheduled end.
class COskaRealtimeGenerator final : public COskaTimeGenerator {
public:
    explicit COskaRealtimeGenerator(unsigned fps, PerformanceCounter counter = SystemPerformanceCounter());
    int Init() override;
    int64_t Next() override;
    unsigned Rate() const { return fps_; }

private:
    unsigned fps_;
    PerformanceCounter counter_;
    int64_t start_ = 0;
    int64_t totalMs_ = 0;
    int64_t nominalMs_;
};

enum TimeGeneratorType { kRealtimeGenerator = 0, kFixedRateGenerator = 1 };
// Null for another type or when memory runs out.
COskaTimeGenerator *CreateTimeGenerator(int type, unsigned fps);

}  // namespace oska
