#include "vision_shm.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

// The record's status when it may be used: ours or root's, large enough.
bool usable(int key, size_t minSize, int &id, struct shmid_ds &ds)
{
    id = shmget(static_cast<key_t>(key), 0, 0);
    if (id < 0 || shmctl(id, IPC_STAT, &ds) < 0)
        return false;
    if (ds.shm_perm.uid != geteuid() && ds.shm_perm.uid != 0)
        return false;
    return ds.shm_segsz >= minSize;
}

} // namespace

bool vision_attach(int key, size_t minSize, VisionRecord &r)
{
    int id;
    struct shmid_ds ds;
    if (!usable(key, minSize, id, ds))
        return false;
    void *base = shmat(id, nullptr, 0);
    if (base == reinterpret_cast<void *>(-1))
        return false;
    r.base = static_cast<uint8_t *>(base);
    r.size = ds.shm_segsz;
    r.creator = ds.shm_cpid;
    return true;
}

void vision_detach(VisionRecord &r)
{
    if (r.base)
        shmdt(r.base);
    r.base = nullptr;
}

bool vision_creator_alive(int key)
{
    int id;
    struct shmid_ds ds;
    if (!usable(key, 0, id, ds) || ds.shm_cpid <= 0)
        return false;
    return kill(ds.shm_cpid, 0) == 0 || errno == EPERM;
}
