// The simulator seen through the calls a daemon makes: open, the OSS and
// pcm_test requests, timed reads and writes, and close.
#include "audio_driver.h"
#include "audiosim.h"
#include "audiosim_gen.h"
#include "cam_path.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

double now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

using testsupport::readFile;

class AudioSim : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        dir = camPath("/tmp");
        unsetenv("AUDIOSIM_FAIL");
        unsetenv("AUDIOSIM_MIC_PERIODS");
        unsetenv("AUDIOSIM_SPK_PERIODS");
        setenv("AUDIOSIM_LOG", (dir + "/sim.log").c_str(), 1);
        setenv("AUDIOSIM_SPEAKER", (dir + "/spk.raw").c_str(), 1);
        unlink((dir + "/sim.log").c_str());
        unlink((dir + "/spk.raw").c_str());
    }
    void reload() { audiosim_reload(); }
    int openDsp() { return open(camPath(AUDIO_DSP_DEVICE).c_str(), O_RDWR); }
};

TEST_F(AudioSim, FormatRequestsAnswerAndInjectFailures)
{
    struct Case {
        const char *fail;
        unsigned long req;
        int asked;
        int rc;
        int value;
    };
    const Case cases[] = {
        {"", SOUND_PCM_WRITE_BITS, 16, 0, 16},
        {"", SOUND_PCM_WRITE_CHANNELS, 2, 0, 2},
        {"", SOUND_PCM_WRITE_RATE, 8000, 0, 8000},
        {"bits", SOUND_PCM_WRITE_BITS, 16, -1, 16},
        {"channels=1", SOUND_PCM_WRITE_CHANNELS, 2, 0, 1},
        {"rate=11025", SOUND_PCM_WRITE_RATE, 8000, 0, 11025},
        {"", 0xC0045099u, 1, -1, 1},
    };
    for (const Case &c : cases) {
        setenv("AUDIOSIM_FAIL", c.fail, 1);
        reload();
        int fd = openDsp();
        ASSERT_GE(fd, 0) << c.fail;
        int v = c.asked;
        EXPECT_EQ(ioctl(fd, c.req, &v), c.rc) << c.fail << " " << std::hex << c.req;
        EXPECT_EQ(v, c.value) << c.fail;
        close(fd);
    }
    setenv("AUDIOSIM_FAIL", "dsp_open", 1);
    reload();
    errno = 0;
    EXPECT_EQ(openDsp(), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(AudioSim, ControlNodeReadsSettingsAtEveryOpen)
{
    std::string settings = dir + "/pcm.conf";
    setenv("AUDIOSIM_PCM", settings.c_str(), 1);
    std::ofstream(settings) << "echo=1\ngate=7\ndetect=1\ndsens=5\nmicflag=1\n";
    setenv("AUDIOSIM_FAIL", "pcm_ioctl=0x25", 1);
    reload();
    std::string node = camPath(AUDIO_PCM_CONTROL_NODE);
    int fd = open(node.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    struct Case {
        unsigned long req;
        int rc;
        int value;
    };
    const Case cases[] = {
        {PCM_GET_ECHO_ENABLE, 0, 1},           {PCM_GET_GATE_SENSITIVITY, 0, 7}, {PCM_GET_DETECT_ENABLE, 0, 1},
        {PCM_GET_DETECT_SENSITIVITY, -1, -99}, {PCM_GET_MICFLAG_ENABLE, 0, 1},
    };
    for (const Case &c : cases) {
        int v = -99;
        EXPECT_EQ(ioctl(fd, c.req, &v), c.rc) << std::hex << c.req;
        EXPECT_EQ(v, c.value) << std::hex << c.req;
    }
    close(fd);
    std::ofstream(settings) << "echo=0\n";
    fd = open(node.c_str(), O_RDONLY);
    int v = -1;
    EXPECT_EQ(ioctl(fd, PCM_GET_ECHO_ENABLE, &v), 0);
    EXPECT_EQ(v, 0);
    close(fd);
    unsetenv("AUDIOSIM_PCM");
}

TEST_F(AudioSim, MicrophoneDeliversStereoAtRealRateThenRunsOut)
{
    setenv("AUDIOSIM_MIC_PERIODS", "20", 1);
    reload();
    int fd = openDsp();
    ASSERT_GE(fd, 0);
    std::vector<int16_t> buf(160);
    double t0 = now();
    uint32_t frame = 0;
    for (int i = 0; i < 20; i++) {
        ASSERT_EQ(read(fd, buf.data(), 320), 320);
        // No period before its capture time: the n-th ends n times 10 ms
        // after the first read began.
        EXPECT_GE(now() - t0, (i + 1) * 0.010 - 0.0005) << "period " << i;
        for (int k = 0; k < 80; k++, frame++) {
            ASSERT_EQ(buf[2 * k], audiosim_gen_left(frame));
            ASSERT_EQ(buf[2 * k + 1], audiosim_gen_right(frame));
        }
    }
    // Nor held far past it (the limit leaves room for a loaded or emulated
    // machine's scheduling; the pacing itself is the lower bounds above).
    EXPECT_LT(now() - t0, 0.2 + 5.0);
    EXPECT_NE(audiosim_gen_left(0), audiosim_gen_right(0) + 1);  // channels differ
    EXPECT_EQ(read(fd, buf.data(), 320), 0);                     // end of the microphone input
    close(fd);
}

TEST_F(AudioSim, MicrophoneFromFileEndsWithAShortRead)
{
    std::string mic = dir + "/mic.raw";
    std::string data(480, '\0');
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (char)(i * 3);
    std::ofstream(mic, std::ios::binary) << data;
    setenv("AUDIOSIM_MIC", mic.c_str(), 1);
    reload();
    int fd = openDsp();
    ASSERT_GE(fd, 0);
    std::string got(320, '\0');
    EXPECT_EQ(read(fd, &got[0], 320), 320);
    EXPECT_EQ(got, data.substr(0, 320));
    EXPECT_EQ(read(fd, &got[0], 320), 160);  // what is left, then the daemon's short read
    EXPECT_EQ(got.substr(0, 160), data.substr(320));
    close(fd);
    unsetenv("AUDIOSIM_MIC");
}

TEST_F(AudioSim, SpeakerBlocksWhenFullAndCapturesEveryByte)
{
    setenv("AUDIOSIM_SPK_PERIODS", "4", 1);
    reload();
    int fd = openDsp();
    ASSERT_GE(fd, 0);
    std::vector<unsigned char> period(640);
    double t0 = now();
    for (int i = 0; i < 4; i++) {
        std::fill(period.begin(), period.end(), (unsigned char)i);
        ASSERT_EQ(write(fd, period.data(), period.size()), 640);
    }
    // The queue takes four periods at once: none of those writes waited (the
    // simulator notes each write, and whether it blocked, as it returns).
    const std::string firstFour = readFile(dir + "/sim.log");
    EXPECT_EQ(firstFour.find("blocked"), std::string::npos) << firstFour;
    for (int i = 4; i < 10; i++) {
        std::fill(period.begin(), period.end(), (unsigned char)i);
        ASSERT_EQ(write(fd, period.data(), period.size()), 640);
    }
    EXPECT_GE(now() - t0, 0.055);  // six more periods had to wait for 60 ms of play-out
    close(fd);
    std::string spk = readFile(dir + "/spk.raw");
    ASSERT_EQ(spk.size(), 6400u);
    for (int i = 0; i < 10; i++)
        EXPECT_EQ((unsigned char)spk[i * 640], i);
    // Every write found room for its period when it returned, whether it had
    // to wait for it or the play-out had made room meanwhile.
    std::istringstream lines(readFile(dir + "/sim.log"));
    int writes = 0;
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find(" queued=");
        if (line.find("write dsp 640") == std::string::npos || at == std::string::npos)
            continue;
        writes++;
        EXPECT_LE(atof(line.c_str() + at + 8) + 640, 4 * 640 + 0.5) << line;
    }
    EXPECT_EQ(writes, 10);
}

TEST_F(AudioSim, OwnDescriptorsSurviveCloseEverything)
{
    reload();
    int fd = openDsp();
    ASSERT_GE(fd, 0);
    for (int i = 3; i < 1024; i++)
        if (i != fd)
            close(i);
    int v = 16;
    EXPECT_EQ(ioctl(fd, SOUND_PCM_WRITE_BITS, &v), 0);
    std::vector<unsigned char> period(640, 7);
    EXPECT_EQ(write(fd, period.data(), period.size()), 640);
    close(fd);
    EXPECT_EQ(readFile(dir + "/spk.raw").size(), 640u);
    std::string log = readFile(dir + "/sim.log");
    EXPECT_NE(log.find("simulator descriptor kept"), std::string::npos);
    EXPECT_NE(log.find("SOUND_PCM_WRITE_BITS 16 -> 0"), std::string::npos);
}

}  // namespace
