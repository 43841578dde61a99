// The H.264 producer client against the producer stand-in, which captures
// from the simulated driver and encodes real H.264: command line, readiness,
// commands, ring reads checked by ffmpeg, and producers that misbehave.
#include "reader_priority.h"
#include "sim_log_reader.h"
#include "test_support.h"

#include "cam_path.h"
#include "settings/accessors.h"
#include "venc.h"
#include "venc_ring.h"
#include "venc_shm.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

class ProducerClient : public ::testing::Test {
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
    }
    std::vector<SimEntry> producerLog() const { return readSimLog(producerLog_); }

    std::string producerLog_;
};

// The producer's argv as logged (a flat JSON array of strings).
std::vector<std::string> loggedArgv(const std::string &logPath)
{
    std::ifstream in(logPath);
    std::string line;
    std::getline(in, line);
    std::vector<std::string> out;
    size_t i = line.find("\"argv\":[");
    if (i == std::string::npos)
        return out;
    i += 8;
    while (line[i] == '"') {
        size_t end = line.find('"', i + 1);
        out.push_back(line.substr(i + 1, end - i - 1));
        i = end + 1;
        if (line[i] == ',')
            i++;
    }
    return out;
}

bool processGone(pid_t pid) { return kill(pid, 0) < 0 && errno == ESRCH; }

int loggedPid(const std::vector<SimEntry> &log) { return log.empty() ? -1 : atoi(log.front().at("pid").c_str()); }

// The simulator's open and close calls of one process, in order ("open 3",
// "close"), for each device it touched.
std::map<std::string, std::vector<std::string>> deviceCallsOf(int pid)
{
    std::map<std::string, std::vector<std::string>> calls;
    for (const SimEntry &e : readSimLog(camPath("/tmp/vencsim.log"))) {
        if (atoi(e.at("pid").c_str()) != pid)
            continue;
        const std::string &call = e.at("call");
        if (call == "open")
            calls[e.at("dev")].push_back("open " + e.at("rc"));
        else if (call == "close")
            calls[e.at("dev")].push_back("close");
    }
    return calls;
}

// The capture device and the encoder are each opened once and closed last.
void expectCaptureClosed(int pid, const char *dev)
{
    const auto calls = deviceCallsOf(pid);
    ASSERT_EQ(calls.size(), 2u) << "pid " << pid;
    for (const char *d : {dev, "/dev/f264enc"}) {
        SCOPED_TRACE(d);
        ASSERT_EQ(calls.count(d), 1u);
        const std::vector<std::string> &seq = calls.at(d);
        ASSERT_EQ(seq.size(), 2u);
        EXPECT_EQ(seq[0].rfind("open ", 0), 0u);
        EXPECT_NE(seq[0], "open -1");
        EXPECT_EQ(seq[1], "close");
    }
}

}  // namespace

TEST_F(ProducerClient, CommandLineCarriesQuantiserAndBitRate)
{
    struct Case {
        int rateControl;
        unsigned bitrate;
        int quality;
        const char *b, *q;
    };
    const Case cases[] = {
        {0, 512000, 0, "0", "51"},  {0, 512000, -3, "0", "51"}, {0, 512000, 100, "0", "1"},
        {0, 512000, 50, "0", "26"}, {0, 512000, 99, "0", "2"},  {1, 768000, 10, "768000", "26"},
    };
    setenv("VENCSIM_PRODUCER_MODE", "exit-after-ready", 1);
    for (const Case &c : cases) {
        unlink(producerLog_.c_str());
        ProducerHandle *h = h264Video_open(1, 320, 240, 30, c.rateControl, c.bitrate, c.quality, 15);
        ASSERT_NE(h, nullptr);
        const std::string id = std::to_string(h->segment->id);
        EXPECT_EQ(loggedArgv(producerLog_), (std::vector<std::string>{"H264Producer", "1", id, "-w", "320", "-h", "240",
                                                                      "-f", "30", "-b", c.b, "-g", "15", "-q", c.q}))
            << "quality " << c.quality;
        EXPECT_EQ(h264Video_close(h), 0);
    }
}

// The producer drops a picture it cannot put in a full two-buffer ring (as
// the camera's does): the pictures it captured (the simulator's log) less
// those it put in the ring are the ones it dropped.  A run with drops is read
// again; one without must decode whole.
TEST_F(ProducerClient, StreamFromTheRingDecodes)
{
    int dropped = 0;
    auto streamRun = [&] {
        unlink(producerLog_.c_str());
        ProducerHandle *h = h264Video_open(1, 320, 240, 30, 0, 0, 50, 10);
        ASSERT_NE(h, nullptr);
        const pid_t pid = h->pid;
        {
            std::ifstream pidFile(camPath("/var/run/mdengine_ch1.pid"));
            std::string text((std::istreambuf_iterator<char>(pidFile)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text, std::to_string(pid));
        }

        // The parameter sets on request, then the stream as a server reads it.
        std::vector<uint8_t> buf(600000);
        int len = 0, type = 0;
        struct timeval tv;
        std::string stream;
        const std::string startCode("\0\0\0\1", 4);
        ASSERT_EQ(h264Video_get_sps(h, buf.data(), buf.size(), &len), 0);
        stream += startCode + std::string(reinterpret_cast<char *>(buf.data()), len);
        const std::string sps(reinterpret_cast<char *>(buf.data()), len);
        ASSERT_EQ(h264Video_get_pps(h, buf.data(), buf.size(), &len), 0);
        stream += startCode + std::string(reinterpret_cast<char *>(buf.data()), len);

        EXPECT_EQ(h264Video_start_capture(h), 0);
        std::vector<std::string> kinds;
        std::vector<long long> times;
        int slices = 0;
        const auto deadline = Clock::now() + std::chrono::seconds(15);
        H264FrameRing *ring = static_cast<H264FrameRing *>(h->header);
        std::unique_ptr<ReaderPriority> keepingUp(new ReaderPriority);
        while (slices < 60 && Clock::now() < deadline) {
            if (h264Video_get_frame(h, buf.data(), buf.size(), &len, &type, &tv) < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            const int nal = buf[0] & 0x1f;
            stream += startCode + std::string(reinterpret_cast<char *>(buf.data()), len);
            if (nal == 7 || nal == 8) {
                kinds.push_back(nal == 7 ? "SPS" : "PPS");
                continue;
            }
            kinds.push_back(nal == 5 ? "IDR" : "P");
            EXPECT_EQ(type, nal == 5 ? 1 : 0);
            times.push_back(tv.tv_sec * 1000000LL + tv.tv_usec);
            slices++;
        }
        ASSERT_EQ(slices, 60);
        EXPECT_EQ(h264Video_update(h), 0);
        // Stop: the running word drops and the ring goes quiet.  Read on
        // until the producer has taken the stop.
        EXPECT_EQ(h264Video_stop_capture(h), 0);
        while (__atomic_load_n(&ring->running, __ATOMIC_ACQUIRE) != 0 && Clock::now() < deadline) {
            if (h264Video_get_frame(h, buf.data(), buf.size(), &len, &type, &tv) < 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        keepingUp.reset();
        EXPECT_EQ(ring->running, 0);
        // The pictures it captured, less the one for the parameter sets,
        // less those it put in the ring, are the ones it dropped.
        int captured = 0;
        for (const SimEntry &e : readSimLog(camPath("/tmp/vencsim.log")))
            if (e.count("pid") && atoi(e.at("pid").c_str()) == pid && e.count("req") && e.at("req") == "VIDIOCSYNC")
                captured++;
        const uint32_t put = __atomic_load_n(&ring->writeCount, __ATOMIC_ACQUIRE);
        EXPECT_GE(captured - 1, static_cast<int>(put));
        if (captured - 1 != static_cast<int>(put)) {
            dropped = captured - 1 - static_cast<int>(put);
            EXPECT_EQ(h264Video_close(h), 0);
            return;
        }

        // A fresh ring hands out the PPS alone first; SPS and PPS return before
        // the fifth IDR picture.
        EXPECT_EQ(kinds.at(0), "PPS");
        EXPECT_EQ(kinds.at(1), "IDR");
        int idrs = 0;
        for (size_t k = 0; k < kinds.size(); k++) {
            if (kinds[k] != "IDR")
                continue;
            if (++idrs == 5) {
                ASSERT_GE(k, 2u);
                EXPECT_EQ(kinds[k - 2], "SPS");
                EXPECT_EQ(kinds[k - 1], "PPS");
            }
        }
        EXPECT_GE(idrs, 5);

        // Capture times at 30 fps.  The grid itself is the pacing test's (on
        // a simulated clock); here, in real time, a picture held up goes out
        // late and starts a new grid, and its capture stamp may be later than
        // its release: the gaps spread both ways under load, but on average
        // none comes sooner than the interval allows, and some lie on it.
        std::vector<long long> gaps;
        for (size_t k = 1; k < times.size(); k++)
            gaps.push_back(times[k] - times[k - 1]);
        const double mean = static_cast<double>(times.back() - times.front()) / gaps.size();
        EXPECT_GT(mean, 33333 - 5000);
        EXPECT_TRUE(std::any_of(gaps.begin(), gaps.end(), [](long long g) { return std::abs(g - 33333) < 5000; }))
            << "mean gap " << mean << " us";

        // ffmpeg decodes every picture the ring delivered.
        const std::string file = camPath("/tmp/stream.h264");
        std::ofstream(file, std::ios::binary) << stream;
        testsupport::RunResult decode = testsupport::run(
            {"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-f", "null", "-"});
        EXPECT_EQ(decode.status, 0);
        EXPECT_EQ(decode.out, "");
        testsupport::RunResult probe = testsupport::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                                         "v:0", "-show_entries", "stream=width,height,nb_read_frames",
                                                         "-of", "csv=p=0", file});
        EXPECT_EQ(probe.out, "320,240,60\n");
        EXPECT_EQ(h264Video_get_frame(h, buf.data(), buf.size(), &len, &type, &tv), -1) << "the ring is quiet";

        std::vector<std::string> cmds;
        for (const SimEntry &e : producerLog())
            if (e.count("cmd"))
                cmds.push_back(e.at("cmd"));
        EXPECT_EQ(cmds, (std::vector<std::string>{"2", "8", "3"}));

        // The producer captured through the driver with its real requests.
        int grabs = 0;
        for (const SimEntry &e : readSimLog(camPath("/tmp/vencsim.log")))
            if (atoi(e.at("pid").c_str()) == pid && e.count("req") && e.at("req") == "VIDIOCSYNC")
                grabs++;
        EXPECT_GE(grabs, 60);

        EXPECT_EQ(h264Video_close(h), 0);
        EXPECT_TRUE(processGone(pid));
    };
    for (int run = 0; run < 5; run++) {
        SCOPED_TRACE(run);
        dropped = 0;
        streamRun();
        if (HasFatalFailure() || dropped == 0)
            return;
        printf("run %d: the producer dropped %d pictures; reading again\n", run, dropped);
    }
    FAIL() << "the producer dropped pictures in every run";
}

TEST_F(ProducerClient, ProducerThatNeverBecomesReadyIsStopped)
{
    setenv("VENCSIM_PRODUCER_MODE", "never-ready", 1);
    const auto start = Clock::now();
    ::testing::internal::CaptureStderr();
    ProducerHandle *h = h264Video_open(0, 320, 240, 25, 0, 0, 50, 25);
    std::string err = ::testing::internal::GetCapturedStderr();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_EQ(h, nullptr);
    EXPECT_NE(err.find("!!! Fatal: H264Producer not ready !!!\n"), std::string::npos) << err;
    EXPECT_GE(seconds, 11.0);
    const int pid = loggedPid(producerLog());
    ASSERT_GT(pid, 0);
    EXPECT_TRUE(processGone(pid));
    expectCaptureClosed(pid, "/dev/video0");
}

// However the producer ends (stopped while capturing, stopped idle, or on
// its own), it closes the capture device and the encoder it opened.
TEST_F(ProducerClient, ProducerClosesItsCaptureDevice)
{
    struct Case {
        const char *mode;
        int channel;
        bool capture;
    };
    const Case cases[] = {{"normal", 1, true}, {"normal", 0, false}, {"exit-after-ready", 1, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + (c.capture ? ", capturing" : ""));
        setenv("VENCSIM_PRODUCER_MODE", c.mode, 1);
        ProducerHandle *h = h264Video_open(c.channel, 320, 240, 25, 0, 0, 50, 25);
        ASSERT_NE(h, nullptr);
        const pid_t pid = h->pid;
        if (c.capture) {
            ASSERT_EQ(h264Video_start_capture(h), 0);
            std::vector<uint8_t> buf(200000);
            int len, type, frames = 0;
            struct timeval tv;
            const auto deadline = Clock::now() + std::chrono::seconds(20);
            while (frames < 3 && Clock::now() < deadline) {
                if (h264Video_get_frame(h, buf.data(), buf.size(), &len, &type, &tv) == 0)
                    frames++;
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            ASSERT_EQ(frames, 3);
        }
        EXPECT_EQ(h264Video_close(h), 0);
        EXPECT_TRUE(processGone(pid));
        expectCaptureClosed(pid, c.channel ? "/dev/video1" : "/dev/video0");
    }
}

TEST_F(ProducerClient, ProducerThatDiesIsReaped)
{
    setenv("VENCSIM_PRODUCER_MODE", "exit-after-ready", 1);
    ProducerHandle *h = h264Video_open(1, 320, 240, 25, 0, 0, 50, 25);
    ASSERT_NE(h, nullptr);
    const pid_t pid = h->pid;
    std::vector<uint8_t> buf(1000);
    int len, type;
    struct timeval tv;
    EXPECT_EQ(h264Video_get_frame(h, buf.data(), buf.size(), &len, &type, &tv), -1);
    EXPECT_EQ(h264Video_start_capture(h), 0);  // to a dead process: printed, not failed
    // Reaped as it ends, within a few of the stop's one-second polls: not
    // after all twelve of them and a kill (its warning).
    const auto start = Clock::now();
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(h264Video_close(h), 0);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("waitpid timeout"), std::string::npos) << err;
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 11.0);
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);  // already reaped
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(ProducerClient, ProducerThatIgnoresTerminationIsKilledAndReaped)
{
    setenv("VENCSIM_PRODUCER_MODE", "ignore-term", 1);
    ProducerHandle *h = h264Video_open(1, 320, 240, 25, 0, 0, 50, 25);
    ASSERT_NE(h, nullptr);
    const pid_t pid = h->pid;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(h264Video_close(h), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Warning: waitpid timeout\n");
    EXPECT_TRUE(processGone(pid));
}

// The snapshot request as libcamcore sends it: signal 40 with 7 to the pid
// named in the channel 1 pid file; the producer answers with a JPEG.
TEST_F(ProducerClient, SnapshotCommandWritesAJpeg)
{
    mkdir(camPath("/tmp/snapshot_cgi").c_str(), 0755);
    const std::string file = camPath("/tmp/snapshot_cgi/snapshot.jpg");
    unlink(file.c_str());
    ProducerHandle *h = h264Video_open(1, 320, 240, 25, 0, 0, 50, 25);
    ASSERT_NE(h, nullptr);
    std::ifstream pidFile(camPath("/var/run/mdengine_ch1.pid"));
    int pid = 0;
    pidFile >> pid;
    ASSERT_EQ(pid, h->pid);
    union sigval value;
    value.sival_int = PRODUCER_CMD_SNAPSHOT;
    ASSERT_EQ(sigqueue(pid, PRODUCER_SIGNAL, value), 0);
    testsupport::wait_for([&] { return access(file.c_str(), F_OK) == 0; }, 20);
    testsupport::RunResult probe = testsupport::run(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", file});
    EXPECT_EQ(probe.out, "mjpeg,320,240\n");
    h264Video_close(h);
}

// Command 8: the producer takes the channel's stored bit rate (kbit/s) and
// hands it to its encoder in bit/s.
TEST_F(ProducerClient, UpdateCommandAppliesTheChannelsBitRate)
{
    ChannelSetting c;
    memset(&c, 0, sizeof c);
    c.enabled = 1;
    c.index = 1;
    snprintf(c.video.format.codecType, sizeof c.video.format.codecType, "H264");
    c.video.format.constantBitrate = 1;
    c.video.format.bitrateInKbps = 768;
    ASSERT_EQ(rl_addChannel(&c), 0);

    ProducerHandle *h = h264Video_open(1, 320, 240, 25, 1, 512000, 50, 25);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h264Video_start_capture(h), 0);
    EXPECT_EQ(h264Video_update(h), 0);
    bool applied = false;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!applied && Clock::now() < deadline) {
        for (const SimEntry &e : producerLog())
            applied = applied || (e.count("bitrate") && e.at("bitrate") == "768000" && e.at("result") == "0");
        if (!applied)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(applied);
    h264Video_close(h);
}
