// The recorder stand-in (`record -d SECONDS ...`): writes /var/run/record.pid,
// records a real MP4 (made by ffmpeg) in the SD card's work area tmp folder,
// moves it into the current IPCAM folder on the first SIGUSR1, and ends on
// SIGTERM or after SECONDS (default 60), removing its pid file.
#include "cam_path.h"
#include "standin_entries.h"
#include "standin_run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char kWorkArea[] = "/mnt/sd/IPCamWorkArea";

// Takes the IPCAM_ entry with the highest number, compared as a number and not as text, so
// IPCAM_10 wins over IPCAM_9. Starting at -1 lets IPCAM_0 count. An area that cannot be opened, or
// has no such entry, gives an empty string.
std::string currentFolder()
{
    std::string area = camPath(kWorkArea);
    DIR *d = opendir(area.c_str());
    long best = -1;
    std::string name;
    while (d) {
        struct dirent *e = readdir(d);
        if (!e)
            break;
        if (strncmp(e->d_name, "IPCAM_", 6) == 0 && atol(e->d_name + 6) > best) {
            best = atol(e->d_name + 6);
            name = e->d_name;
        }
    }
    if (d)
        closedir(d);
    return best < 0 ? std::string() : area + "/" + name;
}

bool makeClip(const std::string &path)
{
    return standin_run({"ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=5",
                        "-t", "1", "-pix_fmt", "yuv420p", "-f", "mp4", "-y", path});
}

}  // namespace

int record_standin(int argc, char **argv)
{
    int seconds = 60;
    // The bound i + 1 < argc makes sure -d has a value behind it; a repeated -d lets the last one
    // win.
    for (int i = 1; i + 1 < argc; i++)
        if (strcmp(argv[i], "-d") == 0)
            seconds = atoi(argv[i + 1]);
    // Blocked before the clip is made, so a signal that comes early stays pending until
    // sigtimedwait takes it. Unblocked, either one would end the process by default and leave the
    // pid file behind.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGUSR1);
    sigaddset(&set, SIGTERM);
    sigprocmask(SIG_BLOCK, &set, nullptr);

    char clipName[64];
    snprintf(clipName, sizeof clipName, "/record_%d.mp4", static_cast<int>(getpid()));
    std::string clip = camPath(std::string(kWorkArea) + "/tmp") + clipName;
    // Made under a .part name first, so the final name never shows a half-written clip.
    if (!makeClip(clip + ".part") || rename((clip + ".part").c_str(), clip.c_str()) != 0) {
        fprintf(stderr, "record: cannot make %s\n", clip.c_str());
        return 1;
    }
    std::string pidFile = camPath("/var/run/record.pid");
    FILE *f = fopen(pidFile.c_str(), "w");
    if (f) {
        fprintf(f, "%d", static_cast<int>(getpid()));
        fclose(f);
    }
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += seconds;
    bool moved = false;
    for (;;) {
        struct timespec now, left;
        clock_gettime(CLOCK_MONOTONIC, &now);
        // Counted in nanoseconds because the nanosecond parts may differ negatively: end 160.2 s
        // and now 159.9 s give 1000000000 - 700000000 = 300000000. Recomputed on each pass, so
        // signals don't lengthen the recording.
        long long ns = (end.tv_sec - now.tv_sec) * 1000000000LL + (end.tv_nsec - now.tv_nsec);
        if (ns <= 0)
            break;
        left.tv_sec = ns / 1000000000LL;
        left.tv_nsec = ns % 1000000000LL;
        int sig = sigtimedwait(&set, nullptr, &left);
        if (sig == SIGTERM)
            break;
        // Without a folder, or when the rename fails, moved stays false and the next SIGUSR1 tries
        // again.
        if (sig == SIGUSR1 && !moved) {
            std::string folder = currentFolder();
            if (!folder.empty() && rename(clip.c_str(), (folder + clipName).c_str()) == 0)
                moved = true;
        }
    }
    unlink(pidFile.c_str());
    return 0;
}
