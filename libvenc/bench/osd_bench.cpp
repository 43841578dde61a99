// On-screen drawing per frame, against a memcpy of the same frame in the
// same run (the least a producer spends on touching a frame once):
//   TextOut   a 20-character time stamp with shadow, 1280x720 tiled 4:2:0
//   textout   the same text with shadow, 720x576 packed 4:2:2
//   overlay   Draw_MD with 64 rectangles, Draw_FZ with 10 zones of 8
//             segments, Draw_PC with its lines and texts, 1280x720 tiled,
//             from records in shared memory (run isolated: fixed keys)
#include "bench_row.h"
#include "venc.h"
#include "venc_vision.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const int kRounds = 7, kIterations = 200;
const char kStamp[] = "2026-12-16 04:05:06 ";  // 20 characters

// Best-of-rounds time of one call, in microseconds.
double timeOf(const std::function<void()> &f)
{
    double best = 1e30;
    for (int r = 0; r < kRounds; r++) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kIterations; i++)
            f();
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kIterations;
        best = std::min(best, us);
    }
    return best;
}

double memcpyTime(size_t bytes)
{
    std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
    volatile uint8_t sink = 0;
    const double t = timeOf([&] {
        memcpy(b.data(), a.data(), bytes);
        sink = sink + b[bytes / 2];
        a[bytes / 3]++;
    });
    return t;
}

void report(const char *what, double us, double copyUs, double target)
{
    const std::string row = std::string("OSD ") + what + " / memcpy of the frame";
    bench_row::row(row.c_str(), "ratio", us / copyUs, 3, bench_row::at_most(target), "%.2f us, memcpy %.2f us", us,
                   copyUs);
}

int32_t *attach(int key, size_t size, int &id)
{
    id = shmget(key, size, IPC_CREAT | 0600);
    void *p = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void *>(-1);
    return p == reinterpret_cast<void *>(-1) ? nullptr : static_cast<int32_t *>(p);
}

}  // namespace

int main()
{
    const int tw = 1280, th = 720, pw = 720, ph = 576;
    std::vector<uint8_t> luma(tw * th, 80), chroma(tw * th / 2, 128);
    struct IVAFrame tiled = {luma.data(), chroma.data(), nullptr, 0};
    std::vector<uint32_t> packed(pw * ph / 2, 0x50805080u);

    const double tiledCopy = memcpyTime(luma.size() + chroma.size());
    const double packedCopy = memcpyTime(packed.size() * 4);
    report("TextOut", timeOf([&] { TextOut(16, 16, tw, th, kStamp, 0xEB80EB80u, 1, tiled); }), tiledCopy, 0.1);
    report("textout", timeOf([&] { textout(packed.data(), 16, 16, kStamp, 0xEB80EB80u, 1); }), packedCopy, 0.1);

    int ids[3];
    int32_t *md = attach(VISION_KEY_MD, sizeof(ShareMemory_MD), ids[0]);
    int32_t *fz = attach(VISION_KEY_FZ, 80 + 880, ids[1]);
    int32_t *pc = attach(VISION_KEY_PC, sizeof(ShareMemory_PC), ids[2]);
    if (!md || !fz || !pc) {
        perror("osd_bench: shared memory");
        return 1;
    }
    md[1] = 64;
    md[3] = 640;
    md[4] = 360;
    for (int k = 0; k < 64; k++) {
        int32_t *r = md + 16 + 4 * k;
        r[0] = 10 * k % 600;
        r[1] = 5 * k % 300;
        r[2] = r[0] + 40;
        r[3] = r[1] + 50;
    }
    fz[2] = 10;  // n: 11 points per zone, 10 segments drawn of 8 used
    fz[3] = 1;
    fz[4] = 0x155;
    fz[5] = 640;
    fz[6] = 360;
    for (int z = 0; z < 10; z++) {
        fz[10 + z] = 8;
        for (int k = 0; k <= 10; k++) {
            fz[20 + z * 22 + 2 * k] = 30 + 60 * z + (k % 3) * 20;
            fz[20 + z * 22 + 2 * k + 1] = 40 + k * 25;
        }
    }
    fz[1] = 10;
    pc[2] = 150;
    pc[3] = 250;
    pc[4] = 12;
    pc[5] = 345;
    pc[6] = 357;
    pc[8] = pc[9] = 1;
    pc[11] = 40;
    pc[13] = 60;
    pc[15] = 80;
    pc[18] = 1280;
    pc[19] = 720;
    report("overlay", timeOf([&] {
               md[0] = fz[0] = pc[0] = 1;
               Draw_MD(tw, th, tiled);
               Draw_FZ(tw, th, tiled);
               Draw_PC(tw, th, tiled);
           }),
           tiledCopy, 1.0);
    for (int id : ids)
        shmctl(id, IPC_RMID, nullptr);
    return 0;
}
