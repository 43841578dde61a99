// Plays the stream server's part for a few seconds: starts H264Producer
// through libvenc (on the video simulators when they are preloaded), reads
// its ring, writes the stream as Annex B, and prints the frames read, the
// measured against the target bit rate, and ffprobe's verdict on the file.
//
//   venc_stream <seconds> <width> <height> <fps> <bit/s> <output.h264>
#include "venc.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

void writeUnit(FILE *out, const uint8_t *p, int len)
{
    static const uint8_t start[4] = {0, 0, 0, 1};
    fwrite(start, 1, 4, out);
    fwrite(p, 1, static_cast<size_t>(len), out);
}

// ffprobe's answer, run from an argument vector.
std::string probe(const std::string &file)
{
    int fds[2];
    if (pipe(fds) < 0)
        return "";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execlp("ffprobe", "ffprobe", "-v", "error", "-f", "h264", "-count_frames", "-show_entries",
               "stream=codec_name,width,height,nb_read_frames", "-of", "csv=p=0", file.c_str(),
               static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 7) {
        fprintf(stderr, "usage: venc_stream <seconds> <width> <height> <fps> <bit/s> <output.h264>\n");
        return 2;
    }
    const double seconds = atof(argv[1]);
    const int width = atoi(argv[2]), height = atoi(argv[3]), fps = atoi(argv[4]);
    const unsigned bitrate = static_cast<unsigned>(strtoul(argv[5], nullptr, 10));
    FILE *out = fopen(argv[6], "wb");
    if (!out) {
        perror(argv[6]);
        return 1;
    }
    ProducerHandle *h = h264Video_open(0, width, height, fps, 1, bitrate, 50, fps);
    if (!h) {
        fprintf(stderr, "venc_stream: H264Producer did not start\n");
        return 1;
    }
    std::vector<uint8_t> buf(512000);
    int len = 0, type = 0;
    if (h264Video_get_sps(h, buf.data(), static_cast<int>(buf.size()), &len) == 0)
        writeUnit(out, buf.data(), len);
    if (h264Video_get_pps(h, buf.data(), static_cast<int>(buf.size()), &len) == 0)
        writeUnit(out, buf.data(), len);
    h264Video_start_capture(h);

    int frames = 0;
    double bytes = 0, first = 0;
    struct timeval tv;
    const double end = now() + seconds;
    while (now() < end) {
        if (h264Video_get_frame(h, buf.data(), static_cast<int>(buf.size()), &len, &type, &tv) < 0) {
            usleep(2000);
            continue;
        }
        writeUnit(out, buf.data(), len);
        const int nal = buf[0] & 0x1f;
        if (nal != 1 && nal != 5)
            continue;  // a parameter set re-sent ahead of a key frame
        if (frames++ == 0)
            first = tv.tv_sec + tv.tv_usec / 1e6;
        else
            bytes += len;  // the bytes of the frames after the first one's time stamp
    }
    const double span = frames > 1 ? tv.tv_sec + tv.tv_usec / 1e6 - first : 0;
    h264Video_stop_capture(h);
    h264Video_close(h);
    fclose(out);

    printf("frames read from the ring: %d in %.1f s\n", frames, seconds);
    printf("bit rate: measured %.0f kbit/s, target %u kbit/s\n", span > 0 ? bytes * 8 / span / 1000 : 0.0,
           bitrate / 1000);
    printf("ffprobe (codec, width, height, frames): %s\n", probe(argv[6]).c_str());
    return frames > 0 ? 0 : 1;
}
