// The encoder wrappers' tests' common fixture: a fresh simulator log, a
// 640x480 capture on the simulated driver, the driver's log entries of the
// encoder under test, and the table run of open steps failed one by one.
#ifndef VENC_TEST_ENCODER_FIXTURE_H
#define VENC_TEST_ENCODER_FIXTURE_H

#include "sim_log_reader.h"

#include "v4l1_driver.h"
#include "venc.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

class EncoderFixture : public ::testing::Test {
public:
    static constexpr int kWidth = 640, kHeight = 480;

protected:
    explicit EncoderFixture(const char *device) : device_(device) {}

    void TearDown() override
    {
        unsetenv("VENCSIM_FAIL");
        unsetenv("VENCSIM_PATTERN");
        unsetenv("VENCSIM_BLOCK_RECT");
        unsetenv("VENCSIM_SOURCE");
        v4l1_close(capture_);
    }
    // (Re)opens the capture, of grab type 1 (tiled) or 0; false when it fails.
    bool openCapture(int grabType = 0)
    {
        if (capture_)
            v4l1_close(capture_);
        const V4L1Params cap = {kWidth, kHeight, VIDEO_PALETTE_YUV420P, grabType, 1, 2};
        capture_ = v4l1_open_channel(0, &cap);
        return capture_ != nullptr;
    }
    CaptureFrame grab()
    {
        CaptureFrame f;
        EXPECT_EQ(v4l1_grab_frame(capture_, &f), 0);
        return f;
    }
    // The encoder's log entries only.
    std::vector<SimEntry> encoderLog() const
    {
        std::vector<SimEntry> out;
        for (const SimEntry &e : readSimLog(log_))
            if (e.at("dev") == device_)
                out.push_back(e);
        return out;
    }
    std::vector<std::string> encoderCalls() const { return simCalls(encoderLog()); }

    // One open step failed by an injected rule: the message printed and the
    // driver calls made (the descriptor closed again after the open).
    struct OpenFailure {
        const char *rule;
        const char *message;
        std::vector<std::string> calls;
    };
    // Each case's open returns null with its message and calls.
    template <typename Open>
    void expectOpenFailures(const std::vector<OpenFailure> &cases, Open open)
    {
        for (const OpenFailure &c : cases) {
            SCOPED_TRACE(c.rule);
            unlink(log_.c_str());
            setenv("VENCSIM_FAIL", c.rule, 1);
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(open(), nullptr);
            EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
            EXPECT_EQ(encoderCalls(), c.calls);
        }
    }

    const std::string device_;
    std::string log_;
    V4L1Device *capture_ = nullptr;
    std::vector<uint8_t> out_;
};

#endif
