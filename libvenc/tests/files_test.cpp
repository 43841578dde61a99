// Pid files, snapshot files and the time base.  Runs under a private camera
// root; paths are the camera's, resolved through it.
#include "cam_path.h"
#include "test_support.h"
#include "venc.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

using testsupport::readFile;

namespace {

// A folder that cannot be opened gives an empty list, the same as an empty folder. freshDir relies
// on this when the folder does not exist yet.
std::vector<std::string> entries(const char *dir)
{
    std::vector<std::string> out;
    DIR *d = opendir(camPath(dir).c_str());
    if (!d)
        return out;
    while (struct dirent *e = readdir(d))
        if (strcmp(e->d_name, ".") && strcmp(e->d_name, ".."))
            out.push_back(e->d_name);
    closedir(d);
    return out;
}

// The names are collected before the first unlink, so the folder is not changed while it is being
// read. Only files and links are removed; a subfolder would stay. mkdir simply fails when the
// folder is already there.
void freshDir(const char *dir)
{
    const std::string p = camPath(dir);
    for (const std::string &e : entries(dir))
        unlink((p + "/" + e).c_str());
    mkdir(p.c_str(), 0755);
}

// The two pictures differ in length, 5006 and 306 bytes, so writing the second over the first
// without truncation would leave a visible tail.
const std::string kJpegA = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(5000, 'a') + "\xFF\xD9";
const std::string kJpegB = std::string("\xFF\xD8\xFF\xE0", 4) + std::string(300, 'b') + "\xFF\xD9";

}  // namespace

TEST(PidFile, ChannelOneHasItsOwnFileEveryOtherChannelTheSecond)
{
    const struct {
        int channel;
        const char *path;
    } cases[] = {{1, "/var/run/mdengine_ch1.pid"}, {0, "/var/run/mdengine_ch2.pid"}, {2, "/var/run/mdengine_ch2.pid"}};
    for (const auto &c : cases) {
        // Removes a link left under this name as well, which the stream below would otherwise
        // write through.
        unlink(camPath(c.path).c_str());
        // A longer stale content is truncated.
        std::ofstream(camPath(c.path)) << "99999999999\n";
        create_pid_file(c.channel);
        // The comparison is exact: the file holds the digits alone, without a newline.
        EXPECT_EQ(readFile(camPath(c.path)), std::to_string(getpid())) << c.channel;
    }
}

TEST(PidFile, LinkInPlaceOfTheFileIsNotFollowed)
{
    const std::string target = camPath("/tmp/elsewhere");
    std::ofstream(target) << "keep";
    const std::string pid = camPath("/var/run/mdengine_ch1.pid");
    // symlink fails when the name already exists, so an earlier pid file has to go first.
    unlink(pid.c_str());
    ASSERT_EQ(symlink(target.c_str(), pid.c_str()), 0);
    testing::internal::CaptureStdout();
    create_pid_file(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to create PID file\n");
    EXPECT_EQ(readFile(target), "keep");
    // A link left here would make the next create_pid_file(1) fail.
    unlink(pid.c_str());
}

TEST(SnapshotFile, DetectionSnapshotGoesOnlyIntoAnEmptyFolder)
{
    freshDir("/tmp/snapshot");
    char path[64];
    memset(path, 0, sizeof path);
    snapshot_file_write(kJpegA.data(), static_cast<int>(kJpegA.size()), 0, path);
    EXPECT_TRUE(std::regex_match(path, std::regex("/tmp/snapshot/snapshot_[0-9]{8}_[0-9]{6}\\.jpg"))) << path;
    // The folder takes 14 characters, "snapshot_" 9, the date, underscore and time 15 and ".jpg"
    // 4. With the terminating null a caller's buffer needs 43 bytes.
    EXPECT_EQ(strlen(path), 42u);
    EXPECT_EQ(readFile(camPath(path)), kJpegA);

    // The first is still there: the second is dropped without a word.
    char second[64] = "untouched";
    testing::internal::CaptureStdout();
    snapshot_file_write(kJpegB.data(), static_cast<int>(kJpegB.size()), 0, second);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // substr(14) cuts off "/tmp/snapshot/" and leaves the bare file name that entries() returns.
    EXPECT_EQ(entries("/tmp/snapshot"), std::vector<std::string>{std::string(path).substr(14)});
    EXPECT_EQ(readFile(camPath(path)), kJpegA);
    // No temporary file is left anywhere in /tmp.
    for (const std::string &e : entries("/tmp"))
        EXPECT_EQ(e.find(".tmp"), std::string::npos) << e;
}

TEST(SnapshotFile, MissingFolderIsReported)
{
    freshDir("/tmp/snapshot");
    // rmdir removes only an empty folder, which freshDir has just ensured.
    rmdir(camPath("/tmp/snapshot").c_str());
    char path[64];
    testing::internal::CaptureStdout();
    snapshot_file_write(kJpegA.data(), static_cast<int>(kJpegA.size()), 0, path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to create SnapShot file\n");
}

TEST(SnapshotFile, OnDemandSnapshotIsReplacedWholeAndLinksAreNotFollowed)
{
    freshDir("/tmp/snapshot_cgi");
    const std::string target = camPath("/tmp/victim");
    std::ofstream(target) << "keep";
    const std::string file = camPath("/tmp/snapshot_cgi/snapshot.jpg");
    ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);

    // Exactly the 30 characters of the path and its terminating null, so a longer path would
    // overrun it.
    char path[31];
    snapshot_file_write_for_cgi(kJpegA.data(), static_cast<int>(kJpegA.size()), path);
    EXPECT_STREQ(path, "/tmp/snapshot_cgi/snapshot.jpg");
    snapshot_file_write_for_cgi(kJpegB.data(), static_cast<int>(kJpegB.size()), path);
    EXPECT_EQ(readFile(file), kJpegB);
    struct stat st;
    // lstat looks at the name itself; stat would follow a link and report a regular file even if
    // the link were still in place.
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readFile(target), "keep");
    // A single entry also shows that no temporary file was left beside the snapshot.
    EXPECT_EQ(entries("/tmp/snapshot_cgi"), std::vector<std::string>{"snapshot.jpg"});
}

TEST(SnapshotFile, FailedWriteLeavesThePreviousSnapshot)
{
    freshDir("/tmp/snapshot_cgi");
    char path[31];
    snapshot_file_write_for_cgi(kJpegA.data(), static_cast<int>(kJpegA.size()), path);
    testing::internal::CaptureStdout();
    // Null data with a length of -1 makes the write fail while a good snapshot is in place.
    snapshot_file_write_for_cgi(nullptr, -1, path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to create SnapShot file\n");
    EXPECT_EQ(readFile(camPath("/tmp/snapshot_cgi/snapshot.jpg")), kJpegA);
    EXPECT_EQ(entries("/tmp/snapshot_cgi"), std::vector<std::string>{"snapshot.jpg"});
}

TEST(TimeBase, FrameRateBecomesScaleOverUnits)
{
    struct Case {
        float fps;
        int units, scale;
    };
    // Whole rates use one unit, and zero or negative rates fall back to 25. Other rates use 1001
    // units and round the scale: 29.97 * 1001 = 29999.97 becomes 30000, and 12.5 * 1001 = 12512.5
    // becomes 12513.
    const Case cases[] = {
        {25.0f, 1, 25},        {30.0f, 1, 30},       {0.0f, 1, 25},         {-5.0f, 1, 25},
        {29.97f, 1001, 30000}, {12.5f, 1001, 12513}, {59.94f, 1001, 60000}, {1.0f, 1, 1},
    };
    for (const Case &c : cases) {
        // Neither start value is a valid result, so an output that is not written fails the
        // comparison.
        int units = -1, scale = -1;
        get_framerate(c.fps, &units, &scale);
        EXPECT_EQ(units, c.units) << c.fps;
        EXPECT_EQ(scale, c.scale) << c.fps;
    }
    // Scales above 65535 are brought back into range; the units never drop
    // to 0, which the encoders would divide by.
    for (float fps : {70000.0f, 100000.5f, 65535.5f}) {
        int units = -1, scale = -1;
        get_framerate(fps, &units, &scale);
        // At 65535.5, 1001 units would need a scale of about 65.6 million. Bringing that down to
        // 65535 divides by slightly more than 1001, which would leave less than one unit.
        EXPECT_GE(units, 1) << fps;
        EXPECT_GT(scale, 0) << fps;
        EXPECT_LE(scale, 65535) << fps;
    }
}
