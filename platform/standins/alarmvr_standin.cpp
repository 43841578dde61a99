// The alarm recorder stand-in's `alarmvr record PRE POST PATH`: records a
// real MP4 (made by ffmpeg) of PRE + POST seconds at the camera path and,
// like the recorder waiting for the post-alarm seconds, ends no sooner than
// POST seconds after it started.  STANDIN_BYTES_ALARMVR=N writes N bytes
// instead of a clip (for the size checks); STANDIN_SLEEP_ALARMVR=ms keeps it
// alive at least that long, as for the other programs.
#include "cam_path.h"
#include "standin_entries.h"
#include "standin_run.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

bool writeBytes(const std::string &path, long bytes)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    char block[4096];
    memset(block, 0, sizeof block);
    bool ok = true;
    for (long done = 0; ok && done < bytes;) {
        long n = bytes - done < static_cast<long>(sizeof block) ? bytes - done : static_cast<long>(sizeof block);
        ok = write(fd, block, static_cast<size_t>(n)) == n;
        done += n;
    }
    return close(fd) == 0 && ok;
}

bool makeClip(const std::string &path, int seconds)
{
    return standin_run({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc=size=160x120:rate=10", "-t", std::to_string(seconds), "-c:v", "mpeg4", "-f", "mp4",
                        path});
}

}  // namespace

int alarmvr_standin(int argc, char **argv)
{
    if (argc != 5) {
        fprintf(stderr, "usage: alarmvr record PRE POST PATH\n");
        return 2;
    }
    int pre = atoi(argv[2]), post = atoi(argv[3]);
    if (pre < 0 || post < 0 || pre + post <= 0) {
        fprintf(stderr, "alarmvr: bad lengths %s %s\n", argv[2], argv[3]);
        return 1;
    }
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    std::string path = camPath(argv[4]);
    const char *bytes = getenv("STANDIN_BYTES_ALARMVR");
    bool ok = bytes && *bytes ? writeBytes(path, atol(bytes)) : makeClip(path, pre + post);
    if (!ok) {
        fprintf(stderr, "alarmvr: cannot record %s\n", path.c_str());
        return 1;
    }
    long lifeMs = post * 1000L;
    if (const char *ms = getenv("STANDIN_SLEEP_ALARMVR"))
        lifeMs = atol(ms) > lifeMs ? atol(ms) : lifeMs;
    struct timespec end = start, now;
    end.tv_sec += lifeMs / 1000;
    end.tv_nsec += (lifeMs % 1000) * 1000000L;
    if (end.tv_nsec >= 1000000000L) {
        end.tv_sec++;
        end.tv_nsec -= 1000000000L;
    }
    clock_gettime(CLOCK_MONOTONIC, &now);
    while (now.tv_sec < end.tv_sec || (now.tv_sec == end.tv_sec && now.tv_nsec < end.tv_nsec)) {
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &end, nullptr);
        clock_gettime(CLOCK_MONOTONIC, &now);
    }
    return 0;
}
