// The snapshot request to the producer stand-in (real capture simulator and
// JPEG encoder): the snapshot file it writes decodes with ffmpeg.
#include "cam_utility.h"
#include "utility_support.h"

#include "venc.h"
#include "venc_ring.h"

using namespace utiltest;

TEST(SnapshotProducer, RequestedSnapshotDecodes)
{
    const char *bin = getenv("VENC_STANDIN_BIN");
    ASSERT_NE(bin, nullptr);
    setenv("PATH", (std::string(bin) + ":" + getenv("PATH")).c_str(), 1);
    setenv("VENCSIM_PRODUCER_MODE", "normal", 1);
    mkdir(camPath("/tmp/snapshot_cgi").c_str(), 0755);
    ProducerHandle *h = h264Video_open(1, 320, 240, 30, 0, 0, 50, 10);
    ASSERT_NE(h, nullptr);
    std::string shot = camPath("/tmp/snapshot_cgi/snapshot.jpg");
    unlink(shot.c_str());
    getSnapshot();
    EXPECT_TRUE(testsupport::wait_for([&] { return !readFile(shot).empty(); }, 60));
    ProgramResult decoded = runProgram({"/usr/bin/ffmpeg", "-v", "error", "-i", shot, "-f", "null", "-"});
    EXPECT_EQ(decoded.status, 0) << "ffmpeg could not decode the snapshot: " << decoded.out;
    EXPECT_EQ(h264Video_close(h), 0);
}
