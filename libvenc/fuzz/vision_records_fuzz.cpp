// The analytics engines' shared records as libvenc's overlays and readers
// find them: a segment of any size and content at the engine's key.  The
// overlays draw only inside the frame, and every count a reader hands back
// fits both its copy's arrays and the segment.
// Input: a selector byte (bits 0-1: the record, bits 2-3: the frame size),
// two bytes of the segment's size, then its content (zeros after it).
#include <sys/ipc.h>
#include <sys/shm.h>
#include <cstdint>
#include <cstring>
#include <vector>

#include "venc_vision.h"

namespace {

struct Size {
    int width, height;
};
const Size kSizes[] = {{176, 144}, {320, 240}, {640, 480}, {1280, 720}};
const int kKeys[] = {VISION_KEY_MD, VISION_KEY_FZ, VISION_KEY_PC, VISION_KEY_PARA};

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    if (size < 3)
        return 0;
    const int kind = data[0] & 3;
    const Size &frameSize = kSizes[(data[0] >> 2) & 3];
    size_t segment = (size_t)data[1] | ((size_t)data[2] << 8);
    if (segment == 0)
        segment = 1;
    data += 3;
    size -= 3;

    int id = shmget(kKeys[kind], segment, IPC_CREAT | IPC_EXCL | 0600);
    if (id < 0)
        return 0;
    void *base = shmat(id, nullptr, 0);
    if (base == reinterpret_cast<void *>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return 0;
    }
    memset(base, 0, segment);
    memcpy(base, data, size < segment ? size : segment);

    // The planes exactly as large as the frame, one pair per size: a stroke
    // outside is caught.
    static std::vector<uint8_t> planes[4][2];
    const int sizeIndex = (int)(&frameSize - kSizes);
    const size_t pixels = (size_t)frameSize.width * frameSize.height;
    std::vector<uint8_t> &luma = planes[sizeIndex][0];
    std::vector<uint8_t> &chroma = planes[sizeIndex][1];
    if (luma.empty()) {
        luma.resize(pixels);
        chroma.resize(pixels / 2);
    }
    struct IVAFrame frame = {luma.data(), chroma.data(), nullptr, 0};
    // The copies' arrays exactly as large as the header says.
    std::vector<VisionRect> rects(VISION_MAX_RECTS);
    std::vector<int32_t> used(VISION_MAX_ZONES), points(VISION_ZONE_POINT_BYTES / 4);
    int32_t count = -1, state = 0, zones = -1, n = -1, sw = 0, am = 0, hm = 0;
    int32_t l1, l2, in, out, word, lf, rf;
    switch (kind) {
    case 0:
        Draw_MD(frameSize.width, frameSize.height, frame);
        if (ReadShareMemory_MD(&count, &state, rects.data()) == 1) {
            check(count >= 0 && count <= VISION_MAX_RECTS);
            check(segment >= 64 && (size_t)count <= (segment - 64) / sizeof(VisionRect));
        }
        break;
    case 1:
        Draw_FZ(frameSize.width, frameSize.height, frame);
        if (ReadShareMemory_FZ(&zones, &n, &sw, &am, &hm, used.data(), points.data()) == 1) {
            check(zones >= 0 && zones <= VISION_MAX_ZONES && n >= 0);
            const size_t bytes = ((size_t)n * 8 + 8) * (size_t)zones;
            check(bytes <= VISION_ZONE_POINT_BYTES && bytes <= segment - sizeof(ShareMemory_FZ));
            for (int32_t u : used)
                check(u >= 0 && u <= n);
        }
        break;
    case 2:
        Draw_PC(frameSize.width, frameSize.height, frame);
        if (ReadShareMemory_PC(&count, &l1, &l2, &in, &out, &word, &lf, &rf, rects.data()) == 1) {
            check(count >= 0 && count <= VISION_MAX_RECTS);
            check(segment >= 256 && (size_t)count <= (segment - 256) / sizeof(VisionRect));
        }
        break;
    default:
        if (segment >= sizeof(int32_t)) {
            int32_t value;
            memcpy(&value, base, sizeof value);
            check(ReadShareMemory_PARA() == value);
            check(WriteShareMemory_PARA(value ^ 1) == 0 && ReadShareMemory_PARA() == (value ^ 1));
        } else {
            check(ReadShareMemory_PARA() == -1);
        }
        break;
    }
    shmdt(base);
    shmctl(id, IPC_RMID, nullptr);
    return 0;
}
