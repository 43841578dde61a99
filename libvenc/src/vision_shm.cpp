#include "vision_shm.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Whether a record's status allows its use: ours or root's, large enough,
// and not removed (a removed segment lives on while attached, but its key
// already names nothing or a newer segment).
bool allowed(const struct shmid_ds &ds, size_t minSize)
{
    if (ds.shm_perm.mode & SHM_DEST)
        return false;
    // Root's first: the engines run as root, and it saves a system call per record and frame.
    if (ds.shm_perm.uid != 0 && ds.shm_perm.uid != geteuid())
        return false;
    return ds.shm_segsz >= minSize;
}

// The record's status when it may be used.
bool usable(int key, size_t minSize, int &id, struct shmid_ds &ds)
{
    id = shmget(static_cast<key_t>(key), 0, 0);
    if (id < 0 || shmctl(id, IPC_STAT, &ds) < 0)
        return false;
    return allowed(ds, minSize);
}

// The records this thread has attached, kept from one call to the next: a
// frame's overlays and reads then cost one status call per record instead
// of a lookup, a mapping and an unmapping.  Per thread, so that no thread
// unmaps a record another is reading.  A record found removed or no longer
// allowed is detached at once.
struct Attached {
    int key = 0;
    int id = -1;
    uint8_t *base = nullptr;
};

class AttachedRecords {
public:
    ~AttachedRecords()
    {
        for (Attached &a : slots_)
            drop(a);
    }
    Attached *find(int key)
    {
        for (Attached &a : slots_)
            if (a.base && a.key == key)
                return &a;
        return nullptr;
    }
    Attached *freeSlot()
    {
        for (Attached &a : slots_)
            if (!a.base)
                return &a;
        return nullptr;
    }
    static void drop(Attached &a)
    {
        if (a.base)
            shmdt(a.base);
        a = Attached();
    }

private:
    Attached slots_[4];  // the engines' four keys
};

thread_local AttachedRecords attached;

}  // namespace

bool vision_attach(int key, size_t minSize, VisionRecord &r)
{
    struct shmid_ds ds;
    Attached *a = attached.find(key);
    if (a) {
        if (shmctl(a->id, IPC_STAT, &ds) == 0 && allowed(ds, 0)) {
            if (ds.shm_segsz < minSize)
                return false;
            r.base = a->base;
            r.size = ds.shm_segsz;
            r.creator = ds.shm_cpid;
            return true;
        }
        AttachedRecords::drop(*a);
    }
    int id;
    if (!usable(key, minSize, id, ds))
        return false;
    void *base = shmat(id, nullptr, 0);
    if (base == reinterpret_cast<void *>(-1))
        return false;
    r.base = static_cast<uint8_t *>(base);
    r.size = ds.shm_segsz;
    r.creator = ds.shm_cpid;
    a = attached.freeSlot();
    if (a)
        *a = {key, id, r.base};
    else
        r.owned = true;
    return true;
}

void vision_detach(VisionRecord &r)
{
    if (r.base && r.owned)
        shmdt(r.base);
    r.base = nullptr;
    r.owned = false;
}

bool vision_creator_alive(int key)
{
    int id;
    struct shmid_ds ds;
    if (!usable(key, 0, id, ds) || ds.shm_cpid <= 0)
        return false;
    return kill(ds.shm_cpid, 0) == 0 || errno == EPERM;
}
