// System V segment wrapper.  This translation unit must not see
// <sys/mman.h>: libvenc's shm_open takes (create flag, id, size), POSIX's
// takes (name, flags, mode).  The library's own callers use the internal
// venc_shm_* names, and the version script gives the exported shm_open its
// own symbol version, so references bound to the C library's shm_open are
// never resolved here.
#include "shm_internal.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>

namespace {

void *const kNotAttached = reinterpret_cast<void *>(-1);

void destroySegment(ShmSegment *seg)
{
    if (seg->addr != kNotAttached && shmdt(seg->addr) < 0)
        perror("shmdt");
    seg->addr = kNotAttached;
    seg->id = -1;
    seg->size = 0;
    free(seg);
}

ShmSegment *fail(ShmSegment *seg, const char *what)
{
    perror(what);
    destroySegment(seg);
    return nullptr;
}

// Stores the segment's real size, as the system reports it.
bool readSize(ShmSegment *seg)
{
    struct shmid_ds ds;
    if (shmctl(seg->id, IPC_STAT, &ds) < 0)
        return false;
    seg->size = static_cast<int32_t>(ds.shm_segsz);
    return true;
}

}  // namespace

ShmSegment *venc_shm_open(int create, int id, int size)
{
    ShmSegment *seg = static_cast<ShmSegment *>(malloc(sizeof(ShmSegment)));
    if (!seg) {
        perror("malloc");
        return nullptr;
    }
    seg->create = create;
    seg->id = -1;
    seg->size = 0;
    seg->addr = kNotAttached;

    if (create) {
        seg->id = shmget(IPC_PRIVATE, size, IPC_CREAT | IPC_EXCL | 0600);
        if (seg->id < 0)
            return fail(seg, "shmget");
        seg->addr = shmat(seg->id, nullptr, 0);
        if (seg->addr == kNotAttached) {
            // Nobody else knows the id yet: remove the segment with the object.
            shmctl(seg->id, IPC_RMID, nullptr);
            return fail(seg, "shmat");
        }
        // Marked for removal at once: the segment goes with the last detach,
        // also after a crash; the producer can still attach it by id.
        if (shmctl(seg->id, IPC_RMID, nullptr) < 0)
            perror("shmctl");
    } else {
        seg->addr = shmat(id, nullptr, 0);
        if (seg->addr == kNotAttached)
            return fail(seg, "shmat");
        seg->id = id;
    }
    if (!readSize(seg))
        return fail(seg, "shmctl");
    return seg;
}

int venc_shm_close(ShmSegment *seg)
{
    if (seg)
        destroySegment(seg);
    return 0;
}

extern "C" ShmSegment *shm_open(int create, int id, int size) { return venc_shm_open(create, id, size); }

extern "C" int shm_get_segment_id(ShmSegment *seg) { return seg->id; }

extern "C" void *shm_get_mapped_address(ShmSegment *seg) { return seg->addr; }

extern "C" int shm_close(ShmSegment *seg) { return venc_shm_close(seg); }
