// soundsrv under load: four open streams of distinct codec groups (AMR 12.2,
// AMR 4.75, MP3, G.726-40), each sending and receiving audio, with the echo
// gate and sound detection on, against two reference loops on simulated
// devices of their own, run at the same time (bare_loop.cpp): the bare loop,
// and the same loop doing the same coding through the same coders.  Run it
// through tools/isolate.
//
// Reports CPU seconds per second of audio and its ratio to the coding loop
// (target at most 1.5; the bare loop's for information), the p99 deviation
// of the microphone read interval from 10 ms against the 2-ms target with
// the references' beside it (the machine's own share), and heap calls per
// tick in steady state (target 0), each on one line.
#include "bench_row.h"
#include "daemon_harness.h"

#include "cam_path.h"

#include <opencore-amrnb/interf_enc.h>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <vector>

extern char **environ;

namespace {

double cpuOf(const rusage &ru)
{
    return ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec / 1e6;
}

// p99 of how far the microphone read intervals stray from 10 ms, after the
// first second.  A read returns when its period is captured or, when the
// loop is late, as soon as it is called: its lateness is the tick's.
double jitterP99Ms(const std::string &log)
{
    std::vector<double> reads = logTimes(log, "read dsp");
    std::vector<double> dev;
    for (size_t i = 1; i < reads.size(); i++)
        if (reads[i - 1] - reads.front() > 1.0)
            dev.push_back(std::fabs(reads[i] - reads[i - 1] - 0.010) * 1000);
    std::sort(dev.begin(), dev.end());
    return dev.empty() ? -1 : dev[(size_t)(dev.size() * 0.99)];
}

// Starts a reference loop (bare_loop.cpp) on its own simulated device for
// `seconds`, logging to dir/<name>.log; `mode` "" or "coding".
pid_t startReference(int seconds, const std::string &dir, const std::string &name, const char *mode)
{
    std::string preload = std::string("LD_PRELOAD=") + AUDIOSIM_LIB;
    std::string log = "AUDIOSIM_LOG=" + dir + "/" + name + ".log";
    std::string speaker = "AUDIOSIM_SPEAKER=" + dir + "/" + name + ".raw";
    std::string secs = std::to_string(seconds);
    std::vector<char *> envp;
    for (char **e = environ; *e; e++)
        envp.push_back(*e);
    envp.push_back(&preload[0]);
    envp.push_back(&log[0]);
    envp.push_back(&speaker[0]);
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(BARE_LOOP_BIN), &secs[0], const_cast<char *>(mode), nullptr};
    pid_t pid;
    if (posix_spawn(&pid, BARE_LOOP_BIN, nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    return pid;
}

// The reference's CPU seconds, or -1 when it failed.
double referenceCpu(pid_t pid)
{
    if (pid < 0)
        return -1;
    int status;
    rusage ru;
    if (wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return cpuOf(ru);
}

}  // namespace

int main(int argc, char **argv)
{
    const int seconds = argc > 1 ? atoi(argv[1]) : 6;
    if (!cam_root()[0]) {
        fprintf(stderr, "run through tools/isolate\n");
        return 2;
    }
    Daemon d("bench");
    writeFile(d.pcm, "echo=1\ngate=9\ndetect=1\ndsens=9\nmicflag=1\n");
    std::string counts = d.root + "/alloc.txt";
    d.start({{"LD_PRELOAD", std::string(ALLOC_COUNT_LIB) + ":" + AUDIOSIM_LIB}, {"ALLOC_COUNT_FILE", counts}});
    if (!d.waitLog("ioctl pcm_test 0x83"))
        return 1;
    const char *codecs[4][2] = {{"AMR", "AMR-MR122"}, {"AMR", "AMR-MR475"}, {"MP3", ""}, {"G726", "G726-40"}};
    std::vector<Client *> clients;
    for (int i = 0; i < 4; i++) {
        clients.push_back(new Client(i));
        clients[i]->openEnds();
        clients[i]->request(codecs[i][0], codecs[i][1]);
        if (clients[i]->reply() != i)
            return 1;
    }
    // One inbound 20-ms frame per stream: opencore's frames of a tone for
    // the AMR streams, bytes for G.726 and for MP3 (read and discarded).
    std::vector<std::vector<uint8_t>> inbound(4);
    {
        int16_t tone[160];
        for (int i = 0; i < 160; i++)
            tone[i] = (int16_t)(5000 * std::sin(2 * M_PI * 500 * i / 8000.0));
        for (int k = 0; k < 2; k++) {
            void *enc = Encoder_Interface_init(0);
            uint8_t buf[64];
            int16_t in[160];
            memcpy(in, tone, sizeof in);
            int n = Encoder_Interface_Encode(enc, k == 0 ? MR122 : MR475, in, buf, 0);
            Encoder_Interface_exit(enc);
            inbound[k].assign(buf, buf + n);
        }
        inbound[2].assign(72, 0x55);
        inbound[3].assign(100, 0x5A);
    }
    // The references run beside the daemon, so that all three see the same
    // load on the machine.
    const pid_t bare = startReference(seconds, d.root, "bare", "");
    const pid_t coding = startReference(seconds, d.root, "coding", "coding");
    double start = monoNow(), next = start;
    uint32_t seq = 0;
    bool counted = false;
    double countStart = 0;
    std::string logAtStart;
    while (monoNow() - start < seconds) {
        for (Client *c : clients) {
            Frame f;
            while (c->readFrame(&f, 0.001)) {
            }
        }
        if (monoNow() >= next) {
            try {
                for (int i = 0; i < 4; i++)
                    clients[i]->sendPacket(seq, inbound[i].data(), (uint32_t)inbound[i].size());
            } catch (const std::exception &) {
                fprintf(stderr, "inbound FIFO full: the daemon is not reading\n");
                return 1;
            }
            seq++;
            next += 0.02;
        }
        if (!counted && monoNow() - start > 1.0) {
            kill(d.pid, SIGUSR2);
            countStart = monoNow();
            counted = true;
        }
        sleepMs(2);
    }
    kill(d.pid, SIGUSR2);
    double countEnd = monoNow();
    sleepMs(50);
    kill(d.pid, SIGTERM);
    int status;
    rusage ru;
    wait4(d.pid, &status, 0, &ru);
    d.pid = -1;
    double daemonCpu = cpuOf(ru);
    double bareCpu = referenceCpu(bare), codingCpu = referenceCpu(coding);

    double p99 = jitterP99Ms(d.simLog());
    double bareP99 = jitterP99Ms(readFile(d.root + "/bare.log"));
    double codingP99 = jitterP99Ms(readFile(d.root + "/coding.log"));

    unsigned long c1 = 0, c2 = 0;
    std::istringstream cs(readFile(counts));
    cs >> c1 >> c2;
    double ticks = (countEnd - countStart) * 100;

    // Each figure on one line, with its ratio against its target.  The CPU
    // target is against the loop doing the same coding: what the daemon's
    // FIFOs, framing, slots and mixing add.  Against the bare loop, which
    // codes nothing, the ratio is shown for information.
    const double kCpuRatioTarget = 1.5, kJitterTargetMs = 2.0;
    bench_row::ratio("soundsrv CPU / same coding in a bare loop", codingCpu > 0 ? daemonCpu / codingCpu : -1,
                     bench_row::at_most(kCpuRatioTarget), "daemon %.5f s, coding loop %.5f s per audio second",
                     daemonCpu / seconds, codingCpu / seconds);
    bench_row::ratio("soundsrv CPU / bare loop", bareCpu > 0 ? daemonCpu / bareCpu : -1, bench_row::reported(),
                     "daemon %.5f s, bare loop (codes nothing) %.5f s per audio second", daemonCpu / seconds,
                     bareCpu / seconds);
    bench_row::ratio("soundsrv tick jitter p99 / 2 ms", p99 / kJitterTargetMs, bench_row::at_most(1),
                     "p99 %.3f ms; the bare loop %.3f ms, the coding loop %.3f ms", p99, bareP99, codingP99);
    bench_row::row("soundsrv heap calls per tick", "count", (c2 - c1) / ticks, 4, bench_row::at_most(0),
                   "%lu calls over %.0f ticks", c2 - c1, ticks);
    for (Client *c : clients)
        delete c;
    return 0;
}
