// Internal names of the segment wrapper, for libvenc's own callers.
#ifndef VENC_SHM_INTERNAL_H
#define VENC_SHM_INTERNAL_H

#include "venc_shm.h"

__attribute__((visibility("hidden"))) ShmSegment *venc_shm_open(int create, int id, int size);
__attribute__((visibility("hidden"))) int venc_shm_close(ShmSegment *seg);

#endif
