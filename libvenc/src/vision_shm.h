// Attaching the analytics engines' records (libvenc internal).
#ifndef VENC_VISION_SHM_H
#define VENC_VISION_SHM_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct VisionRecord {
    uint8_t *base = nullptr;
    size_t size = 0;  // the segment's size (IPC_STAT)
    pid_t creator = 0;
    bool owned = false;  // attached for this call only (no room to keep it)
};

// Attaches the record of `key` when it exists, is owned by our user or root
// and holds at least minSize bytes; false otherwise (the record is missing).
// The calling thread keeps the attachment for its next call while the record
// stays in place; vision_detach ends the call's use of it.
__attribute__((visibility("hidden"))) bool vision_attach(int key, size_t minSize, VisionRecord &r);
__attribute__((visibility("hidden"))) void vision_detach(VisionRecord &r);
// True when the record of `key` is usable and the process that created it
// still runs.
__attribute__((visibility("hidden"))) bool vision_creator_alive(int key);

#endif
