// Free-memory figures and the low-memory gate every delivery passes first.
#include "cam_utility.h"

#include "cam_path.h"
#include "nvram.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <sys/sysinfo.h>

// sysinfo's figures are counts of mem_unit bytes; the product can pass 32
// bits on a 64-bit host, so it is taken in 64 bits and clamped to an int.
static int toKb(unsigned long units, unsigned int unit)
{
    unsigned long long kb = static_cast<unsigned long long>(units) * (unit ? unit : 1) / 1024;
    return kb > INT_MAX ? INT_MAX : static_cast<int>(kb);
}

extern "C" int get_SystemStatistics(int which)
{
    struct sysinfo si;
    if (which < 0 || which > 2 || sysinfo(&si) != 0)
        return -1;
    switch (which) {
    case 0: return toKb(si.totalram, si.mem_unit);
    case 1: return toKb(si.freeram, si.mem_unit);
    default: return si.procs;
    }
}

extern "C" int get_low_free_mem(void)
{
    FILE *f = fopen(camPath("/proc/meminfo").c_str(), "re");
    if (!f)
        return 0;
    char line[128];
    int kb = 0;
    while (fgets(line, sizeof line, f)) {
        const char *at = strstr(line, "LowFree:");
        if (at) {
            if (sscanf(at, "LowFree: %d", &kb) != 1)
                kb = 0;
            break;
        }
    }
    fclose(f);
    return kb;
}

extern "C" int check_if_mem_available(int margin, const char *path)
{
    const char *value = nvram_safe_get("System.LowFreeMemThreshold");
    long long need = value ? atoll(value) : 0;
    struct stat st;
    if (path && stat(camPath(path).c_str(), &st) == 0)
        need += st.st_size / 1024;
    need += margin;
    int freeKb = get_SystemStatistics(1);
    if (freeKb < need) {
        printf("Low free memory (%d) is lower than the threshold (%lld).\n", freeKb, need);
        fflush(stdout);
        return 0;
    }
    return 1;
}
