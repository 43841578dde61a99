// The real soundsrv, started on the audio device simulator inside its own
// camera root and IPC namespace, driven through its FIFOs by test clients.
#include "audiosim_gen.h"
#include "daemon_harness.h"
#include "codec.h"
#include "g711.h"
#include "soundsrv_state.h"

#include "audio_stream_proto.h"
#include "cam_path.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <cmath>
#include <cstring>
#include <sstream>

namespace {

const char *kReady = "ioctl pcm_test 0x83";  // the first tick's settings poll is done
const double kGraceSeconds = OUT_FIFO_GRACE_USEC / 1e6;

bool filesGone(const Client &c) { return !exists(c.outPath) && !exists(c.inPath); }

size_t countOf(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

std::vector<int16_t> samplesOf(const std::string &raw)
{
    std::vector<int16_t> v(raw.size() / 2);
    memcpy(v.data(), raw.data(), v.size() * 2);
    return v;
}

// The microphone frame (in 160-sample units of the left channel) that a
// payload was made from, or -1.
long frameIndexOf(const std::vector<uint8_t> &payload, uint8_t codec)
{
    for (long k = 0; k < 2000; k++) {
        bool match = true;
        for (int i = 0; i < 160 && match; i++) {
            int16_t s = audiosim_gen_left((uint32_t)(k * 160 + i));
            if (codec == CODEC_RAW) {
                int16_t got;
                memcpy(&got, &payload[2 * i], 2);
                match = got == s;
            } else {
                match = payload[i] == (codec == CODEC_PCMA ? alaw_encode(s) : ulaw_encode(s));
            }
        }
        if (match)
            return k;
    }
    return -1;
}

// What breaks the loop's 10-ms rhythm in the simulator's log, "" when
// nothing: every read takes the next microphone period (none skipped or read
// twice), and the loop is never long behind the device, which paces it: in
// every run of 50 reads one ends within 50 ms of its period's capture.  A
// loop the machine held up catches up at once (the periods are there); one
// that ticks too slowly falls further behind with every read.
std::string cadenceFault(const std::string &log)
{
    struct Read {
        double t;
        long period;
    };
    std::vector<Read> reads;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        const size_t at = line.find("period=");
        if (line.find(" read dsp ") != std::string::npos && at != std::string::npos)
            reads.push_back({atof(line.c_str()), atol(line.c_str() + at + 7)});
    }
    if (reads.size() < 20)
        return std::to_string(reads.size()) + " reads";
    // The capture's start, as late as the reads allow (none ends before its
    // period has been captured).
    double start = reads[0].t;
    for (size_t k = 0; k < reads.size(); k++) {
        if (reads[k].period != reads[0].period + (long)k)
            return "read " + std::to_string(k) + " took period " + std::to_string(reads[k].period);
        start = std::min(start, reads[k].t - (reads[k].period + 1) * 0.010);
    }
    for (size_t k = 0; k + 50 <= reads.size(); k++) {
        double nearest = 1e9;
        for (size_t j = k; j < k + 50; j++)
            nearest = std::min(nearest, reads[j].t - start - (reads[j].period + 1) * 0.010);
        if (nearest > 0.050)
            return "reads " + std::to_string(k) + " to " + std::to_string(k + 49) + " all " + std::to_string(nearest) +
                   " s or more behind the device";
    }
    return "";
}

// Decodes a G.711 byte stream with ffmpeg.
std::vector<int16_t> ffmpegDecode(const std::string &dir, const std::string &fmt, const std::string &data)
{
    std::string in = dir + "/in." + fmt, out = dir + "/out.raw";
    writeFile(in, data);
    unlink(out.c_str());
    int rc = runProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", fmt, "-ar", "8000", "-ac", "1", "-i", in,
                         "-f", "s16le", "-y", out});
    EXPECT_EQ(rc, 0) << "ffmpeg " << fmt;
    return samplesOf(readFile(out));
}

TEST(Daemon, StartUpSetsTheDeviceAndHoldsOneInstance)
{
    Daemon d("startup");
    d.start();
    ASSERT_TRUE(d.waitLog(kReady));
    std::string log = d.simLog();
    size_t open = log.find("open dsp flags=0x2");
    size_t bits = log.find("SOUND_PCM_WRITE_BITS 16 -> 0");
    size_t chans = log.find("SOUND_PCM_WRITE_CHANNELS 2 -> 0");
    size_t rate = log.find("SOUND_PCM_WRITE_RATE 8000 -> 0");
    ASSERT_NE(rate, std::string::npos) << log;
    EXPECT_LT(open, bits);
    EXPECT_LT(bits, chans);
    EXPECT_LT(chans, rate);

    std::string lock = readFile(camPath("/tmp/audio_player.lock"));
    ASSERT_EQ(lock.size(), 4u);
    int32_t pid;
    memcpy(&pid, lock.data(), 4);
    EXPECT_EQ(pid, d.pid);
    struct stat st;
    ASSERT_EQ(stat(camPath("/tmp/audio_player.lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0744u & ~(unsigned)umask(umask(0)));
    EXPECT_NE(shmget(6000, 8, 0), -1) << "the level segment is attached at start-up";

    // A second instance finds the lock and leaves the first one's FIFO alone.
    Daemon second = d;  // same files; no fresh control FIFO
    second.pid = -1;
    second.start();
    EXPECT_NE(second.wait(30), 0);
    EXPECT_TRUE(exists(camPath(AUDIO_CONTROL_PIPE)));
    EXPECT_TRUE(d.running());

    EXPECT_EQ(d.stop(SIGTERM), 0);
    EXPECT_FALSE(exists(camPath(AUDIO_CONTROL_PIPE)));
    EXPECT_TRUE(exists(camPath("/tmp/audio_player.lock")));

    // The lock stays: a new start exits at once until someone removes it.
    mkfifo(camPath(AUDIO_CONTROL_PIPE).c_str(), 0620);
    d.start();
    EXPECT_NE(d.wait(30), 0);
    EXPECT_TRUE(exists(camPath(AUDIO_CONTROL_PIPE)));
}

TEST(Daemon, SignalsStopCleanlyAndSigpipeIsIgnored)
{
    for (int sig : {SIGTERM, SIGINT}) {
        Daemon d("signals");
        d.start();
        ASSERT_TRUE(d.waitLog(kReady));
        kill(d.pid, SIGPIPE);
        // A fatal signal ends every thread before it runs on: once the loop
        // has read on after the signal was sent, the signal was ignored.
        const size_t reads = countOf(d.simLog(), "read dsp");
        ASSERT_TRUE(
            testsupport::wait_for([&] { return countOf(d.simLog(), "read dsp") >= reads + 3 || !d.running(); }, 30));
        EXPECT_TRUE(d.running());
        EXPECT_EQ(d.stop(sig), 0) << sig;
        EXPECT_FALSE(exists(camPath(AUDIO_CONTROL_PIPE)));
        // The device was closed once, by the clean-up.
        std::string log = d.simLog();
        EXPECT_EQ(logTimes(log, "close dsp").size(), 1u) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
    }
}

TEST(Daemon, FailuresOfDeviceAndSettingsNode)
{
    struct Case {
        const char *fail;
        const char *text;
        bool keepsRunning;
    };
    const Case cases[] = {
        {"dsp_open", "open /dev/dsp failed 2", false},
        {"bits=8", "unable to set sample size", true},
        {"channels=1", "unable to set number of channels", true},
        {"channels", "SOUND_PCM_WRITE_CHANNELS ioctl failed", true},
        {"rate", "SOUND_PCM_WRITE_RATE ioctl failed", true},
        {"pcm_open", "", false},
        {"pcm_ioctl=0x83", "", false},
        {"dsp_read", "", false},
    };
    for (const Case &c : cases) {
        Daemon d("fail");
        d.start({{"AUDIOSIM_FAIL", c.fail}});
        if (c.keepsRunning) {
            EXPECT_TRUE(d.waitLog(kReady)) << c.fail;
            EXPECT_TRUE(d.running()) << c.fail;
            EXPECT_EQ(d.stop(), 0) << c.fail;
        } else {
            EXPECT_EQ(d.wait(30), 1) << c.fail;
        }
        if (*c.text) {
            EXPECT_NE(d.stdoutText().find(c.text), std::string::npos) << c.fail << ": " << d.stdoutText();
        }
    }
    // No control FIFO: the daemon stops.
    Daemon d("fail");
    unlink(camPath(AUDIO_CONTROL_PIPE).c_str());
    d.start();
    EXPECT_EQ(d.wait(30), 1);
}

TEST(Daemon, SettingsArePolledOncePerSecondAndEchoChangesPrinted)
{
    Daemon d("settings");
    writeFile(d.pcm, "echo=0\n");
    d.start();
    ASSERT_TRUE(d.waitLog(kReady));
    writeFile(d.pcm, "echo=0x101\ngate=3\n");  // the driver's int is kept as its low byte
    EXPECT_TRUE(d.waitOut("check_audio_setting : echo 0 -> 1"));
    ASSERT_TRUE(testsupport::wait_for([&] { return countOf(d.simLog(), "open pcm_test") >= 3; }, 30));
    EXPECT_EQ(d.stop(), 0);
    std::vector<double> polls = logTimes(d.simLog(), "open pcm_test");
    std::vector<double> reads = logTimes(d.simLog(), "read dsp");
    ASSERT_GE(polls.size(), 3u);
    ASSERT_FALSE(reads.empty());
    EXPECT_LT(polls[0], reads[0]);  // the first tick polls before its first read
    // Once a second by the device's clock: 100 microphone periods (one read
    // each tick) from one poll to the next.
    std::istringstream lines(d.simLog());
    std::vector<int> between;
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" open pcm_test") != std::string::npos)
            between.push_back(0);
        else if (line.find(" read dsp ") != std::string::npos && !between.empty())
            between.back()++;
    }
    for (size_t i = 0; i + 1 < between.size(); i++)
        EXPECT_EQ(between[i], 100) << "reads after poll " << i;
}

TEST(Daemon, FourStreamsFramedAndDecodedByFfmpeg)
{
    Daemon d("streams");
    d.start();
    ASSERT_TRUE(d.waitLog(kReady));
    struct Want {
        const char *codec, *subtype;
        uint8_t codecByte;
        uint32_t len;
        const char *line;
    };
    const Want wants[] = {
        {"G711", "PCMA", CODEC_PCMA, 160, "Now stream 0 enc/dec is G.711 A-law"},
        {"G711", "PCMA", CODEC_PCMA, 160, "Now stream 1 enc/dec is G.711 A-law"},
        {"G711", "", CODEC_PCMU, 160, "Now stream 2 enc/dec is G.711 U-law"},
        {"PCM", "", CODEC_RAW, 320, "Now enc/dec is PCM raw data"},
    };
    std::vector<Client *> clients;
    std::vector<double> opened, written;
    for (int i = 0; i < 4; i++) {
        clients.push_back(new Client(10 + i));
        clients[i]->openEnds();
        opened.push_back(monoNow());
        clients[i]->request(wants[i].codec, wants[i].subtype);
        written.push_back(monoNow());
        EXPECT_EQ(clients[i]->reply(), i);
        EXPECT_TRUE(d.waitOut(wants[i].line)) << wants[i].line;
    }
    Client fifth(20);
    fifth.openEnds();
    fifth.request("G711", "PCMU");
    EXPECT_EQ(fifth.reply(), AUDIO_ERR_STREAM_FULL);
    EXPECT_TRUE(d.waitOut("open_audio_codec : audio stream is full"));

    const int kFrames = 40;
    std::vector<std::vector<Frame>> got(4);
    for (int n = 0; n < kFrames; n++)
        for (int i = 0; i < 4; i++) {
            Frame f;
            ASSERT_TRUE(clients[i]->readFrame(&f)) << i << " frame " << n;
            got[i].push_back(f);
        }
    std::vector<long> firstFrame(4);
    for (int i = 0; i < 4; i++) {
        const Want &w = wants[i];
        const audio_frame_hdr &h0 = got[i][0].hdr;
        double t0 = h0.sec + h0.usec / 1e6;
        EXPECT_GE(t0, opened[i] - 0.001) << i;  // the stream's open time
        // taken at the daemon's first tick after the request was written: at
        // most the read of the tick under way lies between them
        size_t ticks = 0;
        for (double r : logTimes(d.simLog(), "read dsp"))
            ticks += r > written[i] && r < t0;
        EXPECT_LE(ticks, 2u) << i;
        firstFrame[i] = frameIndexOf(got[i][0].payload, w.codecByte);
        ASSERT_GE(firstFrame[i], 0) << "stream " << i << " is not the left microphone channel";
        for (int n = 0; n < kFrames; n++) {
            const audio_frame_hdr &h = got[i][n].hdr;
            EXPECT_EQ(h.seq, (uint32_t)n + 1) << i;
            EXPECT_EQ(h.len, w.len) << i;
            uint64_t usec = (uint64_t)h.sec * 1000000 + h.usec;
            uint64_t usec0 = (uint64_t)h0.sec * 1000000 + h0.usec;
            EXPECT_EQ(usec - usec0, (uint64_t)n * 20000) << i << " frame " << n;
            EXPECT_LT(h.usec, 1000000u);
            EXPECT_EQ(frameIndexOf(got[i][n].payload, w.codecByte), firstFrame[i] + n) << i << " frame " << n;
        }
    }
    // ffmpeg decodes the G.711 streams to exactly the microphone's G.711 round trip.
    for (int i : {0, 2}) {
        std::string data;
        for (const Frame &f : got[i])
            data.append((const char *)f.payload.data(), f.payload.size());
        bool alaw = wants[i].codecByte == CODEC_PCMA;
        std::vector<int16_t> pcm = ffmpegDecode(d.root, alaw ? "alaw" : "mulaw", data);
        ASSERT_EQ(pcm.size(), (size_t)kFrames * 160) << i;
        for (size_t k = 0; k < pcm.size(); k++) {
            int16_t mic = audiosim_gen_left((uint32_t)(firstFrame[i] * 160 + k));
            int16_t want = alaw ? alaw_decode(alaw_encode(mic)) : ulaw_decode(ulaw_encode(mic));
            ASSERT_EQ(pcm[k], want) << "stream " << i << " sample " << k;
        }
    }

    // A client that closes its ends ends its stream: its FIFO files go and
    // its slot is free for the next request.
    for (int i = 3; i >= 0; i--) {
        clients[i]->closeEnds();
        ASSERT_TRUE(testsupport::wait_for([&] { return filesGone(*clients[i]); }, kGraceSeconds * 5)) << i;
        delete clients[i];
        clients[i] = new Client(60 + i);
        clients[i]->openEnds();
        clients[i]->request("RAW", "");
        EXPECT_EQ(clients[i]->reply(), i);
    }

    // Stopping removes every open stream's FIFO files.
    EXPECT_EQ(d.stop(), 0);
    for (int i = 0; i < 4; i++) {
        EXPECT_FALSE(exists(clients[i]->outPath)) << i;
        EXPECT_FALSE(exists(clients[i]->inPath)) << i;
    }
    for (Client *c : clients)
        delete c;
}

struct Listen {
    const char *codec, *subtype, *line;
    uint32_t len;
};

// Opens one listener per request, from pipe `firstPipe` on: each is
// answered with its slot and its line is printed.
std::vector<std::unique_ptr<Client>> openListeners(Daemon &d, int firstPipe, const std::vector<Listen> &want)
{
    std::vector<std::unique_ptr<Client>> clients;
    for (size_t i = 0; i < want.size(); i++) {
        clients.push_back(std::make_unique<Client>(firstPipe + (int)i));
        clients[i]->openEnds();
        clients[i]->request(want[i].codec, want[i].subtype);
        EXPECT_EQ(clients[i]->reply(), (int)i) << want[i].subtype;
        EXPECT_TRUE(d.waitOut(want[i].line)) << want[i].line;
    }
    return clients;
}

// Reads `frames` frames from each listener, numbered from 1 and of its
// length; returns each one's payload bytes.
std::vector<std::string> collect(std::vector<std::unique_ptr<Client>> &clients, const std::vector<Listen> &want,
                                 int frames)
{
    std::vector<std::string> data(clients.size());
    for (int n = 0; n < frames; n++)
        for (size_t i = 0; i < clients.size(); i++) {
            Frame f;
            EXPECT_TRUE(clients[i]->readFrame(&f)) << i << " frame " << n;
            EXPECT_EQ(f.hdr.len, want[i].len) << want[i].subtype;
            EXPECT_EQ(f.hdr.seq, (uint32_t)n + 1) << want[i].subtype;
            data[i].append((const char *)f.payload.data(), f.payload.size());
        }
    return data;
}

std::vector<int16_t> leftOf(const std::string &stereo)
{
    std::vector<int16_t> v;
    for (size_t i = 0; i + 3 < stereo.size(); i += 4) {
        int16_t s;
        memcpy(&s, stereo.data() + i, 2);
        v.push_back(s);
    }
    return v;
}

// A microphone file of `seconds`: the left channel two tones, the right
// channel silent.
std::string toneMic(double seconds, double amp)
{
    std::vector<int16_t> v;
    for (int i = 0; i < (int)(seconds * 8000); i++) {
        double t = i / 8000.0;
        v.push_back(
            (int16_t)std::lround(amp * (0.6 * std::sin(2 * M_PI * 440 * t) + 0.4 * std::sin(2 * M_PI * 1230 * t))));
        v.push_back(0);
    }
    return std::string((const char *)v.data(), v.size() * 2);
}

// Signal-to-noise ratio in dB of `got` against `ref`, with `got` placed at
// the offset into `ref` where it fits best.
double bestSnr(const std::vector<int16_t> &ref, const std::vector<int16_t> &got, size_t skip, size_t maxOffset)
{
    double best = -1e9;
    for (size_t off = 0; off < maxOffset && off + got.size() <= ref.size(); off++) {
        double sig = 0, err = 0;
        for (size_t i = skip; i < got.size(); i++) {
            double r = ref[off + i], e = got[i] - r;
            sig += r * r;
            err += e * e;
        }
        best = std::max(best, 10 * std::log10(sig / std::max(err, 1.0)));
    }
    return best;
}

// Four G.726 listeners, one per rate, each with its own coder: the frames are
// bits x 20 bytes per 20 ms, ffmpeg decodes the 16- to 32-kbit/s streams as
// little-endian G.726 to the microphone's tones, and the daemon's own decoder
// rebuilds every stream from its bytes.
TEST(Daemon, G726StreamsAtFourRatesDecodedByFfmpeg)
{
    Daemon d("g726");
    std::string mic = toneMic(60, 9000);
    std::string micPath = d.root + "/mic.raw";
    writeFile(micPath, mic);
    std::vector<int16_t> left = leftOf(mic);
    d.start({{"AUDIOSIM_MIC", micPath}});
    ASSERT_TRUE(d.waitLog(kReady));
    struct Rate {
        const char *subtype;
        uint8_t codec;
        int bits;
        const char *line;
        double ownFloor, ffmpegFloor;
    };
    const Rate rates[] = {
        {"G726-16", CODEC_G726_16, 2, "enc/dec is G.726 16 kbps data", 13, 13},
        {"G726-24", CODEC_G726_24, 3, "enc/dec is G.726 24 kbps data", 20, 20},
        {"G726-32", CODEC_G726_32, 4, "enc/dec is G.726 32 kbps data", 27, 26},
        {"G726-40", CODEC_G726_40, 5, "enc/dec is G.726 40 kbps data", 32, 0},
    };
    std::vector<Listen> want;
    for (const Rate &r : rates)
        want.push_back({"G726", r.subtype, r.line, (uint32_t)r.bits * 20});
    auto clients = openListeners(d, 30, want);
    const int kFrames = 100;
    std::vector<std::string> data = collect(clients, want, kFrames);
    EXPECT_EQ(d.stop(), 0);

    for (int i = 0; i < 4; i++) {
        const Rate &r = rates[i];
        audio_stream s;
        memset(&s, 0, sizeof s);
        s.codec = s.enc_mode = s.dec_mode = r.codec;
        ASSERT_EQ(codec_open(&s), 0);
        std::vector<int16_t> own(kFrames * 160);
        std::vector<uint8_t> part(DEC_PART_BYTES);
        ASSERT_EQ(decode((uint8_t *)own.data(), (const uint8_t *)data[i].data(), (int)data[i].size(), &s, part.data()),
                  kFrames * 320);
        // The first 40 ms are the coder's adaptation from its reset state.
        double ownSnr = bestSnr(left, own, 320, 16000);
        EXPECT_GT(ownSnr, r.ownFloor) << r.subtype;
        printf("%s: own decoder %.1f dB against the microphone\n", r.subtype, ownSnr);
        if (r.ffmpegFloor <= 0)
            continue;  // ffmpeg's 40-kbit/s decoder departs from the Recommendation
        std::string in = d.root + "/in.g726", out = d.root + "/out.raw";
        writeFile(in, data[i]);
        unlink(out.c_str());
        ASSERT_EQ(runProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "g726le", "-code_size",
                              std::to_string(r.bits), "-sample_rate", "8000", "-i", in, "-f", "s16le", "-y", out}),
                  0);
        std::vector<int16_t> theirs = samplesOf(readFile(out));
        ASSERT_EQ(theirs.size(), own.size()) << r.subtype;
        double ffSnr = bestSnr(left, theirs, 320, 16000);
        EXPECT_GT(ffSnr, r.ffmpegFloor) << r.subtype;
        printf("%s: ffmpeg %.1f dB against the microphone\n", r.subtype, ffSnr);
    }
}

// Talk-back in G.726 plays as the coder decodes it from its reset state.
TEST(Daemon, InboundG726PlaysAsDecoded)
{
    Daemon d("talkback726");
    std::vector<int16_t> pcm(160 * 30);
    for (size_t i = 0; i < pcm.size(); i++)
        pcm[i] = (int16_t)(7000 * std::sin(2 * M_PI * 500 * i / 8000.0));
    std::string in = d.root + "/talk.raw", coded = d.root + "/talk.g726";
    writeFile(in, std::string((const char *)pcm.data(), pcm.size() * 2));
    ASSERT_EQ(runProgram({"ffmpeg", "-nostdin", "-loglevel", "error",  "-f",   "s16le", "-ar", "8000",   "-ac", "1",
                          "-i",     in,         "-c:a",      "g726le", "-b:a", "24000", "-f",  "g726le", "-y",  coded}),
              0);
    std::string g726 = readFile(coded);
    ASSERT_EQ(g726.size(), pcm.size() * 3 / 8);
    audio_stream s;
    memset(&s, 0, sizeof s);
    s.codec = s.enc_mode = s.dec_mode = CODEC_G726_24;
    ASSERT_EQ(codec_open(&s), 0);
    std::vector<int16_t> want(pcm.size());
    std::vector<uint8_t> part(DEC_PART_BYTES);
    ASSERT_EQ(decode((uint8_t *)want.data(), (const uint8_t *)g726.data(), (int)g726.size(), &s, part.data()),
              (int)pcm.size() * 2);
    d.start();
    ASSERT_TRUE(d.waitLog(kReady));
    Client c(56);
    c.openEnds();
    c.request("G726", "G726-24");
    ASSERT_EQ(c.reply(), 0);
    // 50-byte packets: blocks of 60 bytes straddle them.
    for (size_t off = 0, seq = 1; off < g726.size(); off += 50, seq++)
        c.sendPacket((uint32_t)seq, g726.data() + off, (uint32_t)std::min<size_t>(50, g726.size() - off));
    auto played = [&] {
        std::vector<int16_t> spk = samplesOf(readFile(d.speaker));
        std::vector<int16_t> l;
        for (size_t i = 0; i + 1 < spk.size(); i += 2)
            l.push_back(spk[i]);
        return std::search(l.begin(), l.end(), want.begin(), want.end()) != l.end();
    };
    EXPECT_TRUE(testsupport::wait_for(played, 10)) << "the decoded talk-back is not in the loudspeaker capture";
    EXPECT_EQ(d.stop(), 0);
}

// Power of the component of `x` at `hz` (Goertzel, normalised by length).
double powerAt(const std::vector<int16_t> &x, size_t from, double hz)
{
    double w = 2 * M_PI * hz / 8000, c = 2 * std::cos(w), s1 = 0, s2 = 0;
    for (size_t i = from; i < x.size(); i++) {
        double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double n = (double)(x.size() - from);
    return (s1 * s1 + s2 * s2 - c * s1 * s2) / (n * n);
}

// What a fresh opencore encoder makes of `frames` frames of `pcm` from
// frame `first` on.
std::string opencoreEncode(int mode, const std::vector<int16_t> &pcm, long first, int frames)
{
    void *enc = Encoder_Interface_init(0);
    std::string out;
    for (int f = 0; f < frames; f++) {
        int16_t in[160];
        uint8_t buf[64];
        memcpy(in, pcm.data() + (first + f) * 160, sizeof in);
        int n = Encoder_Interface_Encode(enc, (Mode)mode, in, buf, 0);
        out.append((const char *)buf, n);
    }
    Encoder_Interface_exit(enc);
    return out;
}

// Two AMR listeners in different modes: their bytes are opencore's encoder's
// on the microphone's frames, and ffmpeg decodes them to the microphone's
// tones at its level.
TEST(Daemon, AmrStreamsEqualOpencoreAndDecodeWithFfmpeg)
{
    Daemon d("amr");
    std::string mic = toneMic(60, 9000);
    std::string micPath = d.root + "/mic.raw";
    writeFile(micPath, mic);
    std::vector<int16_t> left = leftOf(mic);
    d.start({{"AUDIOSIM_MIC", micPath}});
    ASSERT_TRUE(d.waitLog(kReady));
    // The level tolerance: 4.75 kbit/s renders a steady tone a few dB low.
    struct Mode {
        const char *subtype;
        int mode;
        uint32_t len;
        const char *line;
        double levelDb;
    };
    const Mode modes[] = {
        {"", AMR_MR122, 32, "Now stream 0 enc/dec is AMR 7 mode", 2},
        {"AMR-MR475", AMR_MR475, 13, "Now stream 1 enc/dec is AMR 0 mode", 4.5},
    };
    std::vector<Listen> want;
    for (const Mode &m : modes)
        want.push_back({"AMR", m.subtype, m.line, m.len});
    auto clients = openListeners(d, 40, want);
    const int kFrames = 100;
    std::vector<std::string> data = collect(clients, want, kFrames);
    EXPECT_EQ(d.stop(), 0);

    auto energy = [](const std::vector<int16_t> &x, size_t from, size_t to) {
        double e = 0;
        for (size_t i = from; i < to; i++)
            e += (double)x[i] * x[i];
        return e / (double)(to - from);
    };
    double micEnergy = energy(left, 0, 16000);
    for (int i = 0; i < 2; i++) {
        const Mode &m = modes[i];
        // The microphone frame the stream began with: the one a fresh
        // encoder turns into the first payload.
        long first = -1;
        for (long k = 0; k < 400 && first < 0; k++)
            if (opencoreEncode(m.mode, left, k, 1) == data[i].substr(0, m.len))
                first = k;
        ASSERT_GE(first, 0) << m.subtype;
        EXPECT_EQ(data[i], opencoreEncode(m.mode, left, first, kFrames)) << m.subtype;

        std::string in = d.root + "/in.amr", out = d.root + "/out.raw";
        writeFile(in, "#!AMR\n" + data[i]);
        unlink(out.c_str());
        ASSERT_EQ(
            runProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "amr", "-i", in, "-f", "s16le", "-y", out}),
            0);
        std::vector<int16_t> pcm = samplesOf(readFile(out));
        ASSERT_EQ(pcm.size(), (size_t)kFrames * 160) << m.subtype;
        double tone = powerAt(pcm, 1600, 440), off = powerAt(pcm, 1600, 2500);
        double levelDb = 10 * std::log10(energy(pcm, 1600, pcm.size()) / micEnergy);
        EXPECT_LT(std::fabs(levelDb), m.levelDb) << m.subtype;
        EXPECT_GT(10 * std::log10(tone / off), 20) << m.subtype;
    }
}

// AMR talk-back, with frames split across packets, one-byte no-data frames
// and a bad frame, plays as opencore decodes the same frames.
TEST(Daemon, InboundAmrPlaysAsOpencoreDecodes)
{
    Daemon d("talkbackamr");
    std::vector<int16_t> pcm(160 * 40);
    for (size_t i = 0; i < pcm.size(); i++)
        pcm[i] = (int16_t)(7000 * std::sin(2 * M_PI * 500 * i / 8000.0));
    std::string coded = opencoreEncode(AMR_MR122, pcm, 0, 40);
    std::string noData(1, (char)0x7C);
    // Frames 10 and 11 become no data, frame 20 is marked bad (Q=0).
    std::string stream;
    std::vector<std::pair<std::string, int>> frames;
    for (int f = 0; f < 40; f++) {
        std::string fr = coded.substr(f * 32, 32);
        if (f == 10 || f == 11)
            fr = noData;
        int bfi = 0;
        if (f == 20) {
            fr[0] = (char)(fr[0] & ~0x04);
            bfi = 1;
        }
        stream += fr;
        frames.push_back({fr, bfi});
    }
    std::vector<int16_t> want;
    void *dec = Decoder_Interface_init();
    for (const auto &f : frames) {
        int16_t out[160];
        Decoder_Interface_Decode(dec, (const uint8_t *)f.first.data(), out, f.second);
        want.insert(want.end(), out, out + 160);
    }
    Decoder_Interface_exit(dec);
    d.start();
    ASSERT_TRUE(d.waitLog(kReady));
    Client c(57);
    c.openEnds();
    c.request("AMR", "AMR-MR122");
    ASSERT_EQ(c.reply(), 0);
    // 45-byte packets: most frames straddle two.
    for (size_t off = 0, seq = 1; off < stream.size(); off += 45, seq++)
        c.sendPacket((uint32_t)seq, stream.data() + off, (uint32_t)std::min<size_t>(45, stream.size() - off));
    auto played = [&] {
        std::vector<int16_t> l = leftOf(readFile(d.speaker));
        return std::search(l.begin(), l.end(), want.begin(), want.end()) != l.end();
    };
    EXPECT_TRUE(testsupport::wait_for(played, 10)) << "the decoded talk-back is not in the loudspeaker capture";
    EXPECT_EQ(d.stop(), 0);
}

// An MP3 listener gets 72-ms frames that ffprobe sees as 8-kHz mono MP3 and
// ffmpeg decodes to the microphone's tones.  The junk it sends inbound is
// read and not played, and does not halve another client's talk-back.
TEST(Daemon, Mp3StreamDecodesAndItsInboundIsNotPlayed)
{
    Daemon d("mp3");
    std::string mic = toneMic(60, 9000);
    std::string micPath = d.root + "/mic.raw";
    writeFile(micPath, mic);
    d.start({{"AUDIOSIM_MIC", micPath}});
    ASSERT_TRUE(d.waitLog(kReady));
    Client m(45);
    m.openEnds();
    m.request("MP3", "");
    ASSERT_EQ(m.reply(), 0);
    EXPECT_TRUE(d.waitOut("Now stream 0 enc/dec is MP3"));
    EXPECT_TRUE(d.waitOut("mp3_open : framesize=576, id3v2_size=0"));
    std::string junk(300, '\0');
    for (size_t i = 0; i < junk.size(); i++)
        junk[i] = (char)(i * 73 + 11);
    for (uint32_t seq = 1; seq <= 20; seq++)
        m.sendPacket(seq, junk.data(), (uint32_t)junk.size());

    // G.711 talk-back from a second client plays at full level.
    std::vector<int16_t> talk(160 * 20);
    for (size_t i = 0; i < talk.size(); i++)
        talk[i] = (int16_t)(((i * 53) % 1600) * 10 - 8000);
    std::string alaw;
    std::vector<int16_t> want;
    for (int16_t v : talk) {
        alaw += (char)alaw_encode(v);
        want.push_back(alaw_decode(alaw_encode(v)));
    }
    Client g(46);
    g.openEnds();
    g.request("G711", "PCMA");
    ASSERT_EQ(g.reply(), 1);
    for (size_t off = 0, seq = 1; off < alaw.size(); off += 320, seq++)
        g.sendPacket((uint32_t)seq, alaw.data() + off, 320);

    const int kFrames = 25;
    std::string data;
    uint64_t firstUsec = 0;
    for (int n = 0; n < kFrames; n++) {
        Frame f;
        ASSERT_TRUE(m.readFrame(&f)) << "frame " << n;
        EXPECT_EQ(f.hdr.seq, (uint32_t)n + 1);
        uint64_t usec = (uint64_t)f.hdr.sec * 1000000 + f.hdr.usec;
        if (n == 0)
            firstUsec = usec;
        EXPECT_EQ(usec - firstUsec, (uint64_t)n * 72000) << "frame " << n;
        data.append((const char *)f.payload.data(), f.payload.size());
    }
    auto played = [&] {
        std::vector<int16_t> l = leftOf(readFile(d.speaker));
        return std::search(l.begin(), l.end(), want.begin(), want.end()) != l.end();
    };
    EXPECT_TRUE(testsupport::wait_for(played, 10)) << "the talk-back is not in the loudspeaker capture at full level";
    EXPECT_EQ(d.stop(), 0);

    std::string in = d.root + "/in.mp3", out = d.root + "/out.raw", probe = d.root + "/probe.txt";
    writeFile(in, data);
    ASSERT_EQ(runProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels", "-of",
                          "default=nw=1", "-o", probe, in}),
              0);
    std::string info = readFile(probe);
    EXPECT_NE(info.find("codec_name=mp3"), std::string::npos) << info;
    EXPECT_NE(info.find("sample_rate=8000"), std::string::npos) << info;
    EXPECT_NE(info.find("channels=1"), std::string::npos) << info;
    ASSERT_EQ(runProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "mp3", "-i", in, "-f", "s16le", "-y", out}),
              0);
    std::vector<int16_t> pcm = samplesOf(readFile(out));
    EXPECT_GE(pcm.size(), (size_t)(kFrames - 1) * 576) << "72 ms per frame";
    ASSERT_GT(pcm.size(), 3000u);
    EXPECT_GT(10 * std::log10(powerAt(pcm, 1000, 440) / powerAt(pcm, 1000, 2500)), 20);
}

// Talk-back encoded by ffmpeg plays on the loudspeaker sample-exact, in both
// channels, at full level for a single stream.
TEST(Daemon, InboundG711FromFfmpegPlaysExactly)
{
    Daemon d("talkback");
    std::vector<int16_t> pcm(160 * 30);
    for (size_t i = 0; i < pcm.size(); i++)
        pcm[i] = (int16_t)(((i * 37) % 2000) * 9 - 9000);
    std::string in = d.root + "/talk.raw", coded = d.root + "/talk.alaw";
    writeFile(in, std::string((const char *)pcm.data(), pcm.size() * 2));
    ASSERT_EQ(runProgram({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "s16le", "-ar", "8000", "-ac", "1", "-i",
                          in, "-f", "alaw", "-y", coded}),
              0);
    std::string alaw = readFile(coded);
    ASSERT_EQ(alaw.size(), pcm.size());
    d.start();
    ASSERT_TRUE(d.waitLog(kReady));
    Client c(55);
    c.openEnds();
    c.request("G711", "PCMA");
    ASSERT_EQ(c.reply(), 0);
    // 240-byte packets (30 ms): every other frame crosses a packet boundary.
    for (size_t off = 0, seq = 5; off < alaw.size(); off += 240, seq++)
        c.sendPacket((uint32_t)seq, alaw.data() + off, (uint32_t)std::min<size_t>(240, alaw.size() - off));
    std::vector<int16_t> want;
    for (unsigned char b : alaw)
        want.push_back(alaw_decode(b));
    std::vector<int16_t> left;
    auto played = [&] {
        std::vector<int16_t> spk = samplesOf(readFile(d.speaker));
        left.clear();
        for (size_t i = 0; i + 1 < spk.size(); i += 2)
            left.push_back(spk[i]);
        return std::search(left.begin(), left.end(), want.begin(), want.end()) != left.end();
    };
    EXPECT_TRUE(testsupport::wait_for(played, 10)) << "the decoded talk-back is not in the loudspeaker capture";
    EXPECT_EQ(d.stop(), 0);
    std::vector<int16_t> spk = samplesOf(readFile(d.speaker));
    for (size_t i = 0; i + 1 < spk.size(); i += 2)
        ASSERT_EQ(spk[i], spk[i + 1]) << i;
}

TEST(Daemon, G711DecodeTableMatchesFfmpeg)
{
    std::string codes;
    for (int c = 0; c < 256; c++)
        codes.push_back((char)c);
    std::string dir = camPath("/tmp");
    std::vector<int16_t> a = ffmpegDecode(dir, "alaw", codes);
    std::vector<int16_t> u = ffmpegDecode(dir, "mulaw", codes);
    ASSERT_EQ(a.size(), 256u);
    ASSERT_EQ(u.size(), 256u);
    for (int c = 0; c < 256; c++) {
        EXPECT_EQ(alaw_decode((uint8_t)c), a[c]) << c;
        EXPECT_EQ(ulaw_decode((uint8_t)c), u[c]) << c;
    }
}

TEST(Daemon, RequestsThatOpenNothing)
{
    Daemon d("requests");
    d.start();
    ASSERT_TRUE(d.waitLog(kReady));

    // In FIFO missing: the slot number, then -3; the out FIFO is removed.
    {
        Client c(30);
        unlink(c.inPath.c_str());
        c.openEnds();
        c.request("G711", "PCMA");
        EXPECT_EQ(c.reply(), 0);
        EXPECT_EQ(c.reply(), AUDIO_ERR_PIPE);
        // The daemon removes the file just after writing the reply.
        EXPECT_TRUE(testsupport::wait_for([&] { return !exists(c.outPath); }, 5));
    }
    // Out path is a link to a file, or a regular file: never written, never removed.
    {
        Client c(31, false);
        std::string target = d.root + "/victim";
        writeFile(target, "keep");
        ASSERT_EQ(symlink(target.c_str(), c.outPath.c_str()), 0);
        mkfifo(c.inPath.c_str(), 0660);
        c.request("RAW", "");
        EXPECT_TRUE(d.waitOut("open_audio_codec : open OUT2 /dev/audio_out_pipe_31 failed"));
        Client r(32, false);
        writeFile(r.outPath, "");
        mkfifo(r.inPath.c_str(), 0660);
        r.request("RAW", "");
        EXPECT_TRUE(d.waitOut("open_audio_codec : open OUT2 /dev/audio_out_pipe_32 failed"));
        // Both refusals are printed after the open they refuse: the files
        // are as they stay.
        EXPECT_EQ(readFile(target), "keep");
        EXPECT_TRUE(exists(c.outPath));
        EXPECT_EQ(readFile(r.outPath), "");
    }
    // Out-of-range pipe numbers and ignored commands.
    {
        Client big(1000, false);
        big.request("RAW", "");
        EXPECT_TRUE(d.waitOut("pipe number 1000 out of range"));
        Client c(33);
        c.openEnds();
        c.request("G711", "PCMA", 2);
        EXPECT_EQ(c.reply(0.3), INT32_MIN);
        c.request("G711", "PCMU");
        EXPECT_EQ(c.reply(), 0);
        EXPECT_TRUE(d.waitOut("Now stream 0 enc/dec is G.711 U-law"));
        // The same pipe number again would corrupt the live stream: refused.
        c.request("RAW", "");
        EXPECT_TRUE(d.waitOut("open_audio_codec : pipe 33 is already in use"));
    }
    EXPECT_TRUE(d.running());
    EXPECT_EQ(d.stop(), 0);
}

// Two clients talk at once: the loudspeaker plays both, each at half level,
// and one skipped sequence number does not silence a stream.
TEST(Daemon, TwoInboundStreamsMixIntoTheLoudspeaker)
{
    Daemon d("mix");
    d.start();
    ASSERT_TRUE(d.waitLog(kReady));
    Client a(40), b(41);
    a.openEnds();
    b.openEnds();
    a.request("RAW", "");
    b.request("G711", "PCMA");
    ASSERT_EQ(a.reply(), 0);
    ASSERT_EQ(b.reply(), 1);
    const int kPackets = 40;
    std::vector<int16_t> pa(160, 1000);
    std::vector<uint8_t> pb(160, alaw_encode(3000));  // decodes to 3008
    for (int n = 0; n < kPackets; n++) {
        a.sendPacket(100 + n, pa.data(), 320);
        b.sendPacket(n < 20 ? n : n + 1, pb.data(), 160);  // b skips a number half-way
    }
    const int16_t kBoth = 1000 / 2 + 3008 / 2;
    EXPECT_TRUE(testsupport::wait_for(
        [&] {
            std::vector<int16_t> spk = samplesOf(readFile(d.speaker));
            return std::count(spk.begin(), spk.end(), kBoth) >= (kPackets - 2) * 160L * 2;
        },
        10));
    EXPECT_EQ(d.stop(), 0);
    std::vector<int16_t> spk = samplesOf(readFile(d.speaker));
    ASSERT_EQ(spk.size() % 2, 0u);
    long both = 0, other = 0;
    for (size_t i = 0; i + 1 < spk.size(); i += 2) {
        ASSERT_EQ(spk[i], spk[i + 1]) << "left and right differ at " << i;
        int16_t s = spk[i];
        if (s == kBoth)
            both++;
        else if (s != 0 && s != 1000 && s != 3008 && s != 1504 && s != 500)
            other++;
    }
    EXPECT_GE(both, (kPackets - 2) * 160L);
    EXPECT_EQ(other, 0);
}

// A client slower than a tick to open its ends keeps its stream.
TEST(Daemon, LateClientKeepsItsStream)
{
    Daemon d("late");
    d.start();
    ASSERT_TRUE(d.waitLog(kReady));
    Client c(50);
    c.request("PCM", "");
    // The client comes 20 ticks later by the daemon's clock (its microphone
    // reads), within the grace.
    const size_t reads = countOf(d.simLog(), "read dsp");
    ASSERT_TRUE(testsupport::wait_for([&] { return countOf(d.simLog(), "read dsp") >= reads + 20; }, 30));
    c.openEnds();
    EXPECT_EQ(c.reply(), 0);
    Frame f;
    ASSERT_TRUE(c.readFrame(&f));
    EXPECT_GT(f.hdr.seq, 1u);  // frames before the reader came were dropped and counted
    std::vector<int16_t> p(160, 4321);
    for (int n = 0; n < 10; n++)
        c.sendPacket(n, p.data(), 320);
    auto played = [&] {
        std::vector<int16_t> spk = samplesOf(readFile(d.speaker));
        return std::count(spk.begin(), spk.end(), (int16_t)4321);
    };
    EXPECT_TRUE(testsupport::wait_for([&] { return played() >= 10 * 160 * 2; }, 10));
    ASSERT_TRUE(c.readFrame(&f));
    EXPECT_TRUE(exists(c.outPath));
    EXPECT_EQ(d.stop(), 0);
    std::vector<int16_t> spk = samplesOf(readFile(d.speaker));
    EXPECT_EQ(std::count(spk.begin(), spk.end(), (int16_t)4321), 10 * 160 * 2);
}

// A client that has read its reply and closed its out FIFO has gone: its
// stream ends at the next frame, not when the grace for a client that has
// not opened its out FIFO yet runs out.
TEST(Daemon, ClientThatReadItsReplyAndLeftEndsItsStreamAtOnce)
{
    Daemon d("left");
    d.start();
    ASSERT_TRUE(d.waitLog(kReady));
    for (int frames : {0, 1, 5}) {
        Client c(42 + frames);
        c.openEnds();
        double opened = monoNow();
        c.request("G711", "PCMU");
        ASSERT_EQ(c.reply(), 0) << frames;
        for (int n = 0; n < frames; n++) {
            Frame f;
            ASSERT_TRUE(c.readFrame(&f)) << frames;
        }
        c.closeEnds();
        // Ten ticks later (five frames) the stream has ended.  A daemon that
        // waited for the grace still has it then, when that moment comes
        // before the grace's end (on a loaded machine it may not, and only
        // the end itself can be checked).
        const size_t reads = countOf(d.simLog(), "read dsp");
        ASSERT_TRUE(testsupport::wait_for([&] { return countOf(d.simLog(), "read dsp") >= reads + 10; }, 30));
        const bool gone = filesGone(c);
        if (monoNow() - opened < kGraceSeconds) {
            EXPECT_TRUE(gone) << frames << " frames read: the stream waited for the grace";
        }
        ASSERT_TRUE(testsupport::wait_for([&] { return filesGone(c); }, kGraceSeconds * 5)) << frames;
    }
    EXPECT_EQ(d.stop(), 0);
}

// A writer that sends less than a whole request is dropped with one console
// line; the daemon keeps its cadence and serves the next whole request.
TEST(Daemon, ShortControlWriteIsDroppedAndTheNextRequestServed)
{
    Daemon d("short");
    d.start();
    ASSERT_TRUE(d.waitLog(kReady));
    const char *kDropped = "check_control_fifo dropped a short request of ";
    // Longer than a request: its first 64 bytes are a request with an unknown
    // command (ignored), the rest is short.
    struct Case {
        size_t written;
        int dropped;
    };
    const Case cases[] = {{1, 1}, {32, 32}, {63, 63}, {65, 1}, {127, 63}};
    size_t k = 0;
    for (const Case &c : cases) {
        int fd = open(camPath(AUDIO_CONTROL_PIPE).c_str(), O_WRONLY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        std::string junk(c.written, 'x');
        ASSERT_EQ(write(fd, junk.data(), junk.size()), (ssize_t)junk.size());
        close(fd);
        k++;
        ASSERT_TRUE(testsupport::wait_for([&] { return countOf(d.stdoutText(), kDropped) >= k; }, 5))
            << c.written << ": " << d.stdoutText();
        EXPECT_NE(d.stdoutText().find(kDropped + std::to_string(c.dropped) + " bytes\n"), std::string::npos)
            << c.written;

        Client good(20 + (int)k);
        good.openEnds();
        good.request("G711", "PCMA");
        ASSERT_EQ(good.reply(), 0) << "after " << c.written << " bytes";
        Frame f;
        EXPECT_TRUE(good.readFrame(&f)) << c.written;
        good.closeEnds();
        ASSERT_TRUE(testsupport::wait_for([&] { return filesGone(good); }, kGraceSeconds * 5)) << c.written;
    }
    ASSERT_TRUE(d.running());
    EXPECT_EQ(d.stop(), 0);
    EXPECT_EQ(countOf(d.stdoutText(), kDropped), k) << "once per short write";

    // The microphone was read every 10 ms throughout.
    EXPECT_EQ(cadenceFault(d.simLog()), "");
}

// The loop keeps the microphone's real-time rhythm and the loudspeaker's
// queue near its target: no underrun and no blocking once running.
TEST(Daemon, TenMillisecondCadence)
{
    Daemon d("cadence");
    d.start();
    ASSERT_TRUE(d.waitLog(kReady));
    // 150 ticks; however slowly the process is scheduled, the device paces them.
    ASSERT_TRUE(testsupport::wait_for([&] { return countOf(d.simLog(), "read dsp") >= 150; }, 30));
    EXPECT_EQ(d.stop(), 0);
    std::string log = d.simLog();
    std::vector<double> reads = logTimes(log, "read dsp");
    std::vector<double> writes = logTimes(log, "write dsp");
    ASSERT_GE(reads.size(), 140u);
    EXPECT_EQ(cadenceFault(log), "");
    // Silence fill: one 10-ms period per tick after the first.
    EXPECT_NEAR((double)writes.size(), (double)reads.size() + 2, 3);
    EXPECT_EQ(log.find("blocked"), std::string::npos);
    // The budget of 15 frames counts 13 as queued from the start, so the
    // device holds 20 to 30 ms: while the loop writes on every tick, it never
    // runs dry.  It may once the process was not scheduled for more than a
    // tick (a loaded machine), which shows as a late write before the one
    // that finds the device idle.
    size_t firstWrite = log.find("write dsp");
    ASSERT_NE(firstWrite, std::string::npos);
    for (double u : logTimes(log.substr(firstWrite), "underrun")) {
        auto next = std::lower_bound(writes.begin(), writes.end(), u);
        ASSERT_NE(next, writes.begin());
        EXPECT_GT(u - *(next - 1), 0.02) << "underrun at " << u << " while the loop wrote on every tick";
    }
}

}  // namespace

#ifdef QUEUE_SERVER_PROGRAM
namespace {

// The event family's server stand-in, logging each posted request.
class EventRecorder {
public:
    std::string logPath;
    pid_t pid = -1;
    explicit EventRecorder(const std::string &dir)
    {
        logPath = dir + "/events.log";
        unlink(logPath.c_str());
        pid = fork();
        if (pid == 0) {
            execl(QUEUE_SERVER_PROGRAM, QUEUE_SERVER_PROGRAM, "event", "--log", logPath.c_str(), (char *)nullptr);
            _exit(127);
        }
        testsupport::wait_for([] { return msgget((key_t)0xCCCC0001u, 0) != -1; }, 10);
    }
    ~EventRecorder() { stop(); }
    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
    }
    // Sound events seen: MSG_POST_EVENT with type and source 0x40003 and no
    // payload.
    int soundEvents()
    {
        std::istringstream lines(readFile(logPath));
        int n = 0;
        for (std::string line; std::getline(lines, line);)
            if (line.find("REQ id=0xC001 ") == 0 && line.find(" len=16 ") != std::string::npos &&
                line.find(" data=0300040003000400") != std::string::npos)
                n++;
        return n;
    }
};

}  // namespace

// Three sound onsets: three events (type and source 0x40003) reach the event
// queue, /tmp/micflag appears, the level rises while they last and reads 1
// in the quiet after.  The recorder is then stopped and restarted, as an
// alarmd restart would, and the next onset still arrives.
TEST(Daemon, SoundOnsetsPostEventsSetMicflagAndLevels)
{
    Daemon d("events");
    writeFile(d.pcm, "echo=0\ngate=9\ndetect=1\ndsens=9\nmicflag=1\n");
    std::string micPath = d.root + "/mic.raw";
    writeFile(micPath, burstMic(4, 1500, 400, 6000));
    std::string micflag = camPath("/tmp/micflag");
    unlink(micflag.c_str());
    auto rec = std::make_unique<EventRecorder>(d.root);
    d.start({{"AUDIOSIM_MIC", micPath}});
    ASSERT_TRUE(d.waitLog(kReady));
    int32_t loudest = 0;
    EXPECT_TRUE(testsupport::wait_for(
        [&] {
            loudest = std::max(loudest, levelNow());
            return rec->soundEvents() >= 3;
        },
        15))
        << rec->soundEvents();
    EXPECT_EQ(rec->soundEvents(), 3) << "one event per onset";
    EXPECT_TRUE(exists(micflag));
    EXPECT_GE(loudest, 5);
    // The alarm side goes away and comes back: its queues are new.
    rec.reset();
    rec = std::make_unique<EventRecorder>(d.root);
    EXPECT_TRUE(testsupport::wait_for([&] { return rec->soundEvents() >= 1; }, 10)) << "after the restart";
    EXPECT_TRUE(testsupport::wait_for([&] { return levelNow() == 1; }, 10)) << "quiet after loud reads 1";
    EXPECT_EQ(d.stop(), 0);
}

// Through the echo path the microphone hears the loudspeaker.  With the gate
// on, talk-back on the loudspeaker is muted on the way back: the listener
// gets silence and no sound event is posted; with the gate off the same echo
// is heard and detected.  The gate's reference is what was written 2048
// samples (256 ms) before the newest write, so the echo here comes later
// than that.
TEST(Daemon, EchoGateKeepsTalkbackOffStreamsAndEvents)
{
    for (int gate : {1, 0}) {
        Daemon d(gate ? "echo_on" : "echo_off");
        writeFile(d.pcm, std::string("echo=") + std::to_string(gate) + "\ngate=9\ndetect=1\ndsens=9\nmicflag=0\n");
        std::string micPath = d.root + "/mic.raw";
        writeFile(micPath, std::string((size_t)60 * 8000 * 4, '\0'));
        EventRecorder rec(d.root);
        d.start({{"AUDIOSIM_MIC", micPath}, {"AUDIOSIM_ECHO", "300:80"}});
        ASSERT_TRUE(d.waitLog(kReady));
        Client talk(58), listen(59);
        talk.openEnds();
        talk.request("RAW", "");
        ASSERT_EQ(talk.reply(), 0);
        listen.openEnds();
        listen.request("G711", "PCMU");
        ASSERT_EQ(listen.reply(), 1);
        // Talk-back: syllable-like bursts, 1.2 s.
        std::vector<int16_t> pcm(8000 * 12 / 10);
        uint32_t h = 7;
        for (size_t i = 0; i < pcm.size(); i++) {
            h = h * 1103515245u + 12345u;
            double env = std::fabs(std::sin(2 * M_PI * 3 * i / 8000.0));
            pcm[i] = (int16_t)(env * ((int)((h >> 16) % 16001) - 8000));
        }
        for (size_t off = 0, seq = 1; off < pcm.size(); off += 160, seq++)
            talk.sendPacket((uint32_t)seq, pcm.data() + off, 320);
        // Two seconds of the listener's stream, while the echo comes back.
        int loudFrames = 0;
        for (int n = 0; n < 100; n++) {
            Frame f;
            ASSERT_TRUE(listen.readFrame(&f)) << n;
            int peak = 0;
            for (uint8_t b : f.payload)
                peak = std::max(peak, std::abs((int)ulaw_decode(b)));
            loudFrames += peak > 500;
        }
        if (gate) {
            EXPECT_EQ(loudFrames, 0) << "the echo reached the listener";
            EXPECT_EQ(rec.soundEvents(), 0) << "the echo was detected";
        } else {
            EXPECT_GT(loudFrames, 10) << "no echo without the gate: the echo path is broken";
            EXPECT_TRUE(testsupport::wait_for([&] { return rec.soundEvents() >= 1; }, 5));
        }
        EXPECT_EQ(d.stop(), 0);
    }
}
#endif
