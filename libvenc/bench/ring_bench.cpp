// Capture to ring read at 1280x720: the producer stand-in captures from the
// simulated driver, encodes and publishes; this host reads the ring.  The
// figures are set against a bare memcpy loop over the same frame sizes in
// the same run:
//   latency   capture time stamp -> frame in the reader's buffer
//   read      cost of one h264Video_get_frame that delivers a frame
//   fps       frames delivered per second
#include "venc.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The host's monotonic clock comes from tests/test_clock.cpp, as for the tests.

namespace {

using Clock = std::chrono::steady_clock;
const int kFrames = 300;

long long nowUs()
{
    struct timeval tv = {0, 0};
    mono_gettimeofday(&tv, nullptr);
    return tv.tv_sec * 1000000LL + tv.tv_usec;
}

// The simulator is preloaded and the stand-in put on the PATH, then the
// program starts again with them.
void relaunchUnderSimulator(char **argv)
{
    if (getenv("LD_PRELOAD"))
        return;
    setenv("LD_PRELOAD", VENCSIM_LIB, 1);
    std::string path = std::string(STANDIN_BIN) + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
    execv("/proc/self/exe", argv);
    perror("execv");
    exit(1);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int, char **argv)
{
    relaunchUnderSimulator(argv);
    ProducerHandle *h = h264Video_open(0, 1280, 720, 200, 0, 0, 50, 30);
    if (!h) {
        fprintf(stderr, "producer did not start\n");
        return 1;
    }
    h264Video_start_capture(h);

    std::vector<uint8_t> buf(600000);
    std::vector<double> latencyUs, readNs;
    std::vector<int> sizes;
    int len, type;
    struct timeval tv;
    const auto start = Clock::now();
    while (static_cast<int>(sizes.size()) < kFrames) {
        const auto t0 = Clock::now();
        if (h264Video_get_frame(h, buf.data(), buf.size(), &len, &type, &tv) < 0)
            continue;
        const auto t1 = Clock::now();
        if ((buf[0] & 0x1f) == 7 || (buf[0] & 0x1f) == 8)
            continue;  // parameter sets
        latencyUs.push_back(static_cast<double>(nowUs() - (tv.tv_sec * 1000000LL + tv.tv_usec)));
        readNs.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
        sizes.push_back(len);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    h264Video_stop_capture(h);
    h264Video_close(h);

    // The peer: memcpy of the same sizes between two frame buffers.
    std::vector<uint8_t> src(512000, 0x5A), dst(512000);
    double copyNs = 1e30;
    for (int round = 0; round < 5; round++) {
        const auto c0 = Clock::now();
        for (int s : sizes) {
            memcpy(dst.data(), src.data(), s);
            asm volatile("" ::"r"(dst.data()) : "memory");
        }
        copyNs = std::min(copyNs, std::chrono::duration<double, std::nano>(Clock::now() - c0).count() / sizes.size());
    }
    const double copyFps = 1e9 / copyNs;
    const double fps = sizes.size() / seconds;
    double bytes = 0;
    for (int s : sizes)
        bytes += s;

    printf("1280x720 H.264 through the ring, %zu frames, mean %.0f bytes\n", sizes.size(), bytes / sizes.size());
    printf("latency  median %10.1f us   memcpy %8.3f us   ratio %10.1f\n", median(latencyUs), copyNs / 1000,
           median(latencyUs) * 1000 / copyNs);
    printf("read     median %10.1f ns   memcpy %8.1f ns   ratio %10.2f\n", median(readNs), copyNs,
           median(readNs) / copyNs);
    printf("fps             %10.1f      memcpy %8.0f      ratio %10.6f\n", fps, copyFps, fps / copyFps);
    return 0;
}
