// The MJPEG and MPEG-4 producer clients against the producer stand-in answering as
// MJPEGProducer and MPEG4Producer (libvenc's wrappers on the simulated encoders): command
// line, ring, commands, and frames rebuilt the way an RTP/JPEG receiver
// rebuilds them (the ring's header values, the standard Huffman tables),
// decoded by ffmpeg against the captured source.
#include "jpeg_header.h"
#include "reader_priority.h"
#include "test_support.h"
#include "sim_log_reader.h"

#include "cam_path.h"
#include "settings/accessors.h"
#include "venc.h"
#include "venc_ring.h"
#include "venc_shm.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const int kWidth = 320, kHeight = 240;

class MjpegClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char *bin = getenv("VENC_STANDIN_BIN");
        ASSERT_NE(bin, nullptr);
        static std::string path = std::string(bin) + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
        setenv("PATH", path.c_str(), 1);
        producerLog_ = camPath("/tmp/producer.log");
        unlink(producerLog_.c_str());
        setenv("VENCSIM_PRODUCER_LOG", producerLog_.c_str(), 1);
        setenv("VENCSIM_LOG", camPath("/tmp/vencsim.log").c_str(), 1);
        setenv("VENCSIM_PRODUCER_MODE", "normal", 1);
        // The pictures are compared with the source: no time stamp in them.
        setenv("VENCSIM_PRODUCER_STAMP", "0", 1);
    }
    void TearDown() override { unsetenv("VENCSIM_SOURCE"); }
    std::vector<std::string> loggedArgv() const
    {
        std::vector<SimEntry> log = readSimLog(producerLog_);
        std::vector<std::string> out;
        if (log.empty() || !log[0].count("argv"))
            return out;
        const std::string &a = log[0].at("argv");  // ["x","y",...]
        for (size_t i = a.find('"'); i != std::string::npos; i = a.find('"', i + 1)) {
            const size_t end = a.find('"', i + 1);
            out.push_back(a.substr(i + 1, end - i - 1));
            i = end;
        }
        return out;
    }
    std::vector<std::string> commands() const
    {
        std::vector<std::string> cmds;
        for (const SimEntry &e : readSimLog(producerLog_))
            if (e.count("cmd"))
                cmds.push_back(e.at("cmd"));
        return cmds;
    }

    std::string producerLog_;
};

// A still picture: gradients and a checkerboard, 4:2:0 planar.
std::string sourcePicture()
{
    std::string yuv(kWidth * kHeight * 3 / 2, 0);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            yuv[y * kWidth + x] = static_cast<char>(((x / 16 + y / 16) % 2 ? 60 : 0) + x * 150 / kWidth + 30);
    for (int i = 0; i < kWidth * kHeight / 4; i++) {
        yuv[kWidth * kHeight + i] = static_cast<char>(96 + i % (kWidth / 2) / 4);
        yuv[kWidth * kHeight * 5 / 4 + i] = static_cast<char>(160 - i / (kWidth / 2) / 2);
    }
    return yuv;
}

double psnr(const std::string &jpeg, const std::string &raw)
{
    testsupport::RunResult r = testsupport::run(
        {"ffmpeg",   "-hide_banner", "-nostats", "-f", "mjpeg", "-i",     jpeg,   "-f", "rawvideo", "-pix_fmt",
         "yuvj420p", "-s",           "320x240",  "-i", raw,     "-lavfi", "psnr", "-f", "null",     "-"});
    const size_t at = r.out.find("average:");
    return at == std::string::npos ? 0 : atof(r.out.c_str() + at + 8);
}

}  // namespace

TEST_F(MjpegClient, CommandLineAndRing)
{
    setenv("VENCSIM_PRODUCER_MODE", "exit-after-ready", 1);
    for (int quality : {0, 80, 150}) {
        SCOPED_TRACE(quality);
        unlink(producerLog_.c_str());
        ProducerHandle *h = mjpegVideo_open(1, kWidth, kHeight, 10, quality);
        ASSERT_NE(h, nullptr);
        const std::string id = std::to_string(h->segment->id);
        EXPECT_EQ(loggedArgv(), (std::vector<std::string>{"MJPEGProducer", "1", id, "-w", "320", "-h", "240", "-f",
                                                          "10", "-q", std::to_string(quality)}));
        EXPECT_EQ(h->segment->size, MJPEG_RING_SIZE);
        const MJPEGFrameRing *ring = static_cast<const MJPEGFrameRing *>(h->header);
        EXPECT_EQ(ring->bufferCount, FRAME_RING_BUFFERS);
        EXPECT_EQ(ring->bufferSize, FRAME_RING_BUFFER_SIZE);
        EXPECT_EQ(mjpegVideo_close(h), 0);
    }
}

TEST_F(MjpegClient, FramesRebuiltFromTheRingDecode)
{
    const std::string raw = camPath("/tmp/mjpeg_source.yuv");
    std::ofstream(raw, std::ios::binary) << sourcePicture();
    setenv("VENCSIM_SOURCE", raw.c_str(), 1);
    ProducerHandle *h = mjpegVideo_open(1, kWidth, kHeight, 25, 70);
    ASSERT_NE(h, nullptr);
    const pid_t pid = h->pid;

    // The RTP/JPEG values, as the server reads them once the producer runs.
    EXPECT_EQ(mjpegVideo_start_capture(h), 0);
    EXPECT_EQ(mjpegVideo_get_width(h), kWidth);
    EXPECT_EQ(mjpegVideo_get_height(h), kHeight);
    EXPECT_EQ(mjpegVideo_get_type(h), 1);
    EXPECT_EQ(mjpegVideo_get_qFactor(h), 255);
    uint8_t tables[128];
    uint8_t precision = 9;
    uint16_t tablesLength = 0;
    ASSERT_EQ(mjpegVideo_get_quantization_tables(h, &precision, &tablesLength, tables), 0);
    EXPECT_EQ(precision, 0);
    ASSERT_EQ(tablesLength, 128);
    EXPECT_EQ(tables[0], 10);  // quality 70: the luminance DC step 16 scaled by 0.6

    ::testing::internal::CaptureStdout();
    EXPECT_EQ(mjpegVideo_update(h), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "mjpegVideo_update\n");

    // Five frames read first, decoded once the capture has stopped: the read
    // limit is not spent on ffmpeg's runs.
    std::vector<uint8_t> buf(FRAME_RING_BUFFER_SIZE);
    std::vector<std::string> rebuilt;
    const std::string header = jpegHeaderFor(kWidth, kHeight, 1, tables);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (rebuilt.size() < 5 && Clock::now() < deadline) {
        int len = 0, type = -1;
        struct timeval tv;
        if (mjpegVideo_get_frame(h, buf.data(), static_cast<int>(buf.size()), &len, &type, &tv) < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        rebuilt.push_back(header + std::string(reinterpret_cast<char *>(buf.data()), len));
    }
    EXPECT_EQ(rebuilt.size(), 5u);
    EXPECT_EQ(mjpegVideo_stop_capture(h), 0);
    // The producer drops the running word when it takes the stop.
    const MJPEGFrameRing *ring = static_cast<const MJPEGFrameRing *>(h->header);
    testsupport::wait_for([&] { return __atomic_load_n(&ring->running, __ATOMIC_ACQUIRE) == 0; }, 10);
    EXPECT_EQ(ring->running, 0);
    EXPECT_EQ(mjpegVideo_close(h), 0);
    EXPECT_EQ(kill(pid, 0), -1);
    // Start and stop only: the update sends nothing.
    EXPECT_EQ(commands(), (std::vector<std::string>{"2", "3"}));
    for (size_t i = 0; i < rebuilt.size(); i++) {
        SCOPED_TRACE(i);
        const std::string file = camPath("/tmp/rebuilt" + std::to_string(i) + ".jpg");
        std::ofstream(file, std::ios::binary) << rebuilt[i];
        testsupport::RunResult decode = testsupport::run(
            {"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-f", "null", "-"});
        EXPECT_EQ(decode.status, 0);
        EXPECT_EQ(decode.out, "");
        EXPECT_GT(psnr(file, raw), 32.0);
    }
}

TEST_F(MjpegClient, ProducerThatNeverBecomesReadyIsStopped)
{
    setenv("VENCSIM_PRODUCER_MODE", "never-ready", 1);
    ::testing::internal::CaptureStderr();
    const auto start = Clock::now();
    EXPECT_EQ(mjpegVideo_open(1, kWidth, kHeight, 10, 50), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "!!! Fatal: MJPEGProducer not ready!!!!\n");
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(10));  // 11 reads one second apart
}

// The MPEG-4 client against the same stand-in answering as MPEG4Producer.
using Mpeg4Client = MjpegClient;

TEST_F(Mpeg4Client, CommandLineCarriesQuantiserRateAndFlags)
{
    struct Case {
        int rateControl, quality;
        const char *q;
    };
    const Case cases[] = {{0, 0, "31"}, {0, 3, "30"}, {0, 45, "16"}, {0, 89, "2"}, {0, 90, "2"}, {1, 10, "16"}};
    setenv("VENCSIM_PRODUCER_MODE", "exit-after-ready", 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.quality);
        unlink(producerLog_.c_str());
        ProducerHandle *h = mpeg4Video_open(1, kWidth, kHeight, 30, c.rateControl, 4000000000u, c.quality, 15, -7);
        ASSERT_NE(h, nullptr);
        const std::string id = std::to_string(h->segment->id);
        EXPECT_EQ(loggedArgv(), (std::vector<std::string>{"MPEG4Producer", "1", id, "-w", "320", "-h", "240", "-f",
                                                          "30", "-b", "4000000000", "-g", "15", "-q", c.q, "-t", "-7",
                                                          "-r", std::to_string(c.rateControl)}));
        EXPECT_EQ(h->segment->size, MPEG4_RING_SIZE);
        const MPEG4FrameRing *ring = static_cast<const MPEG4FrameRing *>(h->header);
        EXPECT_EQ(ring->bufferCount, FRAME_RING_BUFFERS);
        EXPECT_EQ(ring->bufferSize, FRAME_RING_BUFFER_SIZE);
        EXPECT_EQ(mpeg4Video_close(h), 0);
    }
}

// 100 frames read from the ring decode as raw MPEG-4 video, I frames at
// the GOP positions; start, update and stop reach the producer.  The
// producer drops a picture it cannot put in a full two-buffer ring (as the
// camera's does): the pictures it captured (the simulator's log) less those
// it put in the ring are the ones it dropped.  A run with drops is read
// again; one without must be whole.
TEST_F(Mpeg4Client, FramesFromTheRingDecode)
{
    std::vector<uint8_t> buf(FRAME_RING_BUFFER_SIZE);
    std::string stream, types;
    bool whole = false;
    for (int run = 0; run < 5 && !whole; run++) {
        SCOPED_TRACE(run);
        unlink(producerLog_.c_str());
        ProducerHandle *h = mpeg4Video_open(1, kWidth, kHeight, 25, 0, 512, 60, 25, 0);
        ASSERT_NE(h, nullptr);
        const pid_t pid = h->pid;
        const MPEG4FrameRing *ring = static_cast<const MPEG4FrameRing *>(h->header);
        EXPECT_EQ(mpeg4Video_start_capture(h), 0);
        stream.clear();
        types.clear();
        int frames = 0, after = 0;
        {
            ReaderPriority keepingUp;
            const auto deadline = Clock::now() + std::chrono::seconds(60);
            auto next = [&](int &count) {
                int len = 0, type = -1;
                struct timeval tv;
                if (mpeg4Video_get_frame(h, buf.data(), static_cast<int>(buf.size()), &len, &type, &tv) < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    return false;
                }
                count++;
                return true;
            };
            while (frames < 100 && Clock::now() < deadline) {
                int len = 0, type = -1;
                struct timeval tv;
                if (mpeg4Video_get_frame(h, buf.data(), static_cast<int>(buf.size()), &len, &type, &tv) < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    continue;
                }
                stream.append(reinterpret_cast<char *>(buf.data()), len);
                types += type ? "I\n" : "P\n";
                frames++;
            }
            ASSERT_EQ(frames, 100);
            EXPECT_EQ(mpeg4Video_update(h), 0);
            EXPECT_EQ(mpeg4Video_stop_capture(h), 0);
            // Read on until the producer has taken the stop.
            while (__atomic_load_n(&ring->running, __ATOMIC_ACQUIRE) != 0 && Clock::now() < deadline)
                next(after);
        }
        EXPECT_EQ(ring->running, 0);
        // Every frame the producer put in the ring was read once, or is
        // still there.
        const uint32_t put = __atomic_load_n(&ring->writeCount, __ATOMIC_ACQUIRE);
        EXPECT_EQ(ring->readCount, static_cast<uint32_t>(frames + after));
        EXPECT_LE(put - ring->readCount, static_cast<uint32_t>(FRAME_RING_BUFFERS));
        EXPECT_EQ(mpeg4Video_close(h), 0);
        EXPECT_EQ(commands(), (std::vector<std::string>{"2", "8", "3"}));
        uint32_t captured = 0;
        for (const SimEntry &e : readSimLog(camPath("/tmp/vencsim.log")))
            if (e.count("pid") && atoi(e.at("pid").c_str()) == pid && e.count("req") && e.at("req") == "VIDIOCSYNC")
                captured++;
        EXPECT_GE(captured, put);
        whole = captured == put;
        if (!whole)
            printf("run %d: the producer dropped %u pictures; reading again\n", run, captured - put);
    }
    ASSERT_TRUE(whole) << "the producer dropped pictures in every run";

    std::string expected;
    for (int i = 0; i < 100; i++)
        expected += i % 25 == 0 ? "I\n" : "P\n";
    EXPECT_EQ(types, expected);
    const std::string file = camPath("/tmp/ring.m4v");
    std::ofstream(file, std::ios::binary) << stream;
    testsupport::RunResult probe = testsupport::run({"ffprobe", "-v", "error", "-f", "m4v", "-count_frames",
                                                     "-show_entries", "stream=codec_name,width,height,nb_read_frames",
                                                     "-of", "csv=p=0", file});
    EXPECT_EQ(probe.out, "mpeg4,320,240,100\n");
    testsupport::RunResult decoded = testsupport::run(
        {"ffprobe", "-v", "error", "-f", "m4v", "-show_entries", "frame=pict_type", "-of", "csv=p=0", file});
    EXPECT_EQ(decoded.out, expected);
}

TEST_F(Mpeg4Client, ProducerThatNeverBecomesReadyIsStopped)
{
    setenv("VENCSIM_PRODUCER_MODE", "never-ready", 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(mpeg4Video_open(1, kWidth, kHeight, 10, 0, 512, 50, 25, 0), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "!!! Fatal: MPEG4Producer not ready !!!\n");
}

// Command 8: the producer takes the channel's stored bit rate (kbit/s, as
// MPEG-4 carries it) and its rate control steers the stream to it.
TEST_F(Mpeg4Client, UpdateCommandSteersTheStreamToTheChannelsBitRate)
{
    const int kFps = 25, kBefore = 700, kAfter = 350;
    ChannelSetting c;
    memset(&c, 0, sizeof c);
    c.enabled = 1;
    c.index = 1;
    snprintf(c.video.format.codecType, sizeof c.video.format.codecType, "MPEG4");
    c.video.format.constantBitrate = 1;
    c.video.format.bitrateInKbps = kAfter;
    ASSERT_EQ(rl_addChannel(&c), 0);
    setenv("VENCSIM_PATTERN", "noisy", 1);  // the coded size follows the QP
    ProducerHandle *h = mpeg4Video_open(1, kWidth, kHeight, kFps, 1, kBefore, 60, kFps, 0);
    unsetenv("VENCSIM_PATTERN");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(mpeg4Video_start_capture(h), 0);

    // Frame sizes as the stream's bit rate at the frame rate (rate control
    // budgets per frame, so frames the reader misses do not matter).
    std::vector<uint8_t> buf(FRAME_RING_BUFFER_SIZE);
    auto rateOver = [&](int frames) {
        double bytes = 0;
        int n = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (n < frames && Clock::now() < deadline) {
            int len = 0, type = -1;
            struct timeval tv;
            if (mpeg4Video_get_frame(h, buf.data(), static_cast<int>(buf.size()), &len, &type, &tv) < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            bytes += len;
            n++;
        }
        EXPECT_EQ(n, frames);
        return n ? bytes * 8 * kFps / n / 1000 : 0.0;
    };
    rateOver(3 * kFps);  // settling on the first rate
    const double before = rateOver(2 * kFps);
    EXPECT_EQ(mpeg4Video_update(h), 0);
    bool applied = false;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!applied && Clock::now() < deadline) {
        for (const SimEntry &e : readSimLog(producerLog_))
            applied = applied ||
                      (e.count("bitrate") && e.at("bitrate") == std::to_string(kAfter) && e.at("result") == "0");
        if (!applied)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(applied);
    rateOver(5 * kFps);  // settling on the new rate
    const double after = rateOver(2 * kFps);
    mpeg4Video_close(h);
    EXPECT_NEAR(before / kBefore, 1.0, 0.15) << before << " kbit/s";
    // Rate control carries the deviation across the change, so the new rate
    // is approached from above; at QP 31 the stream would fall to about 190.
    EXPECT_NEAR(after / kAfter, 1.0, 0.2) << after << " kbit/s";
}
