// vltx_shm_read: the audio level segment, attached once per process.
#include "vltx_shm.h"

#include <mutex>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {
std::mutex attach_lock;
void *attached = nullptr;
}  // namespace

extern "C" void *vltx_shm_read(void)
{
    std::lock_guard<std::mutex> hold(attach_lock);
    // The test and the attach run under one lock, so two threads cannot both attach and lose one
    // mapping.
    if (attached)
        return attached;
    int id = shmget(AUDIO_LEVEL_SHM_KEY, AUDIO_LEVEL_SHM_SIZE, IPC_CREAT | AUDIO_LEVEL_SHM_PERM);
    if (id == -1)
        return nullptr;
    void *addr = shmat(id, nullptr, 0);
    if (addr == reinterpret_cast<void *>(-1))
        return nullptr;
    // Stored only on success, so a failed call is tried again next time.
    attached = addr;
    return attached;
}
