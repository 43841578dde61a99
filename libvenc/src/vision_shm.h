// Attaching the analytics engines' records (libvenc internal).
#ifndef VENC_VISION_SHM_H
#define VENC_VISION_SHM_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

struct VisionRecord {
    uint8_t *base = nullptr;
    size_t size = 0;      // the segment's size (IPC_STAT)
    pid_t creator = 0;
};

// Attaches the record of `key` when it exists, is owned by our user or root
// and holds at least minSize bytes; false otherwise (the record is missing).
__attribute__((visibility("hidden"))) bool vision_attach(int key, size_t minSize, VisionRecord &r);
__attribute__((visibility("hidden"))) void vision_detach(VisionRecord &r);
// True when the record of `key` is usable and the process that created it
// still runs.
__attribute__((visibility("hidden"))) bool vision_creator_alive(int key);

#endif
