// V4L1 capture against the capture driver simulator (preloaded): every
// request the library makes, in order, with its decoded fields.
#include "sim_log_reader.h"
#include "test_support.h"

#include "cam_path.h"
#include "venc.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class Capture : public ::testing::Test {
protected:
    // Gives the test a new log. Tests that loop over cases call it again for each case, so that
    // calls() and field() see that case's requests alone.
    void SetUp() override
    {
        log_ = startSimLog();
        // One case of the failing opens sets this variable and the cases after it do not clear it,
        // so it has to be removed here.
        unsetenv("VENCSIM_CAP_TYPE");
    }
    std::vector<SimEntry> log() const { return readSimLog(log_); }
    std::vector<std::string> calls() const { return simCalls(log()); }
    // The decoded value of the first logged request of that name.
    std::string field(const std::string &req, const std::string &key) const
    {
        // The log is read again on each call, so the answer covers requests made up to now. A
        // logged request without the key gives "(none)", which keeps it apart from a request that
        // was never made.
        for (const SimEntry &e : log())
            if (e.count("req") && e.at("req") == req)
                return e.count(key) ? e.at(key) : "(none)";
        return "(not sent)";
    }

    std::string log_;
};

// The values are placed by position, so the arguments must stay in the order of the fields of
// V4L1Params.
V4L1Params params(int w, int h, int palette, int grab, int needSeq, int pending)
{
    return V4L1Params{w, h, palette, grab, needSeq, pending};
}

}  // namespace

TEST_F(Capture, OpenSendsTheDriverRequestsInOrder)
{
    struct Case {
        V4L1Params p;
        std::vector<std::string> calls;
        std::string grab, needSeq, pending;
    };
    // The four calls every successful open begins with; with() appends the requests that depend on
    // the parameters.
    const std::vector<std::string> base = {"open", "VIDIOCGCAP", "VIDIOCGMBUF", "mmap"};
    auto with = [&](std::vector<std::string> tail) {
        std::vector<std::string> v = base;
        v.insert(v.end(), tail.begin(), tail.end());
        return v;
    };
    // The grab type is sent when it is 3 but not when it is 0, while the sequence request goes out
    // even with the value 0. A pending number of 1 or 9 is sent as 2 for sizes up to 1280x1024. A
    // pending number of 10, a width of 1281 or a height of 1025 turns it into 0, and -1 suppresses
    // the request.
    const Case cases[] = {
        {params(640, 480, 15, 0, 0, 0), with({"FCAP_IOC_SNEEDSEQ", "VIDIOCSWIN"}), "(not sent)", "0", "(not sent)"},
        {params(640, 480, 15, 3, 1, 1),
         with({"FTMCP_VIDIOSGRABTYPE", "FCAP_IOC_SNEEDSEQ", "FCAP_IOSPENDNUM", "VIDIOCSWIN"}), "3", "1", "2"},
        {params(1280, 1024, 15, 0, 1, 9), with({"FCAP_IOC_SNEEDSEQ", "FCAP_IOSPENDNUM", "VIDIOCSWIN"}), "(not sent)",
         "1", "2"},
        {params(640, 480, 15, 0, 1, 10), with({"FCAP_IOC_SNEEDSEQ", "FCAP_IOSPENDNUM", "VIDIOCSWIN"}), "(not sent)",
         "1", "0"},
        {params(1281, 720, 15, 0, 1, 1), with({"FCAP_IOC_SNEEDSEQ", "FCAP_IOSPENDNUM", "VIDIOCSWIN"}), "(not sent)",
         "1", "0"},
        {params(640, 1025, 15, 0, 1, 2), with({"FCAP_IOC_SNEEDSEQ", "FCAP_IOSPENDNUM", "VIDIOCSWIN"}), "(not sent)",
         "1", "0"},
        {params(640, 480, 15, 0, 1, -1), with({"FCAP_IOC_SNEEDSEQ", "VIDIOCSWIN"}), "(not sent)", "1", "(not sent)"},
    };
    for (const Case &c : cases) {
        // Without a new log, field() would keep returning the first case's values, since it stops
        // at the first request of a name.
        SetUp();
        V4L1Device *dev = v4l1_open("/dev/video0", &c.p);
        ASSERT_NE(dev, nullptr);
        const std::string which = std::to_string(c.p.width) + "x" + std::to_string(c.p.height) + " pending " +
                                  std::to_string(c.p.pending);
        EXPECT_EQ(calls(), c.calls) << which;
        EXPECT_EQ(field("FTMCP_VIDIOSGRABTYPE", "value"), c.grab) << which;
        EXPECT_EQ(field("FCAP_IOC_SNEEDSEQ", "value"), c.needSeq) << which;
        EXPECT_EQ(field("FCAP_IOSPENDNUM", "value"), c.pending) << which;
        EXPECT_EQ(field("VIDIOCSWIN", "width"), std::to_string(c.p.width)) << which;
        EXPECT_EQ(field("VIDIOCSWIN", "height"), std::to_string(c.p.height)) << which;
        EXPECT_EQ(v4l1_close(dev), 0);
    }
}

TEST_F(Capture, WindowAndBufferMapAsTheDriverExpects)
{
    const V4L1Params p = params(640, 480, 15, 0, 1, 0);
    V4L1Device *dev = v4l1_open("/dev/video0", &p);
    ASSERT_NE(dev, nullptr);
    // The producer the library forks and execs must not inherit the device.
    std::string openFlags;
    for (const SimEntry &e : log())
        if (e.at("call") == "open" && e.count("flags"))
            openFlags = e.at("flags");
    // std::stoul throws on an empty string, so a missing open entry has to end the test here.
    ASSERT_FALSE(openFlags.empty());
    // The log holds the flags in hexadecimal. Only the close-on-exec bit is tested, so the access
    // mode may change without failing this.
    EXPECT_NE(std::stoul(openFlags, nullptr, 16) & unsigned(O_CLOEXEC), 0u) << openFlags;
    // Linux packs the size of the argument into request numbers of this kind, so a window struct
    // of another size, for instance with wider pointers, shows up here as a different number.
    EXPECT_EQ(field("VIDIOCSWIN", "nr"), "0x4020760A");
    EXPECT_EQ(field("VIDIOCSWIN", "x"), "0");
    EXPECT_EQ(field("VIDIOCSWIN", "y"), "0");
    EXPECT_EQ(field("VIDIOCSWIN", "chromakey"), "0xFFFFFFFF");
    EXPECT_EQ(field("VIDIOCSWIN", "flags"), "0");
    EXPECT_EQ(field("VIDIOCSWIN", "clips"), "0");
    EXPECT_EQ(field("VIDIOCSWIN", "clipcount"), "0");
    EXPECT_EQ(field("VIDIOCGCAP", "nr"), "0x803C7601");
    EXPECT_EQ(field("VIDIOCGMBUF", "nr"), "0x80887614");
    EXPECT_EQ(field("FCAP_IOC_SNEEDSEQ", "nr"), "0x5678");
    // The whole buffer map is mapped, shared, read-write, at offset 0.
    std::string size = field("VIDIOCGMBUF", "size");
    // The checks in the loop run only for an mmap entry; this flag makes the test fail when there
    // is none.
    bool mapped = false;
    for (const SimEntry &e : log())
        if (e.at("call") == "mmap") {
            EXPECT_EQ(e.at("length"), size);
            EXPECT_EQ(e.at("prot"), "0x3");
            EXPECT_EQ(e.at("flags"), "0x1");
            EXPECT_EQ(e.at("offset"), "0");
            mapped = true;
        }
    EXPECT_TRUE(mapped);
    v4l1_close(dev);
}

TEST_F(Capture, ChannelOneOpensVideo1AndEveryOtherVideo0)
{
    const V4L1Params p = params(320, 240, 15, 0, 1, 0);
    const struct {
        int channel;
        const char *dev;
    } cases[] = {{1, "/dev/video1"}, {0, "/dev/video0"}, {2, "/dev/video0"}, {-1, "/dev/video0"}};
    for (const auto &c : cases) {
        SetUp();
        V4L1Device *dev = v4l1_open_channel(c.channel, &p);
        ASSERT_NE(dev, nullptr);
        // The open is the first entry only because SetUp has just started a new log for this case.
        EXPECT_EQ(log().at(0).at("dev"), c.dev) << c.channel;
        v4l1_close(dev);
    }
}

// Every failing step of the open prints its message and releases what the
// open acquired: the descriptor is closed and nothing stays mapped.
TEST_F(Capture, FailingOpenStepReportsAndReleasesEverything)
{
    // `opened` tells whether the open call itself succeeded, and so whether a close must follow
    // the failure.
    struct Case {
        const char *fail;     // VENCSIM_FAIL
        const char *capType;  // VENCSIM_CAP_TYPE, or null
        int palette;
        const char *message;
        bool opened;
    };
    // The faults follow the order in which the open makes its calls. The two cases with an empty
    // rule inject nothing: one fails on the capability type the simulator reports, the other on a
    // palette the library does not accept.
    const Case cases[] = {
        {"open:ENOENT", nullptr, 15, "/dev/video0: No such file or directory", false},
        {"VIDIOCGCAP:EIO", nullptr, 15, "VIDIOCGCAP: Input/output error", true},
        {"", "0", 15, "Fatal: not a capture device\n", true},
        {"VIDIOCGMBUF:EINVAL", nullptr, 15, "VIDIOCGMBUF: Invalid argument", true},
        {"mmap:ENOMEM", nullptr, 15, "mmap: Cannot allocate memory", true},
        {"FTMCP_VIDIOSGRABTYPE:EINVAL", nullptr, 15, "FTMCP_VIDIOSGRABTYPE: Invalid argument", true},
        {"FCAP_IOC_SNEEDSEQ:EINVAL", nullptr, 15, "FCAP_IOC_SNEEDSEQ: Invalid argument", true},
        {"FCAP_IOSPENDNUM:EINVAL", nullptr, 15, "FCAP_IOSPENDNUM: Invalid argument", true},
        {"VIDIOCSWIN:EINVAL", nullptr, 15, "ioctl - VIDIOCSWIN: Invalid argument", true},
        {"", nullptr, 99, "Fatal: palette 99 not supported!\n", true},
    };
    for (const Case &c : cases) {
        SetUp();
        // Set in every case, even to an empty string, so that the rule of the case before does not
        // stay in force.
        setenv("VENCSIM_FAIL", c.fail, 1);
        if (c.capType)
            setenv("VENCSIM_CAP_TYPE", c.capType, 1);
        // Grab type 1 is needed here: with 0 the open skips FTMCP_VIDIOSGRABTYPE and the fault
        // injected into it would never occur. Pending number 1 likewise makes the open send
        // FCAP_IOSPENDNUM.
        const V4L1Params p = params(640, 480, c.palette, 1, 1, 1);
        ::testing::internal::CaptureStderr();
        V4L1Device *dev = v4l1_open("/dev/video0", &p);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(dev, nullptr) << c.message;
        EXPECT_NE(err.find(c.message), std::string::npos) << "got: " << err;
        std::vector<std::string> got = calls();
        // back() on an empty vector is undefined, so this has to stop the test first.
        ASSERT_FALSE(got.empty());
        // Checks both directions: a close must come last once the device was opened, and must not
        // when the open itself failed, as there is no descriptor to close.
        EXPECT_EQ(got.back() == "close", c.opened) << c.message;
    }
    // The device is not held: an open without faults succeeds afterwards.
    SetUp();
    const V4L1Params p = params(640, 480, 15, 0, 1, 0);
    V4L1Device *dev = v4l1_open("/dev/video0", &p);
    EXPECT_NE(dev, nullptr);
    v4l1_close(dev);
}

TEST_F(Capture, OverlongDevicePathIsRefusedBeforeOpening)
{
    const V4L1Params p = params(640, 480, 15, 0, 1, 0);
    ::testing::internal::CaptureStderr();
    // The path is 35 characters long and still leads to the device by its parent steps, so its
    // length is what gets it refused.
    V4L1Device *dev = v4l1_open("/dev/video0/../../dev/../dev/video0", &p);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(dev, nullptr);
    // An empty log shows that not even an open reached the driver.
    EXPECT_TRUE(log().empty());
}

TEST_F(Capture, GrabPointsThePlanesIntoTheMappedBuffer)
{
    struct Case {
        int palette;
        long u, v;
    };
    // The luma plane takes 640 * 480 = 307200 bytes, so u starts there in each case. Palette 15
    // has a quarter of that per chroma plane, 76800, which puts v at 384000; palettes 13 and 7
    // have half, 153600, which puts v at 460800.
    const Case cases[] = {{15, 307200, 384000}, {13, 307200, 460800}, {7, 307200, 460800}};
    for (const Case &c : cases) {
        SetUp();
        const V4L1Params p = params(640, 480, c.palette, 0, 1, 0);
        V4L1Device *dev = v4l1_open("/dev/video0", &p);
        ASSERT_NE(dev, nullptr);
        CaptureFrame f1, f2;
        ASSERT_EQ(v4l1_grab_frame(dev, &f1), 0);
        // Copied before the second grab, because both frames point into the same mapped buffer and
        // the next picture overwrites the first. Comparing f1.y with f2.y afterwards would compare
        // the buffer with itself.
        std::vector<uint8_t> first(f1.y, f1.y + 640 * 480);
        ASSERT_EQ(v4l1_grab_frame(dev, &f2), 0);
        EXPECT_EQ(f1.u - f1.y, c.u) << c.palette;
        EXPECT_EQ(f1.v - f1.y, c.v) << c.palette;
        // Buffer 0 every time: same pointers, new picture (the sensor moved on).
        EXPECT_EQ(f2.y, f1.y);
        EXPECT_NE(memcmp(first.data(), f2.y, first.size()), 0);
        // Equal times pass, since two grabs may fall within one tick of the clock; only a step
        // backwards fails.
        EXPECT_TRUE(f2.time.tv_sec > f1.time.tv_sec ||
                    (f2.time.tv_sec == f1.time.tv_sec && f2.time.tv_usec >= f1.time.tv_usec));
        std::vector<std::string> got = calls();
        // The open's own calls come first in the log, so the two grabs are its last four entries.
        // Each grab is one capture request followed by one sync.
        std::vector<std::string> tail(got.end() - 4, got.end());
        EXPECT_EQ(tail, (std::vector<std::string>{"VIDIOCMCAPTURE", "VIDIOCSYNC", "VIDIOCMCAPTURE", "VIDIOCSYNC"}));
        EXPECT_EQ(field("VIDIOCMCAPTURE", "frame"), "0");
        EXPECT_EQ(field("VIDIOCMCAPTURE", "width"), "640");
        EXPECT_EQ(field("VIDIOCMCAPTURE", "height"), "480");
        EXPECT_EQ(field("VIDIOCMCAPTURE", "format"), std::to_string(c.palette));
        EXPECT_EQ(field("VIDIOCSYNC", "frame"), "0");
        v4l1_close(dev);
    }
}

TEST_F(Capture, PalettesWithoutPlanesOpenButEveryGrabFails)
{
    // The open takes these palettes, so a caller learns that they have no plane layout only from
    // the -1 of its first grab.
    for (int palette : {4, 10}) {
        const V4L1Params p = params(320, 240, palette, 0, 1, 0);
        V4L1Device *dev = v4l1_open("/dev/video0", &p);
        ASSERT_NE(dev, nullptr) << palette;
        CaptureFrame f;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(v4l1_grab_frame(dev, &f), -1);
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "Unknown palette: " + std::to_string(palette) + "!\n");
        v4l1_close(dev);
    }
}

TEST_F(Capture, InterruptedSyncRepeatsOnlyTheSync)
{
    const V4L1Params p = params(320, 240, 15, 0, 1, 0);
    V4L1Device *dev = v4l1_open("/dev/video0", &p);
    ASSERT_NE(dev, nullptr);
    // A rule NAME@n:ERROR fails the nth request of that name, so the first three syncs fail and
    // the fourth goes through.
    setenv("VENCSIM_FAIL", "VIDIOCSYNC@1:EINTR,VIDIOCSYNC@2:EAGAIN,VIDIOCSYNC@3:EINTR", 1);
    CaptureFrame f;
    EXPECT_EQ(v4l1_grab_frame(dev, &f), 0);
    std::vector<std::string> got = calls();
    // One capture request and four syncs: the frame is already queued when the sync is
    // interrupted, so the grab waits again without queueing it a second time.
    std::vector<std::string> tail(got.end() - 5, got.end());
    EXPECT_EQ(tail,
              (std::vector<std::string>{"VIDIOCMCAPTURE", "VIDIOCSYNC", "VIDIOCSYNC", "VIDIOCSYNC", "VIDIOCSYNC"}));
    v4l1_close(dev);
}

TEST_F(Capture, FailedGrabReportsAndLeavesTheDeviceUsable)
{
    const V4L1Params p = params(320, 240, 15, 0, 1, 0);
    V4L1Device *dev = v4l1_open("/dev/video0", &p);
    ASSERT_NE(dev, nullptr);
    struct Case {
        const char *fail;
        const char *message;
        bool synced;
    };
    // EAGAIN is retried on the sync but not on the capture request, where it ends the grab with a
    // message of its own. A failed sync prints a second line with the frame index.
    const Case cases[] = {
        {"VIDIOCMCAPTURE@1:EAGAIN", "VIDIOCMCAPTURE-EAGAIN: Resource temporarily unavailable\n", false},
        {"VIDIOCMCAPTURE@1:EIO", "VIDIOCMCAPTURE: Input/output error\n", false},
        {"VIDIOCSYNC@1:EIO", "VIDIOCSYNC: Input/output error\nError: frame index: 0\n", true},
    };
    for (const Case &c : cases) {
        setenv("VENCSIM_FAIL", c.fail, 1);
        // The log keeps growing over the cases, as the device stays open, so each grab is measured
        // by the difference: one call when the capture request fails and no sync follows, two when
        // the sync fails.
        const size_t before = calls().size();
        CaptureFrame f;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(v4l1_grab_frame(dev, &f), -1);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(calls().size() - before, c.synced ? 2u : 1u) << c.fail;
        // The rule is still set but names only the first request, so this grab succeeds, and does
        // so without the device being opened again.
        EXPECT_EQ(v4l1_grab_frame(dev, &f), 0) << c.fail;
    }
    v4l1_close(dev);
}

TEST_F(Capture, RateLineEverySixHundredFrames)
{
    unsetenv("VENCSIM_LOG");  // 1200 grabs: keep the log out of the way
    const V4L1Params p = params(160, 120, 15, 0, 1, 0);
    V4L1Device *dev = v4l1_open("/dev/video1", &p);
    ASSERT_NE(dev, nullptr);
    CaptureFrame f;
    ::testing::internal::CaptureStdout();
    // One grab short of the first rate line, so nothing may be printed yet.
    for (int i = 0; i < 599; i++)
        ASSERT_EQ(v4l1_grab_frame(dev, &f), 0);
    fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    for (int round = 0; round < 2; round++) {
        ::testing::internal::CaptureStdout();
        // The first round makes only the 600th grab, the second makes grabs 601 to 1200; each must
        // end with exactly one line.
        for (int i = 0; i < (round == 0 ? 1 : 600); i++)
            ASSERT_EQ(v4l1_grab_frame(dev, &f), 0);
        fflush(stdout);
        std::string out = ::testing::internal::GetCapturedStdout();
        // With a start position of 0, rfind can match only at the very beginning, which makes this
        // a prefix check.
        EXPECT_EQ(out.rfind("/dev/video1 fps: ", 0), 0u) << out;
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_GT(atof(out.c_str() + strlen("/dev/video1 fps: ")), 0.0);
    }
    v4l1_close(dev);
}

TEST_F(Capture, CloseOfNullFails)
{
    // EncoderFixture::TearDown closes its capture without testing for null, as when a test never
    // opened one, so a null device must give an error and not a crash.
    EXPECT_EQ(v4l1_close(nullptr), -1);
    EXPECT_EQ(v4l1_scale_resolution(1, 2, 3, 4), 4);
}
