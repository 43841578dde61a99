// Runs the real soundsrv on the audio device simulator and speaks to it as
// the camera's clients do, through the control FIFO and per-stream FIFOs.
#ifndef SOUNDSRV_DAEMON_HARNESS_H
#define SOUNDSRV_DAEMON_HARNESS_H

#include "audio_stream_proto.h"
#include "test_support.h"

#include <signal.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

using testsupport::exists;
using testsupport::logTimes;  // time stamps of the simulator log lines that contain `what`
using testsupport::monoNow;
using testsupport::readFile;
using testsupport::sleepMs;
using testsupport::writeFile;

/* Runs argv[0] without a shell (its output dropped); returns its exit status. */
inline int runProgram(const std::vector<std::string> &argv) { return testsupport::run(argv).status; }

/* A microphone file (left channel, interleaved stereo): `bursts` noise
 * bursts of `burstMs` at peak `amp`, each after `quietMs` of silence, then a
 * minute of silence. */
std::string burstMic(int bursts, int quietMs, int burstMs, int amp);
/* The published sound level (key-6000 segment), or -1 when there is none. */
int32_t levelNow();

class Daemon {
public:
    std::string root, log, speaker, out, pcm;
    pid_t pid = -1;
    explicit Daemon(const std::string &tag);
    ~Daemon();
    /* Starts soundsrv with the simulator and the given extra environment. */
    void start(const std::map<std::string, std::string> &env = {});
    /* Waits until it ends; returns the exit status, or -1 after a time-out
     * (the process is then killed).  The waits' default limits are far above
     * the daemon's timers (its longest is the 2-s grace of a new stream). */
    int wait(double seconds = 30);
    int stop(int sig = SIGTERM);
    bool running();
    /* Waits until the simulator log holds `text` (after the daemon start). */
    bool waitLog(const std::string &text, double seconds = 30);
    bool waitOut(const std::string &text, double seconds = 30);
    std::string simLog() { return readFile(log); }
    std::string stdoutText() { return readFile(out); }
};

struct Frame {
    audio_frame_hdr hdr;
    std::vector<uint8_t> payload;
};

class Client {
public:
    int pipeNo;
    std::string outPath, inPath;
    int outFd = -1, inFd = -1;
    explicit Client(int n, bool makeFifos = true);
    ~Client();
    /* Opens its FIFO ends in the order that holds both before the request. */
    void openEnds();
    void request(const char *codec, const char *subtype, uint8_t command = AUDIO_CMD_OPEN);
    /* Reads the int32 reply; returns INT32_MIN on time-out. */
    int32_t reply(double seconds = 30);
    bool readFrame(Frame *f, double seconds = 30);
    void sendPacket(uint32_t seq, const void *payload, uint32_t len);
    void closeEnds();
};

#endif
