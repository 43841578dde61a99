// Asks the video producer for an on-demand snapshot, and the file-size helper.
#include "cam_utility.h"

#include "cam_path.h"
#include "utility_text.h"
#include "venc_ring.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

// The producer's pid file holds its decimal process id; anything else (an
// empty or missing file, garbage, 0 or 1) names no producer.
static int producerPid()
{
    FILE *f = fopen(camPath("/var/run/mdengine_ch1.pid").c_str(), "re");
    if (!f)
        return 0;
    char text[32] = "";
    size_t n = fread(text, 1, sizeof text - 1, f);
    fclose(f);
    text[n] = '\0';
    return pidFromText(text);
}

extern "C" void getSnapshot(void)
{
    int pid = producerPid();
    union sigval v;
    v.sival_int = PRODUCER_CMD_SNAPSHOT;
    if (pid <= 0 || sigqueue(pid, PRODUCER_SIGNAL, v) != 0) {
        printf("send error\n");
        fflush(stdout);
    }
}

extern "C" long getFileSize(const char *path)
{
    struct stat st;
    if (!path || stat(camPath(path).c_str(), &st) != 0)
        return 0;
    return static_cast<long>(st.st_size);
}
