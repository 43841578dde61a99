// The H.264 frame ring at 1280x720, as its reader pays for it.
//
// The frames are real: the producer stand-in captures from the simulated
// driver (its noisy moving pattern, so that the bit rate is reached as a
// camera's sensor would) and encodes through the H.264 wrapper on the
// simulated encoder (libx264) at a main-stream bit rate, and this
// program keeps the first frames it reads from the ring (key frames and
// their parameter-set re-sends included).  Then, in the same run:
//   read     h264Video_get_frame of each frame just published by the
//            producer's ring writer, against a memcpy of the same bytes from
//            a System V segment just written with them;
//   latency  from the moment a writer process starts to publish a frame to
//            the moment the reader process holds it, through the ring,
//            against a bare two-buffer handoff in a System V segment
//            between two processes (copy in, counter, copy out).
// Contenders alternate round by round; each figure is the best round.
#include "bench_row.h"
#include "bench_stats.h"
#include "producer_ring.h"

#include "venc.h"
#include "venc_ring.h"
#include "venc_shm.h"

#include <sched.h>
#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

// The host's monotonic clock comes from tests/test_clock.cpp, as for the tests.

namespace {

const int kWidth = 1280, kHeight = 720, kFps = 50, kGop = 30;
const unsigned kBitrate = 8000000;  // 4 Mbit/s at 25 fps: bytes per frame of a 720p main stream
const int kFrames = 300;
const int kRounds = 7;
const int kReadRepeats = 5;  // read passes per round: each is short, and the best one counts
const double kReadTarget = 1.2, kLatencyTarget = 1.5;

struct Frame {
    std::vector<uint8_t> nal;  // without start code
    int32_t type;
};

struct Capture {
    std::vector<uint8_t> sps, pps;
    std::vector<Frame> frames;
};

int64_t nowNs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// The simulator is preloaded and the stand-in put on the PATH, then the
// program starts again with them.
void relaunchUnderSimulator(char **argv)
{
    if (getenv("LD_PRELOAD"))
        return;
    setenv("LD_PRELOAD", VENCSIM_LIB, 1);
    setenv("VENCSIM_PATTERN", "noisy", 1);
    std::string path = std::string(STANDIN_BIN) + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
    execv("/proc/self/exe", argv);
    perror("execv");
    exit(1);
}

bool isParamSet(const uint8_t *nal)
{
    const int t = nal[0] & 0x1f;
    return t == 7 || t == 8;
}

bool captureFrames(Capture &c)
{
    ProducerHandle *h = h264Video_open(0, kWidth, kHeight, kFps, 1, kBitrate, 50, kGop);
    if (!h)
        return false;
    std::vector<uint8_t> buf(FRAME_RING_BUFFER_SIZE);
    int len = 0, type = 0;
    if (h264Video_get_sps(h, buf.data(), buf.size(), &len) == 0)
        c.sps.assign(buf.begin(), buf.begin() + len);
    if (h264Video_get_pps(h, buf.data(), buf.size(), &len) == 0)
        c.pps.assign(buf.begin(), buf.begin() + len);
    h264Video_start_capture(h);
    struct timeval tv;
    const int64_t deadline = nowNs() + 120 * 1000000000LL;
    while (static_cast<int>(c.frames.size()) < kFrames && nowNs() < deadline) {
        if (h264Video_get_frame(h, buf.data(), buf.size(), &len, &type, &tv) < 0) {
            usleep(1000);
            continue;
        }
        if (!isParamSet(buf.data()))
            c.frames.push_back(Frame{std::vector<uint8_t>(buf.begin(), buf.begin() + len), type});
    }
    h264Video_stop_capture(h);
    h264Video_close(h);
    return static_cast<int>(c.frames.size()) == kFrames && !c.sps.empty() && !c.pps.empty();
}

// A ring in a fresh private segment, with the producer's writer attached and
// the reader's handle on it, as h264Video_open leaves them.
struct Ring {
    ShmSegment *seg = nullptr;
    ProducerHandle handle = {-1, nullptr, nullptr};
    RingWriter writer;

    bool open(const Capture &c)
    {
        seg = shm_open(1, -1, H264_RING_SIZE);
        if (!seg)
            return false;
        handle.segment = seg;
        handle.header = seg->addr;
        H264FrameRing *r = ring();
        memset(r, 0, H264_RING_HEADER_SIZE);
        r->bufferCount = FRAME_RING_BUFFERS;
        r->bufferSize = FRAME_RING_BUFFER_SIZE;
        if (!writer.attach(seg->id))
            return false;
        writer.setParamSets(c.sps.data(), static_cast<int>(c.sps.size()), c.pps.data(), static_cast<int>(c.pps.size()));
        writer.setReady();
        writer.setRunning(true);
        return true;
    }
    ~Ring()
    {
        if (seg)
            shm_close(seg);
    }
    H264FrameRing *ring() { return static_cast<H264FrameRing *>(handle.header); }
    bool empty() { return __atomic_load_n(&ring()->readCount, __ATOMIC_ACQUIRE) == ring()->writeCount; }

    // Reads until the frame itself arrives (parameter-set re-sends ahead of
    // a key frame come first); returns its length.
    int readFrame(uint8_t *dst)
    {
        int len, type;
        struct timeval tv;
        for (;;) {
            if (h264Video_get_frame(&handle, dst, FRAME_RING_BUFFER_SIZE, &len, &type, &tv) == 0 && !isParamSet(dst))
                return len;
        }
    }
};

// The bare handoff: two buffers, a written and a read counter.  The frame
// bytes sit at the ring's offsets (after a 436-byte head, 4 bytes into the
// buffer), so that both copies meet the same alignment.
struct Bare {
    uint32_t written, read, index, length[FRAME_RING_BUFFERS];
    uint8_t pad[H264_RING_HEADER_SIZE - 5 * sizeof(uint32_t)];
    uint8_t buffers[FRAME_RING_BUFFERS][FRAME_RING_BUFFER_SIZE];
};
static_assert(offsetof(Bare, buffers) == H264_RING_HEADER_SIZE, "bare frames at the ring's offsets");
const size_t kBareData = 4;

// A System V segment of `size` bytes, removed at once (it lives while attached).
void *privateSegment(size_t size)
{
    int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (id < 0)
        return nullptr;
    void *p = shmat(id, nullptr, 0);
    shmctl(id, IPC_RMID, nullptr);
    return p == reinterpret_cast<void *>(-1) ? nullptr : p;
}

void bareWrite(Bare *b, const Frame &f)
{
    const uint32_t i = b->index;
    memcpy(b->buffers[i] + kBareData, f.nal.data(), f.nal.size());
    b->length[i] = static_cast<uint32_t>(f.nal.size());
    b->index = (i + 1) % FRAME_RING_BUFFERS;
    __atomic_store_n(&b->written, b->written + 1, __ATOMIC_RELEASE);
}

int bareRead(Bare *b, uint8_t *dst, uint32_t &readIndex)
{
    while (__atomic_load_n(&b->written, __ATOMIC_ACQUIRE) == b->read) {
    }
    const uint32_t len = b->length[readIndex];
    memcpy(dst, b->buffers[readIndex] + kBareData, len);
    readIndex = (readIndex + 1) % FRAME_RING_BUFFERS;
    __atomic_store_n(&b->read, b->read + 1, __ATOMIC_RELEASE);
    return static_cast<int>(len);
}

bool bareEmpty(Bare *b) { return __atomic_load_n(&b->read, __ATOMIC_ACQUIRE) == b->written; }

// ---- read cost, one process ----

double ringReadNs(Ring &r, const Capture &c, uint8_t *dst)
{
    int64_t total = 0;
    for (const Frame &f : c.frames) {
        r.writer.publish(f.nal.data(), f.nal.size(), f.type, timeval{0, 0});
        const int64_t t0 = nowNs();
        const int len = r.readFrame(dst);
        total += nowNs() - t0;
        if (len != static_cast<int>(f.nal.size()))
            return -1;
    }
    return static_cast<double>(total);
}

double bareReadNs(Bare *b, const Capture &c, uint8_t *dst)
{
    int64_t total = 0;
    uint32_t readIndex = b->index;
    for (const Frame &f : c.frames) {
        bareWrite(b, f);
        const int64_t t0 = nowNs();
        bareRead(b, dst, readIndex);
        total += nowNs() - t0;
    }
    return static_cast<double>(total);
}

// ---- write-to-read latency, two processes ----

// The writer process: for each frame, waits until the reader has taken the
// previous one, stamps the start of the write and publishes.
template <typename Publish, typename Empty>
void runWriter(const Capture &c, int64_t *stamps, Publish publish, Empty empty)
{
    for (size_t i = 0; i < c.frames.size(); i++) {
        while (!empty()) {
        }
        __atomic_store_n(&stamps[i], nowNs(), __ATOMIC_RELEASE);
        publish(c.frames[i]);
    }
    _exit(0);
}

// Runs one latency round: the writer forked, this process reads.
template <typename Writer, typename Reader>
double latencyRound(const Capture &c, int64_t *stamps, Writer writer, Reader read)
{
    pid_t pid = fork();
    if (pid == 0)
        writer();
    std::vector<double> lat;
    for (size_t i = 0; i < c.frames.size(); i++) {
        read();
        lat.push_back(static_cast<double>(nowNs() - __atomic_load_n(&stamps[i], __ATOMIC_ACQUIRE)));
    }
    waitpid(pid, nullptr, 0);
    return bench_stats::median(lat);
}

void printRatio(const char *what, const char *unit, double ours, const char *peer, double theirs, double target)
{
    const std::string row = std::string("ring ") + what + " / " + peer;
    bench_row::ratio(row.c_str(), ours / theirs, bench_row::at_most(target), "ring %.2f %s, %s %.2f %s", ours, unit,
                     peer, theirs, unit);
}

}  // namespace

int main(int, char **argv)
{
    relaunchUnderSimulator(argv);
    Capture c;
    if (!captureFrames(c)) {
        fprintf(stderr, "ring_bench: the producer did not deliver %d frames\n", kFrames);
        return 1;
    }
    double bytes = 0, keyBytes = 0;
    int keys = 0;
    size_t largest = 0;
    for (const Frame &f : c.frames) {
        bytes += f.nal.size();
        largest = std::max(largest, f.nal.size());
        if ((f.nal[0] & 0x1f) == 5) {
            keys++;
            keyBytes += f.nal.size();
        }
    }
    printf("1280x720 H.264 from the producer, %d frames: mean %.0f bytes, %d key frames of mean %.0f, largest %zu\n",
           kFrames, bytes / kFrames, keys, keys ? keyBytes / keys : 0, largest);

    Ring ring;
    Bare *bare = static_cast<Bare *>(privateSegment(sizeof(Bare)));
    int64_t *stamps = static_cast<int64_t *>(privateSegment(sizeof(int64_t) * kFrames));
    std::vector<uint8_t> dst(FRAME_RING_BUFFER_SIZE);
    if (!ring.open(c) || !bare || !stamps) {
        fprintf(stderr, "ring_bench: no shared memory\n");
        return 1;
    }
    memset(bare, 0, sizeof(Bare));

    double ringReadBest = 1e300, bareReadBest = 1e300;
    double ringLat = 1e300, bareLat = 1e300;
    for (int round = 0; round < kRounds; round++) {
        // Alternate which contender goes first.
        for (int k = 0; k < 2; k++) {
            if ((round + k) % 2 == 0) {
                for (int pass = 0; pass < kReadRepeats; pass++) {
                    const double ns = ringReadNs(ring, c, dst.data());
                    if (ns < 0) {
                        fprintf(stderr, "ring_bench: the ring returned a frame of the wrong length\n");
                        return 1;
                    }
                    ringReadBest = std::min(ringReadBest, ns);
                }
                ringLat = std::min(
                    ringLat, latencyRound(
                                 c, stamps,
                                 [&] {
                                     runWriter(
                                         c, stamps,
                                         [&](const Frame &f) {
                                             ring.writer.publish(f.nal.data(), f.nal.size(), f.type, timeval{0, 0});
                                         },
                                         [&] { return ring.empty(); });
                                 },
                                 [&] { ring.readFrame(dst.data()); }));
            } else {
                for (int pass = 0; pass < kReadRepeats; pass++)
                    bareReadBest = std::min(bareReadBest, bareReadNs(bare, c, dst.data()));
                uint32_t readIndex = bare->index;
                bareLat = std::min(bareLat, latencyRound(
                                                c, stamps,
                                                [&] {
                                                    runWriter(
                                                        c, stamps, [&](const Frame &f) { bareWrite(bare, f); },
                                                        [&] { return bareEmpty(bare); });
                                                },
                                                [&] { bareRead(bare, dst.data(), readIndex); }));
            }
        }
    }
    printRatio("read", "us/frame", ringReadBest / kFrames / 1000, "memcpy", bareReadBest / kFrames / 1000, kReadTarget);
    printRatio("hand-off", "us", ringLat / 1000, "bare shm", bareLat / 1000, kLatencyTarget);
    return 0;
}
