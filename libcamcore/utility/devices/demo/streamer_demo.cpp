// streamer_demo: channel 0's MJPEG streamer as the camera runs it.  Stores
// the channel (320x240, 10 fps, MJPEG over HTTP), starts its streamer
// through the streamer control, reads it with ffmpeg and prints the size,
// the rate and the mean brightness, changes the brightness through the
// tuner and reads again, then stops the streamer by its pid file.
//
// Run with the video simulator preloaded and the streamer stand-in first on
// PATH, in a network namespace of its own (scripts/camera.sh does).
#include "cam_devices.h"

#include "cam_path.h"
#include "maker_util.h"
#include "nvram.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

const int kW = 320, kH = 240, kFps = 10;

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Reads `frames` pictures with ffmpeg; their luma planes one after another.
std::string readFrames(int frames)
{
    std::string out = camPath("/tmp/demo.gray");
    unlink(out.c_str());
    pid_t pid = fork();
    if (pid == 0) {
        unsetenv("LD_PRELOAD");
        std::string n = std::to_string(frames);
        execlp("ffmpeg", "ffmpeg", "-nostdin", "-loglevel", "error", "-f", "mpjpeg", "-i", "http://127.0.0.1:58081/",
               "-frames:v", n.c_str(), "-pix_fmt", "gray", "-f", "rawvideo", "-y", out.c_str(),
               static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    FILE *f = fopen(out.c_str(), "rb");
    std::string data;
    char buf[65536];
    size_t n;
    while (f && (n = fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, n);
    if (f)
        fclose(f);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? data : std::string();
}

double lastMean(const std::string &frames)
{
    const size_t size = kW * kH;
    if (frames.size() < size)
        return -1;
    double sum = 0;
    for (size_t i = frames.size() - size; i < frames.size(); i++)
        sum += static_cast<unsigned char>(frames[i]);
    return sum / size;
}

void setChannel(const char *key, int value)
{
    nvram_set((std::string("ChannelSetSetting.channelList.") + key).c_str(), std::to_string(value).c_str());
}

}  // namespace

int main()
{
    mkdir(camPath("/var/run").c_str(), 0755);
    mkdir(camPath("/proc").c_str(), 0755);
    setChannel("size", 1);
    setChannel("channels0.enabled", 1);
    setChannel("channels0.transportType", 2);
    setChannel("channels0.video.format.resolutionWidth", kW);
    setChannel("channels0.video.format.resolutionHeight", kH);
    setChannel("channels0.video.format.frameRate", kFps);
    setChannel("channels0.video.format.quality", 80);
    unlink(camPath("/var/run/mjpg_over_http0.status").c_str());

    printf("== the stop pass starts channel 0's streamer (no status file yet)\n");
    mjpg_over_http_start(0, 1, 0);
    std::string first;
    for (int i = 0; i < 100 && first.empty(); i++)
        first = readFrames(1);
    if (first.empty()) {
        fprintf(stderr, "streamer_demo: the streamer did not serve\n");
        return 1;
    }
    char status[128] = "";
    generic_procfile_read("/var/run/mjpg_over_http0.status", status, sizeof status);
    printf("status file: %s\n", status);
    fflush(stdout);
    {
        pid_t pid = fork();
        if (pid == 0) {
            unsetenv("LD_PRELOAD");
            execlp("ffprobe", "ffprobe", "-v", "error", "-f", "mpjpeg", "-show_entries",
                   "stream=codec_name,width,height", "-of", "compact=p=0", "http://127.0.0.1:58081/",
                   static_cast<char *>(nullptr));
            _exit(127);
        }
        waitpid(pid, nullptr, 0);
    }
    const double t0 = now();
    std::string frames = readFrames(30);
    const double rate = (frames.size() / (kW * kH) - 1) / (now() - t0);
    printf("rate: %.1f frames/s (%zu frames read)\n", rate, frames.size() / (kW * kH));

    BrightnessSetting b{0};
    Cam_setBrightness(&b);
    printf("mean brightness at brightness 0: %.1f\n", lastMean(readFrames(3)));
    b.level = 6;
    Cam_setBrightness(&b);
    printf("mean brightness at brightness 6: %.1f\n", lastMean(readFrames(3)));

    int pid = FINDPROCID("mjpg_streamer");
    FILE *f = fopen(camPath("/var/run/mjpg_over_http0.pid").c_str(), "w");
    if (f) {
        fprintf(f, "%d\n", pid);
        fclose(f);
    }
    printf("== stopped by its pid file (%d)\n", pid);
    mjpg_over_http_stopbyindex(0);
    for (int i = 0; i < 100 && FINDPROCID("mjpg_streamer") > 0; i++)
        usleep(100000);
    printf("streamer running afterwards: %s\n", FINDPROCID("mjpg_streamer") > 0 ? "yes" : "no");
    return 0;
}
