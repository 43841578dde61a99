// The ring and driver records are shared with other processes and the
// driver; their sizes and offsets are the camera's.
#include "v4l1_driver.h"
#include "venc.h"
#include "venc_ring.h"

#include <gtest/gtest.h>

#include <cstddef>

TEST(VencLayout, RingHeaderFieldsSitWhereTheProducerWritesThem)
{
    struct Field {
        const char *name;
        size_t offset;
        size_t expected;
    };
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
    for (const Field &f : fields)
        EXPECT_EQ(f.offset, f.expected) << f.name;
    EXPECT_EQ(sizeof(H264FrameRing), 1024436u);
}

TEST(VencLayout, DriverRecordsHaveTheCameraSizes)
{
    EXPECT_EQ(sizeof(video_capability), 60u);
    EXPECT_EQ(sizeof(video_mbuf), 136u);
    EXPECT_EQ(sizeof(video_mmap), 16u);
    if (sizeof(void *) == 4) {
        EXPECT_EQ(sizeof(video_window), 32u);
        EXPECT_EQ(sizeof(FrameRateControl), 16u);
        EXPECT_EQ(sizeof(V4L1Params), 24u);
    }
}
