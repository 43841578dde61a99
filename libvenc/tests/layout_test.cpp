// The ring and driver records are shared with other processes and the
// driver; their sizes and offsets are the camera's.
#include "v4l1_driver.h"
#include "venc.h"
#include "venc_ring.h"
#include "venc_vision.h"

#include <gtest/gtest.h>

#include "settings/records.h"

#include <cstddef>

TEST(VencLayout, RingHeaderFieldsSitWhereTheProducerWritesThem)
{
    // The name is there only for the failure message, since the offsets alone would not tell which
    // field moved.
    struct Field {
        const char *name;
        size_t offset;
        size_t expected;
    };
    // Thirteen 4-byte words fill the first 52 bytes, and the parameter sets follow. The entries
    // for desc[1] and buffers[1] add one element size to the array's start, which pins the stride
    // between elements as well as the start.
    const Field fields[] = {
        {"ready", offsetof(H264FrameRing, ready), 0},
        {"running", offsetof(H264FrameRing, running), 4},
        {"sendParamSets", offsetof(H264FrameRing, sendParamSets), 8},
        {"paramSetToggle", offsetof(H264FrameRing, paramSetToggle), 12},
        {"idrCount", offsetof(H264FrameRing, idrCount), 16},
        {"readCount", offsetof(H264FrameRing, readCount), 20},
        {"writeCount", offsetof(H264FrameRing, writeCount), 24},
        {"readIndex", offsetof(H264FrameRing, readIndex), 28},
        {"writeIndex", offsetof(H264FrameRing, writeIndex), 32},
        {"bufferCount", offsetof(H264FrameRing, bufferCount), 36},
        {"bufferSize", offsetof(H264FrameRing, bufferSize), 40},
        {"spsLength", offsetof(H264FrameRing, spsLength), 44},
        {"ppsLength", offsetof(H264FrameRing, ppsLength), 48},
        {"sps", offsetof(H264FrameRing, sps), 52},
        {"pps", offsetof(H264FrameRing, pps), 180},
        {"desc[1]", offsetof(H264FrameRing, desc) + sizeof(FrameRingDesc), 372},
        {"buffers[1]", offsetof(H264FrameRing, buffers) + FRAME_RING_BUFFER_SIZE, 436 + 512000},
    };
    // EXPECT rather than ASSERT, so one run names every field that moved. A field inserted early
    // shifts all those behind it.
    for (const Field &f : fields)
        EXPECT_EQ(f.offset, f.expected) << f.name;
    // 436 bytes of header and two buffers of 512000 make 1024436, which leaves no room for padding
    // at the end.
    EXPECT_EQ(sizeof(H264FrameRing), 1024436u);
}

TEST(VencLayout, DriverRecordsHaveTheCameraSizes)
{
    // The V4L1 records hold fixed-width members only: a 32-byte name and seven ints make 60 here.
    // Their sizes are therefore the same in 32-bit and 64-bit builds.
    EXPECT_EQ(sizeof(video_capability), 60u);
    EXPECT_EQ(sizeof(video_mbuf), 136u);
    EXPECT_EQ(sizeof(video_mmap), 16u);
    // These sizes hold for 4-byte pointers only. video_window contains a pointer to its clip list,
    // so a 64-bit build makes it larger than 32 bytes.
    if (sizeof(void *) == 4) {
        EXPECT_EQ(sizeof(video_window), 32u);
        EXPECT_EQ(sizeof(FrameRateControl), 16u);
        EXPECT_EQ(sizeof(V4L1Params), 24u);
    }
}

// The analytics engines' records and the producer's copies: read and written
// by other programs at these offsets.
TEST(VencLayout, AnalyticsRecordsAndCopies)
{
    // Sizes and offsets stand side by side because each catches what the other misses: two swapped
    // fields keep the size, and a field added at the end keeps the offsets before it.
    const struct {
        const char *what;
        size_t actual, expected;
    } cases[] = {
        {"VisionInform", sizeof(VisionInform), 72},
        {"VisionInform.lastInOut", offsetof(VisionInform, lastInOut), 40},
        {"VisionInform.ruleMD", offsetof(VisionInform, ruleMD), 44},
        {"VisionInform.saveFZ", offsetof(VisionInform, saveFZ), 68},
        {"MD.sourceHeight", offsetof(ShareMemory_MD, sourceHeight), 16},
        {"MD.rect", offsetof(ShareMemory_MD, rect), 64},
        {"FZ.alarmMask", offsetof(ShareMemory_FZ, alarmMask), 16},
        {"FZ.highlightMask", offsetof(ShareMemory_FZ, highlightMask), 28},
        {"FZ.used", offsetof(ShareMemory_FZ, used), 40},
        {"FZ points", sizeof(ShareMemory_FZ), 80},
        {"PC.in", offsetof(ShareMemory_PC, in), 16},
        {"PC.word", offsetof(ShareMemory_PC, word), 28},
        {"PC.rectsFlag", offsetof(ShareMemory_PC, rectsFlag), 36},
        {"PC.outRow", offsetof(ShareMemory_PC, outRow), 52},
        {"PC.sourceWidth", offsetof(ShareMemory_PC, sourceWidth), 72},
        {"PC.rect", offsetof(ShareMemory_PC, rect), 256},
        {"MDi", sizeof(MDi), 4104},
        {"FZi", sizeof(FZi), 940},
        {"FZi.points", offsetof(VisionFZCopy, points), 60},
        {"PCi", sizeof(PCi), 4128},
        {"PCi.rect", offsetof(VisionPCCopy, rect), 32},
        {"cmd", sizeof(cmd), 128},
        {"eventSetting", sizeof(EventPolicySetting), 30844},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.actual, c.expected) << c.what;
    if (sizeof(void *) == 4) {
        EXPECT_EQ(sizeof(IVAFrame), 16u);  // the exported frame descriptor
    }
    // The four are checked as one sum, 1280 bytes, so a failure says that the total changed but
    // not which of them did.
    EXPECT_EQ(sizeof(f8x16d) + sizeof(f8x16a_u) + sizeof(f8x16a_l) + sizeof(f8x16mark), 160u + 416 + 416 + 288);
}
