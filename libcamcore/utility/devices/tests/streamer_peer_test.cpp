// The MJPEG streamer as the camera runs it: started by the streamer control
// from the stored channel, capturing from the video simulator, and read by
// ffmpeg over this test's own loopback.  The tuning reaches the pictures
// through the simulator's tuner files and the board's IR-cut switch.
//
// The test runs with the video simulator preloaded, so its own writes to
// the tuner files reach the simulator as the camera daemon's would.
#include "devices_support.h"

#include <csignal>
#include <numeric>

namespace {

using devtest::channel;

constexpr int kW = 320, kH = 240, kFps = 10;

class StreamerPeer : public devtest::DeviceTest {
protected:
    void SetUp() override
    {
        devtest::DeviceTest::SetUp();
        static std::string path = getenv("PATH");
        setenv("PATH", (std::string(STREAMER_BIN) + ":" + path).c_str(), 1);
        setenv("VENCSIM_LOG", camPath("/tmp/vencsim.log").c_str(), 1);
        unlink(camPath("/tmp/vencsim.log").c_str());
        unlink(camPath("/tmp/standin.signals").c_str());
        unlink(camPath("/tmp/sim/tuner/brightness").c_str());
        unlink(camPath("/tmp/sim/tuner/mirrorflip").c_str());
        unlink(camPath("/var/run/mjpg_over_http0.status").c_str());
    }
    void TearDown() override
    {
        for (const StandinCall &c : utiltest::journal())
            if (c.argv[0] == "mjpg_streamer") {
                kill(c.pid, SIGKILL);
                testsupport::wait_for([&] { return kill(c.pid, 0) != 0; }, 30);
            }
        unsetenv("VENCSIM_SOURCE");
    }

    // Starts channel 0's streamer through the control and waits until it serves.
    void startStreamer()
    {
        ASSERT_TRUE(devtest::storeChannels({channel(kW, kH, kFps, 80, 2, 1)}));
        mjpg_over_http_start(0, 1, 0);
        ASSERT_TRUE(testsupport::wait_for([] { return !grab(1).empty(); }, 60));
    }

    // The last of `frames` pictures read from the stream, as planar 4:2:0
    // (empty when ffmpeg could not read them).
    static std::vector<uint8_t> grab(int frames)
    {
        std::string out = camPath("/tmp/grab.yuv");
        unlink(out.c_str());
        testsupport::SpawnOptions o;
        o.env["LD_PRELOAD"] = "";
        auto r = testsupport::run({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "mpjpeg", "-i",
                                   "http://127.0.0.1:58081/", "-frames:v", std::to_string(frames), "-pix_fmt",
                                   "yuv420p", "-f", "rawvideo", "-y", out},
                                  60, o);
        std::string data = testsupport::readFile(out);
        const size_t frame = kW * kH * 3 / 2;
        if (r.status != 0 || data.size() < frame)
            return {};
        return std::vector<uint8_t>(data.end() - frame, data.end());
    }
    static double mean(const std::vector<uint8_t> &p, size_t from, size_t n)
    {
        return std::accumulate(p.begin() + from, p.begin() + from + n, 0.0) / n;
    }
    static double lumaMean(const std::vector<uint8_t> &p) { return mean(p, 0, kW * kH); }
};

TEST_F(StreamerPeer, ServesTheChannelsSizeAndRate)
{
    startStreamer();
    testsupport::SpawnOptions o;
    o.env["LD_PRELOAD"] = "";
    auto probe = testsupport::run({"ffprobe", "-v", "error", "-f", "mpjpeg", "-show_entries",
                                   "stream=codec_name,width,height", "-of", "compact=p=0", "http://127.0.0.1:58081/"},
                                  60, o);
    EXPECT_EQ(probe.out, "codec_name=mjpeg|width=320|height=240\n");
    // Twenty pictures at ten a second take at least 1.9 s (a loaded machine
    // only makes it slower).
    const double start = testsupport::monoNow();
    EXPECT_FALSE(grab(20).empty());
    EXPECT_GE(testsupport::monoNow() - start, 19.0 / kFps * 0.95);
}

TEST_F(StreamerPeer, MeanLumaRisesWithBrightness)
{
    startStreamer();
    BrightnessSetting low{-5}, high{5};
    Cam_setBrightness(&low);
    const double dark = lumaMean(grab(3));
    Cam_setBrightness(&high);
    const double bright = lumaMean(grab(3));
    EXPECT_GT(bright, dark + 40) << dark << " " << bright;
    // What the simulator logged of the two writes.
    auto log = testsupport::readSimLog(camPath("/tmp/vencsim.log"));
    std::vector<std::string> values;
    for (auto &e : log)
        if (e["call"] == "write")
            values.push_back(e["file"] + "=" + e["values"]);
    EXPECT_EQ(values, (std::vector<std::string>{"brightness=-5", "brightness=5"}));
}

TEST_F(StreamerPeer, FlipTurnsAStillPicture)
{
    // A still source: a bright top half over a dark bottom half.
    std::string frame(kW * kH * 3 / 2, '\x80');
    memset(&frame[0], 200, kW * kH / 2);
    memset(&frame[kW * kH / 2], 50, kW * kH / 2);
    utiltest::writeFile("/tmp/still.yuv", frame);
    setenv("VENCSIM_SOURCE", camPath("/tmp/still.yuv").c_str(), 1);
    startStreamer();
    std::vector<uint8_t> upright = grab(3);
    ASSERT_FALSE(upright.empty());
    EXPECT_GT(mean(upright, 0, kW * kH / 2), mean(upright, kW * kH / 2, kW * kH / 2) + 100);
    MirrorFlip flip{0, 1};
    Cam_setMirrorFlip(&flip);
    std::vector<uint8_t> turned = grab(3);
    ASSERT_FALSE(turned.empty());
    EXPECT_LT(mean(turned, 0, kW * kH / 2) + 100, mean(turned, kW * kH / 2, kW * kH / 2));
}

TEST_F(StreamerPeer, IrCutOffGreysThePicture)
{
    startStreamer();
    auto chromaSpread = [](const std::vector<uint8_t> &p) {
        int lo = 255, hi = 0;
        for (size_t i = kW * kH; i < p.size(); i++) {
            lo = std::min<int>(lo, p[i]);
            hi = std::max<int>(hi, p[i]);
        }
        return hi - lo;
    };
    setIRCut(1);
    std::vector<uint8_t> day = grab(3);
    ASSERT_FALSE(day.empty());
    EXPECT_GT(chromaSpread(day), 30);
    setIRCut(0);
    std::vector<uint8_t> night = grab(3);
    ASSERT_FALSE(night.empty());
    EXPECT_LE(chromaSpread(night), 4);
}

TEST_F(StreamerPeer, StopByPidFileEndsTheStreamer)
{
    startStreamer();
    std::vector<StandinCall> calls = utiltest::journal();
    ASSERT_FALSE(calls.empty());
    const int pid = calls[0].pid;
    utiltest::writeFile("/var/run/mjpg_over_http0.pid", std::to_string(pid) + "\n");
    mjpg_over_http_stopbyindex(0);
    EXPECT_TRUE(testsupport::wait_for([&] { return kill(pid, 0) != 0; }, 30));
    EXPECT_EQ(testsupport::readFile(camPath("/tmp/standin.signals")),
              "mjpg_streamer " + std::to_string(pid) + " SIGINT\n");
    EXPECT_TRUE(grab(1).empty());
}

}  // namespace
