// The SD card's space guard and stopping the recorders.
//
// With circular recording on, the guard deletes the oldest recordings until
// more than 100 MB are free.  It stops when a pass finds nothing it can
// delete or the card cannot be measured (card full of other data, pulled
// card), and then acts as without circular recording: below 50 MB free the
// recorders are stopped.
#include "cam_storage.h"
#include "cmd_runner.h"
#include "delivery.h"

#include "cam_path.h"
#include "nvram.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>
#include <unistd.h>

namespace {

const char kWorkArea[] = "/mnt/sd/IPCamWorkArea";
constexpr long long kEnoughKb = 102400;  // circular recording frees up to here
constexpr long long kFullKb = 51199;     // at or below this the recorders stop

// Free KB of the work area, -1 when it cannot be measured.
long long freeKb()
{
    struct statfs fs;
    if (statfs(camPath(kWorkArea).c_str(), &fs) != 0)
        return -1;
    return kscale(static_cast<unsigned>(fs.f_bfree), static_cast<unsigned>(fs.f_bsize));
}

struct Listing {
    struct dirent **list = nullptr;
    int n = -1;
    explicit Listing(const std::string &cameraPath)
    {
        n = scandir(camPath(cameraPath).c_str(), &list, nullptr, alphasort);
        if (n < 0)
            perror("scandir");
    }
    ~Listing()
    {
        for (int i = 0; i < n; i++)
            free(list[i]);
        free(list);
    }
};

bool isDir(const std::string &cameraPath)
{
    struct stat st;
    return lstat(camPath(cameraPath).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool removeFile(const std::string &cameraPath) { return unlink(camPath(cameraPath).c_str()) == 0; }

// One pass of the circular deletion; the number of files it deleted.
int deletionPass(long long &f)
{
    int deleted = 0;
    std::string offline = std::string(kWorkArea) + "/offline";
    {
        Listing l(offline);
        if (l.n > 3) {
            for (int i = 0; i < l.n; i++) {
                std::string p = offline + "/" + l.list[i]->d_name;
                if (!isDir(p)) {
                    deleted += removeFile(p);
                    break;
                }
            }
        }
    }
    Listing area(kWorkArea);
    for (int i = 0; i < area.n; i++) {
        std::string name = area.list[i]->d_name;
        std::string dir = std::string(kWorkArea) + "/" + name;
        if (name == "." || name == ".." || !isDir(dir))
            continue;
        Listing files(dir);
        for (int j = 0; j < files.n; j++) {
            std::string p = dir + "/" + files.list[j]->d_name;
            if (isDir(p) || !removeFile(p))
                continue;
            deleted++;
            f = freeKb();
            if (f < 0 || f > kEnoughKb - 1)
                return deleted;
        }
    }
    return deleted;
}

int entries(const std::string &cameraPath)
{
    Listing l(cameraPath);
    return l.n;
}

void pauseMs(long ms)
{
    struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

}  // namespace

extern "C" unsigned kscale(unsigned blocks, unsigned size)
{
    return static_cast<unsigned>((static_cast<unsigned long long>(blocks) * size + 512) / 1024);
}

extern "C" int SDCapacityCheck(void)
{
    long long f = freeKb();
    const char *circulate = nvram_safe_get("VideoRecord.circulateEnabled");
    if (circulate && strcmp(circulate, "1") == 0) {
        while (f >= 0 && f <= kEnoughKb) {
            int deleted = deletionPass(f);
            f = freeKb();
            if (deleted == 0)
                break;
        }
        if (f > kEnoughKb)
            return 0;
    }
    if (f < 0 || f <= kFullKb) {
        cmd_run_argv({"log", "126", "sdcard"});
        killRecorder();
        return 1;
    }
    return 0;
}

extern "C" void killRecorder(void)
{
    cmd_run_argv({"killall", "-HUP", "openRTSP"});
    std::string pidFile = camPath("/var/run/record.pid");
    if (access(pidFile.c_str(), R_OK) == 0) {
        std::string tmp = std::string(kWorkArea) + "/tmp";
        int n = entries(tmp);
        cmd_run_argv({"killall", "-s", "SIGUSR1", "record"});
        cmd_run_argv({"killall", "-s", "SIGUSR1", "record"});
        // The recorder finishes its file in tmp and moves it out (10 s at most).
        for (int i = 0; i < 100 && entries(tmp) != n - 1; i++)
            pauseMs(100);
        cmd_run_argv({"killall", "record"});
        pauseMs(1);
        unlink(pidFile.c_str());
    }
    cmd_run_argv({"killall", "-HUP", "openRTSP"});
    cmd_run_argv({"killall", "-HUP", "videorecord"});
}
