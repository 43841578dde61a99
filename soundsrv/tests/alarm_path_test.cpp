// A sound on the microphone reaching the camera's alarm: the real soundsrv
// on the audio device simulator posts its sound event to the real alarmd,
// whose sound-detection rule lights the light, a request the I/O daemon's
// stand-in logs.  Runs in its own camera root and IPC namespace.
#include "daemon_harness.h"

#include "alarmd/tests/daemon_harness.h"
#include "msgq.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

const char *kReady = "ioctl pcm_test 0x83";  // soundsrv's first settings poll is done

// Light requests (0x9010, no payload) in the I/O stand-in's log.
int lightRequests(const std::string &log)
{
    std::istringstream lines(log);
    int n = 0;
    for (std::string line; std::getline(lines, line);)
        n += line.rfind("REQ id=0x9010 ", 0) == 0 && line.find(" len=0 ") != std::string::npos;
    return n;
}

// alarmd with one enabled sound-detection rule whose action is the light,
// and the I/O daemon's stand-in it sends the light request to.
class Alarm {
public:
    Alarm() : io("IO", MSGQ_KEY_IO_REPLY)
    {
        harness::clear_rules();
        d = std::make_unique<harness::Daemon>();
        started = d->wait_started() && client.connect();
        if (!started)
            return;
        started = harness::add_rule(client, harness::event_rule("sound", "AD", "LIGHTLED:NONE")) == 0;
    }
    ~Alarm()
    {
        if (d) {
            EXPECT_EQ(d->terminate(), 0) << d->err();
        }
    }
    // The light requests logged so far, after alarmd has handled every
    // event it holds and the stand-in has logged every request before ours.
    int lights()
    {
        EXPECT_TRUE(client.fence());
        int result = 0;
        EXPECT_EQ(IO_msgq_send(nullptr, 0, nullptr, nullptr, 0x9FFF, &result), 0);
        return lightRequests(io.log());
    }
    int lightsSoFar() { return lightRequests(io.log()); }

    harness::QueueServer io;
    std::unique_ptr<harness::Daemon> d;
    harness::RawClient client;
    bool started = false;
};

}  // namespace

// Three noise bursts at a detection sensitivity: bursts whose frame power
// is above the sensitivity's threshold light the light once per onset;
// quiet bursts below it light nothing, though soundsrv heard them (the
// level rose) and the same bursts are detected at a higher sensitivity.
TEST(AlarmPath, SoundOnsetsLightTheLightThroughAlarmd)
{
    struct Case {
        const char *name;
        int amp, sensitivity, lights;
    } cases[] = {
        // Uniform noise of peak 6000: frame power about 1.9e9, over 5's 4.2e7.
        {"loud", 6000, 5, 3},
        // Peak 200: about 2.1e6, under 5's threshold, over 9's 6.0e4.
        {"quiet", 200, 5, 0},
        {"quiet_sensitive", 200, 9, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Alarm alarm;
        ASSERT_TRUE(alarm.started) << alarm.d->err();
        ASSERT_EQ(alarm.lights(), 0) << "a light before any sound";
        Daemon d(c.name);
        writeFile(d.pcm, "echo=0\ngate=9\ndetect=1\ndsens=" + std::to_string(c.sensitivity) + "\nmicflag=0\n");
        std::string micPath = d.root + "/mic.raw";
        writeFile(micPath, burstMic(3, 1500, 400, c.amp));
        d.start({{"AUDIOSIM_MIC", micPath}});
        ASSERT_TRUE(d.waitLog(kReady));
        // Each burst raises the published level, which falls back to 1 in
        // the quiet after it: three falls, and soundsrv has heard them all.
        int32_t last = 0, falls = 0;
        EXPECT_TRUE(testsupport::wait_for(
            [&] {
                int32_t now = levelNow();
                falls += last >= 2 && now == 1;
                last = now;
                return falls >= 3 && alarm.lightsSoFar() >= c.lights;
            },
            30))
            << "bursts heard " << falls << ", lights " << alarm.lightsSoFar();
        if (c.lights == 0) {
            // Anything soundsrv might still post has had ample time to land.
            testsupport::wait_for([] { return false; }, 3);
        }
        EXPECT_EQ(alarm.lights(), c.lights);
        EXPECT_EQ(d.stop(), 0);
    }
}
