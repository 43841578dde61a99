// The producer stand-in's frames as the stream server gets them: the
// analytics overlay of a motion record and the time stamp are in the first
// picture, decoded by ffmpeg (run isolated: the record's key is the camera's).
#include "test_support.h"

#include "cam_path.h"
#include "settings/accessors.h"
#include "venc.h"
#include "venc_vision.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
const int kWidth = 320, kHeight = 240;

TEST(ProducerOverlay, FirstPictureCarriesTheMotionRectangleAndTheTimeStamp)
{
    const char *bin = getenv("VENC_STANDIN_BIN");
    ASSERT_NE(bin, nullptr);
    const std::string path = std::string(bin) + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
    setenv("PATH", path.c_str(), 1);
    setenv("VENCSIM_PATTERN", "block", 1);  // a still checker of 60 and 100
    VisionMode mode = {0, 1, 1};
    ASSERT_EQ(rl_setVisionMode(&mode), 0);

    // The test holds the engine's record, so the producer starts no engine.
    const int id = shmget(VISION_KEY_MD, sizeof(ShareMemory_MD), IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(id, 0);
    auto *md = static_cast<ShareMemory_MD *>(shmat(id, nullptr, 0));
    ASSERT_NE(md, reinterpret_cast<void *>(-1));
    md->count = 1;
    md->sourceWidth = kWidth;
    md->sourceHeight = kHeight;
    md->rect[0] = {40, 64, 200, 160};
    md->newData = 2;  // one unit for the overlay, one for the reader

    ProducerHandle *h = h264Video_open(1, kWidth, kHeight, 25, 0, 0, 70, 10);
    ASSERT_NE(h, nullptr);
    std::vector<uint8_t> buf(600000);
    int len = 0, type = 0;
    struct timeval tv;
    const std::string startCode("\0\0\0\1", 4);
    std::string stream;
    ASSERT_EQ(h264Video_get_sps(h, buf.data(), static_cast<int>(buf.size()), &len), 0);
    stream += startCode + std::string(reinterpret_cast<char *>(buf.data()), len);
    ASSERT_EQ(h264Video_get_pps(h, buf.data(), static_cast<int>(buf.size()), &len), 0);
    stream += startCode + std::string(reinterpret_cast<char *>(buf.data()), len);
    EXPECT_EQ(h264Video_start_capture(h), 0);
    bool idr = false;
    for (const auto deadline = Clock::now() + std::chrono::seconds(30); !idr && Clock::now() < deadline;) {
        if (h264Video_get_frame(h, buf.data(), static_cast<int>(buf.size()), &len, &type, &tv) < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if ((buf[0] & 0x1f) == 5) {
            stream += startCode + std::string(reinterpret_cast<char *>(buf.data()), len);
            idr = true;
        }
    }
    EXPECT_EQ(h264Video_close(h), 0);
    ASSERT_TRUE(idr);
    EXPECT_EQ(md->newData, 0);
    shmdt(md);
    shmctl(id, IPC_RMID, nullptr);

    const std::string file = camPath("/tmp/overlay.h264"), raw = camPath("/tmp/overlay.gray");
    std::ofstream(file, std::ios::binary) << stream;
    testsupport::RunResult r = testsupport::run({"ffmpeg", "-nostdin", "-v", "error", "-f", "h264", "-i", file, "-f",
                                                 "rawvideo", "-pix_fmt", "gray", "-y", raw});
    ASSERT_EQ(r.status, 0) << r.out;
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> luma((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(luma.size(), static_cast<size_t>(kWidth * kHeight));
    auto Y = [&](int x, int y) { return static_cast<int>(luma[y * kWidth + x]); };

    int outline = 0, onOutline = 0;
    for (int x = 40; x <= 200; x++, outline += 2)
        onOutline += (std::abs(Y(x, 64) - 120) <= 14) + (std::abs(Y(x, 160) - 120) <= 14);
    EXPECT_GE(onOutline, outline * 9 / 10) << onOutline << " of " << outline;
    // The time stamp: white text with its shadow at the top left, none below.
    int bright = 0, brightBelow = 0;
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            (y < 32 ? bright : brightBelow) += Y(x, y) > 200;
    EXPECT_GT(bright, 150);
    EXPECT_EQ(brightBelow, 0);
}

}  // namespace
