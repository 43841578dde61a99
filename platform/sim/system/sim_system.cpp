// sysinfo(2) with a free-RAM figure of the test's choosing, and a wall clock
// the test can shift or stop.
//
// Linked into a test program ahead of the C library.
//  - sysinfo answers from the kernel; when the camera file /tmp/sim/sysinfo
//    holds "FREE UNIT" (a count of UNIT-byte units), freeram and mem_unit
//    come from it and totalram is rescaled to the same unit.  A 32-bit
//    program emulated on a 64-bit host gets the host's figures in KB units
//    when they do not fit its fields in bytes (see fitToFields).
//  - time() and the realtime clocks of clock_gettime() follow the camera
//    file /tmp/sim/clock: "+N" or "-N" shifts them by N seconds, "=N" holds
//    them at N.
//  - the monotonic clocks run on, N seconds ahead when the camera file
//    /tmp/sim/monotonic holds "+N": a test that only ever raises N moves
//    time on without waiting for it, and they never go back.
#include "cam_path.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <sys/sysinfo.h>
#include <time.h>

namespace {

// The clock file's rule: true with *fixed or *shift set when there is one.
bool clockRule(bool *fixed, long long *value)
{
    FILE *f = fopen(camPath("/tmp/sim/clock").c_str(), "re");
    if (!f)
        return false;
    char text[32] = "";
    bool ok = fgets(text, sizeof text, f) != nullptr && (text[0] == '+' || text[0] == '-' || text[0] == '=');
    fclose(f);
    if (!ok)
        return false;
    *fixed = text[0] == '=';
    *value = atoll(text + (*fixed ? 1 : 0));
    return true;
}

// An emulator (qemu's user mode) copies the 64-bit host's byte counts into a
// 32-bit program's fields as they are, keeping their low 32 bits only: a host
// with 6 GiB free shows 2 GiB, or now and then a few KB, and the camera's
// memory gate refuses its work.  A 32-bit kernel raises mem_unit until the
// figures fit; here they are taken from /proc/meminfo in KB units instead.
void fitToFields(struct sysinfo *info)
{
    if (sizeof(info->totalram) >= sizeof(unsigned long long))
        return;
    FILE *f = fopen("/proc/meminfo", "re");
    if (!f)
        return;
    static const char *const names[] = {"MemTotal:", "MemFree:", "Shmem:", "Buffers:", "SwapTotal:", "SwapFree:"};
    unsigned long long kb[6] = {};
    char line[128];
    while (fgets(line, sizeof line, f))
        for (size_t i = 0; i < 6; i++)
            if (strncmp(line, names[i], strlen(names[i])) == 0)
                kb[i] = strtoull(line + strlen(names[i]), nullptr, 10);
    fclose(f);
    if (kb[0] == 0 || (kb[0] * 1024 <= ULONG_MAX && kb[4] * 1024 <= ULONG_MAX))
        return;  // the figures fit in bytes: the emulator's copy is right
    info->mem_unit = 1024;
    info->totalram = static_cast<unsigned long>(kb[0]);
    info->freeram = static_cast<unsigned long>(kb[1]);
    info->sharedram = static_cast<unsigned long>(kb[2]);
    info->bufferram = static_cast<unsigned long>(kb[3]);
    info->totalswap = static_cast<unsigned long>(kb[4]);
    info->freeswap = static_cast<unsigned long>(kb[5]);
    info->totalhigh = info->freehigh = 0;
}

// The lead's file, resolved once at load. The monotonic clocks are read from
// inside other libraries' locks (the sanitizers' allocator among them), so
// reading the lead must not allocate: a fixed path, plain open and read.
char monotonicPath[PATH_MAX];

__attribute__((constructor)) void resolveMonotonicPath()
{
    snprintf(monotonicPath, sizeof monotonicPath, "%s", camPath("/tmp/sim/monotonic").c_str());
}

// The monotonic clocks' lead in seconds ("+N" in the file), else 0.
long long monotonicLead()
{
    if (!monotonicPath[0])
        return 0;
    int fd = open(monotonicPath, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[32];
    ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 1 || text[0] != '+')
        return 0;
    text[n] = '\0';
    long long lead = strtoll(text + 1, nullptr, 10);
    return lead > 0 ? lead : 0;
}

bool monotonicClock(clockid_t id)
{
    return id == CLOCK_MONOTONIC || id == CLOCK_MONOTONIC_COARSE || id == CLOCK_MONOTONIC_RAW || id == CLOCK_BOOTTIME;
}

}  // namespace

extern "C" int sysinfo(struct sysinfo *info)
{
    using Real = int (*)(struct sysinfo *);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sysinfo"));
    if (!real || real(info) != 0)
        return -1;
    fitToFields(info);
    FILE *f = fopen(camPath("/tmp/sim/sysinfo").c_str(), "re");
    if (!f)
        return 0;
    unsigned long freeCount = 0;
    unsigned int unit = 1;
    if (fscanf(f, "%lu %u", &freeCount, &unit) == 2 && unit > 0) {
        unsigned long long total = static_cast<unsigned long long>(info->totalram) * info->mem_unit / unit;
        info->totalram = static_cast<unsigned long>(total);
        info->freeram = freeCount;
        info->mem_unit = unit;
    }
    fclose(f);
    return 0;
}

extern "C" int clock_gettime(clockid_t id, struct timespec *ts)
{
    using Real = int (*)(clockid_t, struct timespec *);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "clock_gettime"));
    if (!real || real(id, ts) != 0)
        return -1;
    bool fixed;
    long long value;
    if ((id == CLOCK_REALTIME || id == CLOCK_REALTIME_COARSE) && clockRule(&fixed, &value)) {
        if (fixed) {
            ts->tv_sec = static_cast<time_t>(value);
            ts->tv_nsec = 0;
        } else {
            ts->tv_sec += static_cast<time_t>(value);
        }
    } else if (monotonicClock(id)) {
        ts->tv_sec += static_cast<time_t>(monotonicLead());
    }
    return 0;
}

extern "C" time_t time(time_t *out)
{
    struct timespec ts;
    time_t now = clock_gettime(CLOCK_REALTIME, &ts) == 0 ? ts.tv_sec : static_cast<time_t>(-1);
    if (out)
        *out = now;
    return now;
}
