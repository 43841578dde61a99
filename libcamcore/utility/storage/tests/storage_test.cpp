// The SD card and USB stick on simulated media (image files at the device
// paths, mounted through the storage simulator as size-limited tmpfs), the
// recording folders, the space guard with real deletions, the recorder stop
// and deletion by name.
#include "cam_storage.h"
#include "utility_support.h"

#include "nvram.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/mount.h>
#include <sys/statfs.h>
#include <sys/wait.h>

using namespace utiltest;

namespace {

using Argv = std::vector<std::string>;

// An image of `mb` megabytes at the device's camera path.
void makeImage(const std::string &device, int mb, const std::string &type)
{
    std::string image = camPath("/dev/" + device);
    ASSERT_EQ(truncate(image.c_str(), 0) == 0 || errno == ENOENT, true);
    int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    // Emptying the file and then extending it leaves a sparse image that reads as zeros, so no
    // file system from an earlier case survives for the probe to find. The cast comes before the
    // shift so that the byte count is computed in off_t rather than int.
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(mb) << 20), 0);
    close(fd);
    if (type == "vfat")
        ASSERT_EQ(runProgram(Argv{"/sbin/mkfs.fat", "-F", "32", image}).status, 0);
    else
        ASSERT_EQ(runProgram(Argv{"/sbin/mkfs.ext3", "-q", "-F", image}).status, 0);
}

// Writes real data in 64 KB blocks instead of extending a sparse file, because the space guard
// tests need the free space to drop. The last block is cut to what remains: 4096 bytes take one
// short write, 8 MB takes 128 full ones.
void fillFile(const std::string &cameraPath, size_t bytes)
{
    std::string p = camPath(cameraPath);
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << p;
    std::string block(1 << 16, 'r');
    for (size_t done = 0; done < bytes;) {
        size_t n = std::min(block.size(), bytes - done);
        ASSERT_EQ(write(fd, block.data(), n), static_cast<ssize_t>(n));
        done += n;
    }
    close(fd);
}

// lstat looks at the link itself, so a symbolic link counts as present whatever it points to. The
// deletion test needs this to see that dirlink and filelink themselves are gone.
bool exists(const std::string &cameraPath)
{
    struct stat st;
    return lstat(camPath(cameraPath).c_str(), &st) == 0;
}

// Free space of the mounted card, rounded to the nearest KB, or -1 when statfs fails. The product
// is formed in 64 bits: 12799 free blocks of 4096 bytes are 52424704 bytes, which gives 51196.
long long freeKbOfCard()
{
    struct statfs fs;
    if (statfs(camPath("/mnt/sd/IPCamWorkArea").c_str(), &fs) != 0)
        return -1;
    return (static_cast<long long>(fs.f_bfree) * fs.f_bsize + 512) / 1024;
}

class Storage : public ::testing::Test {
protected:
    void SetUp() override
    {
        useStandins({"cp"});
        clearJournal();
        // Parents stand before their children because mkdir makes one level at a time. The results
        // are ignored, since the folders may be left from an earlier test.
        for (const char *d : {"/mnt/sd", "/mnt/usb", "/sbin", "/lib", "/lib/sd", "/lib/modules", "/var/run"})
            mkdir(camPath(d).c_str(), 0755);
        makeStandin(camPath("/sbin/rmmod"), "rmmod");
        makeStandin(camPath("/sbin/insmod"), "insmod");
        // Tests below change both settings, so they are reset here to keep one test's values out
        // of the next.
        nvram_set("SDCard.FileLimit", "");
        nvram_set("VideoRecord.circulateEnabled", "0");
    }
    void TearDown() override
    {
        // MNT_DETACH takes the mount out of the tree even while a file on it is open, as after an
        // assertion that failed midway. With nothing mounted the call just fails, and that is
        // ignored.
        umount2(camPath("/mnt/sd").c_str(), MNT_DETACH);
        umount2(camPath("/mnt/usb").c_str(), MNT_DETACH);
        // A pid file left behind would make the next test's umountSDCard answer RC_RECORDING_NOW.
        unlink(camPath("/var/run/record.pid").c_str());
    }
    // Mounts a fresh FAT card at the first path of the probe and requires a silent mount. The
    // default of 150 MB lies above the 102400 KB that circular recording keeps free, so a test can
    // fill the card across that limit.
    void mountCard(int mb = 150)
    {
        makeImage("mmcblk0p1", mb, "vfat");
        testing::internal::CaptureStdout();
        mountSDCard();
        ASSERT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_STREQ(deviceName, "mmcblk0p1");
    }
    // Picks one program's calls out of the journal in the order they were made, so a test can
    // compare a complete list without regard to the other programs.
    std::vector<Argv> calls(const std::string &program)
    {
        std::vector<Argv> out;
        for (const StandinCall &c : journal())
            if (c.argv[0] == program)
                out.push_back(c.argv);
        return out;
    }
};

TEST_F(Storage, CardProbeOrderAndMountState)
{
    struct {
        const char *what;
        std::vector<std::pair<const char *, const char *>> images;
        const char *device;  // nullptr: nothing mounts
    } cases[] = {
        {"first partition", {{"mmcblk0p1", "vfat"}, {"mmcblk1", "vfat"}}, "mmcblk0p1"},
        {"ext3 card is not taken", {{"mmcblk0", "ext3"}, {"mmcblk1", "vfat"}}, "mmcblk1"},
        {"last of the list", {{"mmcblk1p1", "vfat"}}, "mmcblk1p1"},
        {"no card", {{"mmcblk0", "ext3"}}, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Images of the previous case must go first, or the probe could stop at one of them.
        for (const char *dev : {"mmcblk0p1", "mmcblk0", "mmcblk1", "mmcblk1p1"})
            unlink(camPath(std::string("/dev/") + dev).c_str());
        for (auto &img : c.images)
            makeImage(img.first, 40, img.second);
        // Cleared so that a name left by the previous case cannot satisfy the check below.
        deviceName[0] = '\0';
        testing::internal::CaptureStdout();
        mountSDCard();
        // Queried inside the same capture, so the text expected for the case without a card holds
        // the output of both calls.
        int mounted = SDCard_mounted();
        std::string out = testing::internal::GetCapturedStdout();
        if (!c.device) {
            EXPECT_EQ(mounted, 0);
            EXPECT_EQ(out, "There is no SD Card mounted.\nMount fail\nThere is no SD Card mounted.\n");
            continue;
        }
        EXPECT_STREQ(deviceName, c.device);
        EXPECT_EQ(mounted, 1);
        std::string mounts = readFile("/proc/mounts");
        // The spaces around the mount point make both names match whole: looking for mmcblk1 does
        // not accept a line for mmcblk1p1.
        EXPECT_NE(mounts.find(std::string("/dev/") + c.device + " " + camPath("/mnt/sd") + " "), std::string::npos);
        struct stat st;
        for (const char *sub : {"", "/IPCAM_0001", "/tmp", "/offline"}) {
            ASSERT_EQ(stat(camPath(std::string("/mnt/sd/IPCamWorkArea") + sub).c_str(), &st), 0) << sub;
            EXPECT_EQ(st.st_mode & 07777, 0755u) << sub;
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(umountSDCard(), 0);
        EXPECT_EQ(SDCard_mounted(), 0);
        testing::internal::GetCapturedStdout();
    }
}

// One image exists per case, and both paths are tried with both types. Unlike the card, a stick
// with ext3 is accepted.
TEST_F(Storage, StickProbeOrder)
{
    struct {
        const char *device, *type;
    } cases[] = {{"sda", "vfat"}, {"sda1", "vfat"}, {"sda", "ext3"}, {"sda1", "ext3"}};
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.device) + " " + c.type);
        unlink(camPath("/dev/sda").c_str());
        unlink(camPath("/dev/sda1").c_str());
        makeImage(c.device, 40, c.type);
        testing::internal::CaptureStdout();
        mountUs();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_STREQ(deviceName, c.device);
        EXPECT_EQ(us_mounted(), 1);
        EXPECT_EQ(umountUs(), 0);
        EXPECT_EQ(us_mounted(), 0);
    }
}

TEST_F(Storage, FilesSurviveARemountAndTheRealFormatEmptiesTheCard)
{
    mountCard();
    fillFile("/mnt/sd/IPCamWorkArea/IPCAM_0001/clip.mp4", 4096);
    testing::internal::CaptureStdout();
    ASSERT_EQ(umountSDCard(), 0);
    mountSDCard();
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(exists("/mnt/sd/IPCamWorkArea/IPCAM_0001/clip.mp4"));

    setenv("STANDIN_PASS_MKDOSFS", "/sbin/mkdosfs", 1);
    testing::internal::CaptureStdout();
    int r = SDmkdosFS();
    testing::internal::GetCapturedStdout();
    unsetenv("STANDIN_PASS_MKDOSFS");
    EXPECT_EQ(r, 0);
    EXPECT_EQ(calls("mkdosfs"), (std::vector<Argv>{{"mkdosfs", "-v", "-F", "32", camPath("/dev/mmcblk0p1")}}));
    EXPECT_EQ(SDCard_mounted(), 1);
    EXPECT_FALSE(exists("/mnt/sd/IPCamWorkArea/IPCAM_0001/clip.mp4"));
    // The folder is back although the clip is gone, so SDmkdosFS has to mount the card again and
    // rebuild the work folders after formatting.
    EXPECT_TRUE(exists("/mnt/sd/IPCamWorkArea/IPCAM_0001"));
    testing::internal::CaptureStdout();
    ASSERT_EQ(umountSDCard(), 0);
    testing::internal::GetCapturedStdout();
    // With -n the checker reports without repairing, so status 0 means that the image was
    // consistent as the format and the later mount left it.
    EXPECT_EQ(runProgram(Argv{"/sbin/fsck.fat", "-n", camPath("/dev/mmcblk0p1")}).status, 0);
}

TEST_F(Storage, NoFormatWhileRecordingOrWhileTheCardIsBusy)
{
    mountCard();
    writeFile("/var/run/record.pid", "1234");
    testing::internal::CaptureStdout();
    EXPECT_EQ(umountSDCard(), RC_RECORDING_NOW);
    EXPECT_EQ(SDmkdosFS(), RC_RECORDING_NOW);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("SDmkdosFS umount error,[errno]:6006\n"), std::string::npos);
    EXPECT_EQ(SDCard_mounted(), 1);
    // The pid file has to go before the second half, otherwise the refusal would again be the one
    // for recording and the busy card would not be reached.
    unlink(camPath("/var/run/record.pid").c_str());

    // An open file on the card makes the plain unmount fail, which must stop the format before
    // mkdosfs is started.
    int busy = open(camPath("/mnt/sd/IPCamWorkArea/IPCAM_0001/open.mp4").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(busy, 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(SDmkdosFS(), RC_SD_UMOUNT_ERROR);
    out = testing::internal::GetCapturedStdout();
    close(busy);
    EXPECT_NE(out.find("Umount fail.\nSDmkdosFS umount error,[errno]:6005\n"), std::string::npos);
    EXPECT_TRUE(calls("mkdosfs").empty());
    EXPECT_TRUE(exists("/mnt/sd/IPCamWorkArea/IPCAM_0001/open.mp4"));
}

// getFolderPath picks the folder with the highest number and moves to the next number when that
// one is full. With 200 files in IPCAM_0007 the answer is IPCAM_0008, and the folder must exist
// afterwards. The 9999 case guards against comparing names as text, which would put IPCAM_10000
// before IPCAM_9999.
TEST_F(Storage, CurrentFolder)
{
    mountCard();
    struct {
        const char *what;
        std::vector<std::string> folders;
        const char *full;  // holds 200 files
        const char *limit;
        const char *expected;  // nullptr: answer 0
    } cases[] = {
        {"by number", {"IPCAM_0002", "IPCAM_0010"}, nullptr, "", "IPCAM_0010"},
        {"full folder gives way", {"IPCAM_0007"}, "IPCAM_0007", "", "IPCAM_0008"},
        {"past 9999", {"IPCAM_9999", "IPCAM_10000"}, nullptr, "", "IPCAM_10000"},
        {"limit 0: every folder full", {"IPCAM_0003"}, nullptr, "0", "IPCAM_0004"},
        {"no folder qualifies", {}, nullptr, "", nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::string area = "/mnt/sd/IPCamWorkArea";
        // Mounting has already made IPCAM_0001, and earlier cases leave folders of their own, so
        // each case starts from an area without numbered folders.
        for (const auto &e : std::filesystem::directory_iterator(camPath(area)))
            if (e.path().filename().string().rfind("IPCAM_", 0) == 0)
                std::filesystem::remove_all(e.path());
        for (const std::string &f : c.folders)
            mkdir(camPath(area + "/" + f).c_str(), 0755);
        if (c.full)
            for (int i = 0; i < 200; i++)
                writeFile(area + "/" + c.full + "/f" + std::to_string(i), "");
        // A plain file takes the name of the first folder, so no usable folder can come of it. The
        // function must then answer 0 and leave the caller's buffer as it was.
        if (!c.expected)
            writeFile(area + "/IPCAM_0001", "a file, not a folder");
        nvram_set("SDCard.FileLimit", c.limit);
        char out[FOLDER_PATH_MAX] = "unchanged";
        int r = getFolderPath(out);
        if (!c.expected) {
            EXPECT_EQ(r, 0);
            EXPECT_STREQ(out, "unchanged");
            continue;
        }
        EXPECT_EQ(r, 1);
        EXPECT_EQ(std::string(out), area + "/" + c.expected);
        EXPECT_TRUE(exists(out));
    }
    testing::internal::CaptureStdout();
    umountSDCard();
    char out[FOLDER_PATH_MAX] = "";
    EXPECT_EQ(getFolderPath(out), 0);
    testing::internal::GetCapturedStdout();
}

// Twelve clips of 8 MB and two images of 1 MB take 98 MB of the 150 MB card, leaving roughly 52 MB
// free. The guard must delete until more than 102400 KB are free and then stop, so the oldest clip
// and image go while the newest stay.
TEST_F(Storage, CircularRecordingDeletesOldestUntilEnoughIsFree)
{
    mountCard();
    nvram_set("VideoRecord.circulateEnabled", "1");
    std::string area = "/mnt/sd/IPCamWorkArea";
    writeFile(area + "/offline/a.jpg", std::string(1 << 20, 'o'));
    writeFile(area + "/offline/b.jpg", std::string(1 << 20, 'o'));
    // Numbering from 10 to 21 keeps two digits throughout, so the order by name is also the order
    // of writing.
    for (int i = 0; i < 12; i++)
        fillFile(area + "/IPCAM_0001/clip" + std::to_string(10 + i) + ".mp4", 8u << 20);
    ASSERT_LE(freeKbOfCard(), 102400);
    EXPECT_EQ(SDCapacityCheck(), 0);
    long long f = freeKbOfCard();
    EXPECT_GT(f, 102400);
    // The last deletion can overshoot by one clip (8192 KB) and one image (1024 KB), so the upper
    // bound is 111616 KB.
    EXPECT_LE(f, 102400 + 8 * 1024 + 1024);  // stopped at the first deletion that was enough
    EXPECT_FALSE(exists(area + "/offline/a.jpg"));
    EXPECT_TRUE(exists(area + "/offline/b.jpg"));
    EXPECT_FALSE(exists(area + "/IPCAM_0001/clip10.mp4"));
    EXPECT_TRUE(exists(area + "/IPCAM_0001/clip21.mp4"));
    EXPECT_TRUE(calls("killall").empty());
}

TEST_F(Storage, GuardOnACardOfUndeletableDataStopsTheRecorders)
{
    mountCard();
    nvram_set("VideoRecord.circulateEnabled", "1");
    // Files in nested folders are never the guard's to delete.
    mkdir(camPath("/mnt/sd/IPCamWorkArea/IPCAM_0001/keep").c_str(), 0755);
    // 110 MB on a 150 MB card leave about 40 MB, below the limit, and nothing the guard may delete
    // can change that. It has to give up, log once and stop the recorders.
    fillFile("/mnt/sd/IPCamWorkArea/IPCAM_0001/keep/data.bin", 110u << 20);
    EXPECT_EQ(SDCapacityCheck(), 1);
    EXPECT_EQ(calls("log"), (std::vector<Argv>{{"log", "126", "sdcard"}}));
    EXPECT_EQ(calls("killall").size(), 3u);
    EXPECT_TRUE(exists("/mnt/sd/IPCamWorkArea/IPCAM_0001/keep/data.bin"));
}

// Without circular recording the limit is 51200 KB, and exactly that much still passes. The lower
// case is one 4 KB block less, the smallest step by which the free space can fall here.
TEST_F(Storage, FullCardThresholdWithoutCircularRecording)
{
    struct {
        long long freeKb;
        int stopped;
    } cases[] = {{51196, 1}, {51200, 0}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.freeKb);
        // The fixture clears the journal once per test, but the log calls are counted per case,
        // and the second case expects none.
        clearJournal();
        mountCard();
        long long fill = freeKbOfCard() - c.freeKb;
        fillFile("/mnt/sd/IPCamWorkArea/offline/fill.bin", static_cast<size_t>(fill) * 1024);
        ASSERT_EQ(freeKbOfCard(), c.freeKb);
        EXPECT_EQ(SDCapacityCheck(), c.stopped);
        EXPECT_EQ(calls("log").size(), static_cast<size_t>(c.stopped));
        // An array rather than a literal, because removeSDCardFile takes a writable string. The
        // name is relative to the work area.
        char name[] = "offline/fill.bin";
        removeSDCardFile(name);
        testing::internal::CaptureStdout();
        umountSDCard();
        testing::internal::GetCapturedStdout();
    }
}

TEST_F(Storage, RecorderFinishesItsClipBeforeItIsStopped)
{
    if (emulated())
        GTEST_SKIP() << "killall finds the recorder by its name, which an emulated stand-in does not carry";
    mountCard();
    setenv("STANDIN_PASS_KILLALL", "/usr/bin/killall", 1);
    pid_t rec = fork();
    if (rec == 0) {
        // The program file must be called record, since killall looks for that name. If the exec
        // fails, _exit ends the child without running the test program's own cleanup.
        execl(STANDIN_BIN "/record", "record", "-d", "120", static_cast<char *>(nullptr));
        _exit(127);
    }
    // The wait also ends when the child has died, so a recorder that cannot start does not use up
    // the whole timeout. The assertion after it tells the two outcomes apart.
    ASSERT_TRUE(testsupport::wait_for(
        [&] { return exists("/var/run/record.pid") || waitpid(rec, nullptr, WNOHANG) == rec; }, 60));
    ASSERT_TRUE(exists("/var/run/record.pid")) << "the recorder ended before it started recording";
    // exec keeps the process id, so the value from fork is the number in the recorder's file name.
    std::string clip = "/record_" + std::to_string(rec) + ".mp4";
    ASSERT_TRUE(exists("/mnt/sd/IPCamWorkArea/tmp" + clip));
    killRecorder();
    unsetenv("STANDIN_PASS_KILLALL");
    int status;
    ASSERT_EQ(waitpid(rec, &status, 0), rec);
    EXPECT_FALSE(exists("/var/run/record.pid"));
    EXPECT_FALSE(exists("/mnt/sd/IPCamWorkArea/tmp" + clip));
    std::string moved = camPath("/mnt/sd/IPCamWorkArea/IPCAM_0001" + clip);
    // ffprobe can read an MP4 only once its index has been written, so status 0 shows that the
    // recorder closed the clip before it was moved.
    EXPECT_EQ(runProgram(Argv{"/usr/bin/ffprobe", "-v", "error", moved}).status, 0);
    // The order matters: SIGUSR1 goes out before the plain killall, whose SIGTERM would otherwise
    // reach a recorder still writing its clip.
    EXPECT_EQ(calls("killall"), (std::vector<Argv>{{"killall", "-HUP", "openRTSP"},
                                                   {"killall", "-s", "SIGUSR1", "record"},
                                                   {"killall", "-s", "SIGUSR1", "record"},
                                                   {"killall", "record"},
                                                   {"killall", "-HUP", "openRTSP"},
                                                   {"killall", "-HUP", "videorecord"}}));
}

// A name may be relative to the work area or a full camera path inside it. Three steps up from
// /mnt/sd/IPCamWorkArea reach the root, so ../../../tmp/outside/victim.txt names the victim
// exactly and must be refused. A link may be deleted itself, but not followed: dirlink goes,
// dirlink/victim.txt does not.
TEST_F(Storage, DeletionByNameStaysInsideItsBase)
{
    mountCard();
    std::string area = "/mnt/sd/IPCamWorkArea";
    writeFile("/tmp/outside/victim.txt", "keep");
    writeFile(area + "/IPCAM_0001/a.mp4", "a");
    writeFile(area + "/IPCAM_0001/b.mp4", "b");
    writeFile(area + "/IPCAM_0002/c.mp4", "c");
    mkdir(camPath(area + "/IPCAM_0002/empty").c_str(), 0755);
    symlink(camPath("/tmp/outside").c_str(), camPath(area + "/dirlink").c_str());
    symlink(camPath("/tmp/outside/victim.txt").c_str(), camPath(area + "/filelink").c_str());
    // The working directory is compared before and after, because a deletion that changes into the
    // base folder must come back.
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    struct {
        const char *names;
        int result;
        std::vector<std::string> gone;
    } cases[] = {
        {"IPCAM_0001/a.mp4", 0, {area + "/IPCAM_0001/a.mp4"}},
        {"/mnt/sd/IPCamWorkArea/IPCAM_0001/b.mp4", 0, {area + "/IPCAM_0001/b.mp4"}},
        {"../../../tmp/outside/victim.txt", -1, {}},
        {"IPCAM_0001/../../x", -1, {}},
        {"/tmp/outside/victim.txt", -1, {}},
        {"dirlink/victim.txt", -1, {}},
        {"dirlink", 0, {area + "/dirlink"}},
        {"filelink", 0, {area + "/filelink"}},
        {"IPCAM_0002", 0, {area + "/IPCAM_0002"}},
        {"", 0, {}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.names);
        std::string names = c.names;
        EXPECT_EQ(removeSDCardFile(&names[0]), c.result);
        for (const std::string &g : c.gone)
            EXPECT_FALSE(exists(g)) << g;
        EXPECT_EQ(readFile(camPath("/tmp/outside/victim.txt")), "keep");
    }
    char now[4096];
    ASSERT_NE(getcwd(now, sizeof now), nullptr);
    EXPECT_STREQ(now, cwd);

    makeImage("sda1", 40, "ext3");
    mountUs();
    writeFile("/mnt/usb/x.jpg", "x");
    writeFile("/mnt/usb/y.jpg", "y");
    // Names are separated by spaces and handled in turn, so the refused third name does not bring
    // back the first two. From /mnt/usb two steps up are enough to reach the root.
    char list[] = "x.jpg y.jpg ../../tmp/outside/victim.txt";
    EXPECT_EQ(removeUSFile(list), -1);  // the last name's result
    EXPECT_FALSE(exists("/mnt/usb/x.jpg"));
    EXPECT_FALSE(exists("/mnt/usb/y.jpg"));
    EXPECT_EQ(readFile(camPath("/tmp/outside/victim.txt")), "keep");
    umountUs();
}

TEST_F(Storage, DriverReload)
{
    writeFile("/lib/sd/ftsdc010.ko", "module");
    // The copy is really carried out, while rmmod and insmod are just recorded, so no module of
    // the host is touched.
    setenv("STANDIN_PASS_CP", "/bin/cp", 1);
    reInsmod();
    unsetenv("STANDIN_PASS_CP");
    auto all = journal();
    ASSERT_EQ(all.size(), 3u);
    // The target is a folder that SetUp does not make. It must exist before cp runs, or cp would
    // create a plain file called 2.6.14.
    EXPECT_EQ(all[0].argv, (Argv{"cp", camPath("/lib/sd/ftsdc010.ko"), camPath("/lib/modules/2.6.14")}));
    EXPECT_EQ(all[1].argv, (Argv{"rmmod", "ftsdc010"}));
    EXPECT_EQ(all[2].argv, (Argv{"insmod", camPath("/lib/sd/ftsdc010.ko")}));
    EXPECT_EQ(readFile(camPath("/lib/modules/2.6.14/ftsdc010.ko")), "module");
    struct stat st;
    ASSERT_EQ(stat(camPath("/lib/modules/2.6.14").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

TEST(StorageFigures, KscaleInSixtyFourBits)
{
    EXPECT_EQ(kscale(12799, 4096), 51196u);
    EXPECT_EQ(kscale(3, 512), 2u);               // 1536 bytes round to 2 KB
    EXPECT_EQ(kscale(2000000, 4096), 8000000u);  // the byte count passes 32 bits
    char num[16];
    generateDirNum(num, 7);
    EXPECT_STREQ(num, "0007");
    // Four digits are a minimum width, not a limit: a longer number is written in full, as the
    // folder IPCAM_10000 needs.
    generateDirNum(num, 12345);
    EXPECT_STREQ(num, "12345");
}

}  // namespace
