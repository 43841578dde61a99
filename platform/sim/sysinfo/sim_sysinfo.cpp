// sysinfo(2) with a free-RAM figure of the test's choosing.
//
// Linked into a test program ahead of the C library, it answers sysinfo from
// the kernel and then, when the camera file /tmp/sim/sysinfo holds
// "FREE UNIT" (a count of UNIT-byte units), sets freeram and mem_unit from
// it; totalram is rescaled to the same unit.
#include "cam_path.h"

#include <cstdio>
#include <dlfcn.h>
#include <sys/sysinfo.h>

extern "C" int sysinfo(struct sysinfo *info)
{
    using Real = int (*)(struct sysinfo *);
    static Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "sysinfo"));
    if (!real || real(info) != 0)
        return -1;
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
