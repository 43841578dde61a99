// Plays the stream server's part for a few seconds: starts a producer
// through libvenc (on the video simulators when they are preloaded), reads
// its ring, writes the stream to a file, and prints the frames read, the
// measured bit rate against the target, and ffprobe's verdict on the file.
//
//   venc_stream h264  <seconds> <width> <height> <fps> <bit/s>  <output.h264>
//   venc_stream mpeg4 <seconds> <width> <height> <fps> <kbit/s> <output.m4v>
//   venc_stream mjpeg <seconds> <width> <height> <fps> <quality> <output.mjpeg>
//
// H.264 is written as Annex B with the parameter sets first; MPEG-4 as the
// elementary stream the ring holds (headers in-band on I frames); MJPEG as
// JPEG files, each frame's scan data behind the header an RTP/JPEG receiver
// rebuilds from the ring's values and tables.
#include "jpeg_header.h"

#include "venc.h"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double now()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

// ffprobe's answer, run from an argument vector.
std::string probe(const char *format, const std::string &file)
{
    int fds[2];
    if (pipe(fds) < 0)
        return "";
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        execlp("ffprobe", "ffprobe", "-v", "error", "-f", format, "-count_frames", "-show_entries",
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

// One producer client's calls, and how its frames go to the file.
struct Stream {
    const char *name, *probeFormat;
    int (*start)(ProducerHandle *);
    int (*stop)(ProducerHandle *);
    int (*getFrame)(ProducerHandle *, void *, int, int *, int *, struct timeval *);
    int (*close)(ProducerHandle *);
    bool videoFrame(const uint8_t *p, int len) const  // false: a parameter set, not a picture
    {
        return strcmp(name, "h264") != 0 || len < 1 || (p[0] & 0x1f) == 1 || (p[0] & 0x1f) == 5;
    }
};

const Stream kStreams[] = {
    {"h264", "h264", h264Video_start_capture, h264Video_stop_capture, h264Video_get_frame, h264Video_close},
    {"mpeg4", "m4v", mpeg4Video_start_capture, mpeg4Video_stop_capture, mpeg4Video_get_frame, mpeg4Video_close},
    {"mjpeg", "mjpeg", mjpegVideo_start_capture, mjpegVideo_stop_capture, mjpegVideo_get_frame, mjpegVideo_close},
};

void writeUnit(FILE *out, const uint8_t *p, int len)
{
    static const uint8_t start[4] = {0, 0, 0, 1};
    fwrite(start, 1, 4, out);
    fwrite(p, 1, static_cast<size_t>(len), out);
}

}  // namespace

int main(int argc, char **argv)
{
    const Stream *s = nullptr;
    for (const Stream &k : kStreams)
        if (argc == 8 && strcmp(argv[1], k.name) == 0)
            s = &k;
    if (!s) {
        fprintf(stderr, "usage: venc_stream h264|mpeg4|mjpeg <seconds> <width> <height> <fps> "
                        "<bit/s | kbit/s | quality> <output>\n");
        return 2;
    }
    const double seconds = atof(argv[2]);
    const int width = atoi(argv[3]), height = atoi(argv[4]), fps = atoi(argv[5]);
    const unsigned rate = static_cast<unsigned>(strtoul(argv[6], nullptr, 10));
    const bool h264 = s == &kStreams[0], mpeg4 = s == &kStreams[1], mjpeg = s == &kStreams[2];
    FILE *out = fopen(argv[7], "wb");
    if (!out) {
        perror(argv[7]);
        return 1;
    }
    ProducerHandle *h = h264    ? h264Video_open(0, width, height, fps, 1, rate, 50, fps)
                        : mpeg4 ? mpeg4Video_open(0, width, height, fps, 1, rate, 50, fps, 0)
                                : mjpegVideo_open(0, width, height, fps, static_cast<int>(rate));
    if (!h) {
        fprintf(stderr, "venc_stream: the %s producer did not start\n", s->name);
        fclose(out);
        return 1;
    }
    std::vector<uint8_t> buf(512000);
    int len = 0, type = 0;
    if (h264) {
        if (h264Video_get_sps(h, buf.data(), static_cast<int>(buf.size()), &len) == 0)
            writeUnit(out, buf.data(), len);
        if (h264Video_get_pps(h, buf.data(), static_cast<int>(buf.size()), &len) == 0)
            writeUnit(out, buf.data(), len);
    }
    s->start(h);
    std::string jpegHeader;
    if (mjpeg) {
        uint8_t tables[128];
        uint8_t precision = 0;
        uint16_t length = 0;
        if (mjpegVideo_get_quantization_tables(h, &precision, &length, tables) == 0 && length == sizeof tables)
            jpegHeader = jpegHeaderFor(mjpegVideo_get_width(h), mjpegVideo_get_height(h), mjpegVideo_get_type(h),
                                       tables);
        else
            fprintf(stderr, "venc_stream: the MJPEG ring holds no tables\n");
    }

    int frames = 0, keyFrames = 0;
    double bytes = 0, first = 0;
    struct timeval tv;
    const double end = now() + seconds;
    while (now() < end) {
        if (s->getFrame(h, buf.data(), static_cast<int>(buf.size()), &len, &type, &tv) < 0) {
            usleep(2000);
            continue;
        }
        if (h264) {
            writeUnit(out, buf.data(), len);
        } else {
            if (mjpeg)
                fwrite(jpegHeader.data(), 1, jpegHeader.size(), out);
            fwrite(buf.data(), 1, static_cast<size_t>(len), out);
        }
        if (!s->videoFrame(buf.data(), len))
            continue;  // a parameter set re-sent ahead of a key frame
        keyFrames += type != 0;
        if (frames++ == 0)
            first = tv.tv_sec + tv.tv_usec / 1e6;
        else
            bytes += len;  // the bytes of the frames after the first one's time stamp
    }
    const double span = frames > 1 ? tv.tv_sec + tv.tv_usec / 1e6 - first : 0;
    s->stop(h);
    s->close(h);
    fclose(out);

    const double kbps = span > 0 ? bytes * 8 / span / 1000 : 0.0;
    if (mjpeg)
        printf("frames read from the ring: %d in %.1f s\n", frames, seconds);
    else
        printf("frames read from the ring: %d in %.1f s (%d key frames)\n", frames, seconds, keyFrames);
    if (mjpeg)
        printf("bit rate: measured %.0f kbit/s at quality %u\n", kbps, rate);
    else
        printf("bit rate: measured %.0f kbit/s, target %u kbit/s\n", kbps, h264 ? rate / 1000 : rate);
    printf("ffprobe (codec, width, height, frames): %s\n", probe(s->probeFormat, argv[7]).c_str());
    return frames > 0 ? 0 : 1;
}
