/*
 * Runs soundsrv as a child process under a preloaded simulator and plays the part of its FIFO
 * clients. A Daemon is constructed first, which clears the old lock and makes the control FIFO,
 * and then started; tests follow it by polling its log and stdout files. A Client makes a FIFO
 * pair, writes a request to the shared control FIFO, then reads the int32 reply and after it the
 * frames from one FIFO while its packets go into the other. Reads retry until a deadline, and
 * failed writes throw.
 */
#include "daemon_harness.h"

#include "cam_path.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace {

double now() { return monoNow(); }

// One deadline covers all partial reads. On false, bytes already taken from the FIFO are lost, so
// the stream is no longer aligned.
bool readAll(int fd, void *buf, size_t n, double seconds)
{
    double end = now() + seconds;
    size_t got = 0;
    while (got < n) {
        int left = (int)((end - now()) * 1000);
        if (left <= 0)
            return false;
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0)
            continue;
        ssize_t r = read(fd, (char *)buf + got, n - got);
        if (r <= 0) {
            // With no writer, poll can return at once and read gives 0; the pause keeps this loop
            // from spinning.
            if (r == 0)
                sleepMs(5);  // no writer yet
            continue;
        }
        got += (size_t)r;
    }
    return true;
}

}  // namespace

Daemon::Daemon(const std::string &tag)
{
    // Never touch the machine's own /dev and /tmp: run under tools/isolate.
    if (!cam_root()[0])
        throw std::runtime_error("CAM_ROOT is not set; run this test through tools/isolate");
    root = camPath("/tmp") + "/" + tag;
    mkdir(root.c_str(), 0755);
    log = root + "/sim.log";
    speaker = root + "/speaker.raw";
    out = root + "/stdout.txt";
    pcm = root + "/pcm.conf";
    for (const std::string &f : {log, speaker, out})
        unlink(f.c_str());
    unlink(camPath("/tmp/audio_player.lock").c_str());
    std::string ctl = camPath(AUDIO_CONTROL_PIPE);
    unlink(ctl.c_str());
    if (mkfifo(ctl.c_str(), 0620) != 0)
        throw std::runtime_error("mkfifo " + ctl);
}

// A copied Daemon carries the pid too, so a copy needs its pid reset to -1 or its destructor kills
// the same process.
Daemon::~Daemon()
{
    if (pid > 0 && running())
        stop(SIGKILL);
}

void Daemon::start(const std::map<std::string, std::string> &extra)
{
    testsupport::SpawnOptions o;
    o.env = {
        {"LD_PRELOAD", AUDIOSIM_LIB},
        {"AUDIOSIM_LOG", log},
        {"AUDIOSIM_SPEAKER", speaker},
        {"AUDIOSIM_PCM", pcm},
    };
    for (const auto &kv : extra)
        o.env[kv.first] = kv.second;
    o.out = out;
    o.append = true;
    pid = testsupport::spawn({SOUNDSRV_BIN}, o);
}

// If the child has ended, this reaps it and discards its exit status, so a later wait() cannot get
// it.
bool Daemon::running() { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }

int Daemon::wait(double seconds)
{
    int status = 0;
    if (!testsupport::reap(pid, seconds, &status)) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        pid = -1;
        return -1;
    }
    pid = -1;
    // Death by signal maps above 128, as in a shell: SIGTERM (15) gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Needs a live pid: wait() leaves -1 behind, and kill(-1, sig) would signal every process it may.
int Daemon::stop(int sig)
{
    kill(pid, sig);
    return wait();
}

static bool waitText(const std::string &path, const std::string &text, double seconds)
{
    return testsupport::wait_for([&] { return readFile(path).find(text) != std::string::npos; }, seconds);
}

bool Daemon::waitLog(const std::string &text, double seconds) { return waitText(log, text, seconds); }
bool Daemon::waitOut(const std::string &text, double seconds) { return waitText(out, text, seconds); }

Client::Client(int n, bool makeFifos) : pipeNo(n)
{
    char buf[64];
    snprintf(buf, sizeof buf, AUDIO_OUT_PIPE_FMT, n);
    outPath = camPath(buf);
    snprintf(buf, sizeof buf, AUDIO_IN_PIPE_FMT, n);
    inPath = camPath(buf);
    // mkfifo fails on an existing path, so leftovers go first; without makeFifos the paths stay
    // empty for the test to fill.
    unlink(outPath.c_str());
    unlink(inPath.c_str());
    if (makeFifos && (mkfifo(outPath.c_str(), 0660) != 0 || mkfifo(inPath.c_str(), 0660) != 0))
        throw std::runtime_error("mkfifo " + outPath);
}

Client::~Client()
{
    closeEnds();
    unlink(outPath.c_str());
    unlink(inPath.c_str());
}

void Client::openEnds()
{
    outFd = open(outPath.c_str(), O_RDONLY | O_NONBLOCK);
    // O_RDWR lets the open succeed before the daemon reads; O_WRONLY with O_NONBLOCK would fail
    // with ENXIO.
    inFd = open(inPath.c_str(), O_RDWR | O_NONBLOCK);
}

void Client::request(const char *codec, const char *subtype, uint8_t command)
{
    audio_ctrl_msg msg;
    memset(&msg, 0, sizeof msg);
    msg.pipe = pipeNo;
    // A name that fills its field is sent without a terminator; shorter ones are zero-padded by
    // the memset.
    memcpy(msg.codec, codec, std::min(strlen(codec), sizeof msg.codec));
    memcpy(msg.subtype, subtype, std::min(strlen(subtype), sizeof msg.subtype));
    msg.command = command;
    int fd = open(camPath(AUDIO_CONTROL_PIPE).c_str(), O_WRONLY | O_NONBLOCK);
    if (fd < 0 || write(fd, &msg, sizeof msg) != (ssize_t)sizeof msg)
        throw std::runtime_error("control request");
    close(fd);
}

int32_t Client::reply(double seconds)
{
    if (outFd < 0)
        outFd = open(outPath.c_str(), O_RDONLY | O_NONBLOCK);
    int32_t r;
    return readAll(outFd, &r, sizeof r, seconds) ? r : INT32_MIN;
}

// The time limit applies to header and payload separately, so a call can take twice `seconds`.
bool Client::readFrame(Frame *f, double seconds)
{
    if (!readAll(outFd, &f->hdr, sizeof f->hdr, seconds))
        return false;
    f->payload.resize(f->hdr.len);
    return f->hdr.len == 0 || readAll(outFd, f->payload.data(), f->hdr.len, seconds);
}

void Client::sendPacket(uint32_t seq, const void *payload, uint32_t len)
{
    // Header and payload go out in one write, so up to PIPE_BUF bytes they arrive whole or not at
    // all.
    std::vector<uint8_t> buf(sizeof(audio_frame_hdr) + len);
    audio_frame_hdr h = {0, 0, seq, len};
    memcpy(buf.data(), &h, sizeof h);
    memcpy(buf.data() + sizeof h, payload, len);
    if (write(inFd, buf.data(), buf.size()) != (ssize_t)buf.size())
        throw std::runtime_error("inbound packet");
}

void Client::closeEnds()
{
    if (outFd >= 0)
        close(outFd);
    if (inFd >= 0)
        close(inFd);
    outFd = inFd = -1;
}

std::string burstMic(int bursts, int quietMs, int burstMs, int amp)
{
    std::vector<int16_t> v;
    uint32_t h = 1;
    for (int b = 0; b < bursts; b++) {
        // 8 samples per ms in two channels: 1500 ms gives 24000 zeros.
        v.insert(v.end(), (size_t)quietMs * 8 * 2, 0);
        for (int i = 0; i < burstMs * 8; i++) {
            h = h * 1103515245u + 12345u;
            // Maps the fixed-seed noise to -amp..amp: for 6000, a remainder of 0..12000 less 6000.
            v.push_back((int16_t)((int)((h >> 16) % (2 * amp + 1)) - amp));
            v.push_back(0);
        }
    }
    v.insert(v.end(), (size_t)60 * 8000 * 2, 0);
    return std::string((const char *)v.data(), v.size() * 2);
}

int32_t levelNow()
{
    // Without IPC_CREAT this only looks the segment up, so a test cannot create it by asking.
    int id = shmget(6000, 8, 0);
    if (id < 0)
        return -1;
    void *p = shmat(id, nullptr, SHM_RDONLY);
    if (p == (void *)-1)
        return -1;
    int32_t v;
    memcpy(&v, p, sizeof v);
    shmdt(p);
    return v;
}
