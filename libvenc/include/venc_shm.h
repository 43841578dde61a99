/* libvenc's System V segment wrapper and the producer handle.
 *
 * `shm_open` here is libvenc's (create flag, segment id, size), not POSIX's
 * (name, flags, mode).  Do not include this header together with
 * <sys/mman.h>.  libvenc exports its shm_open under its own symbol version,
 * so code linked against the C library's shm_open keeps reaching the C
 * library; only callers linked against this declaration reach libvenc's.
 */
#ifndef VENC_SHM_H
#define VENC_SHM_H

#include <stdint.h>

#include "venc.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ShmSegment {
    int32_t create;
    int32_t id;   /* -1 when none */
    int32_t size; /* the real size read back from the system */
    void *addr;   /* (void *)-1 when not attached */
} ShmSegment;

struct ProducerHandle {
    int32_t pid; /* -1 when none */
    ShmSegment *segment;
    void *header; /* the segment's attached address */
};

ShmSegment *shm_open(int create, int id, int size);
int shm_get_segment_id(ShmSegment *seg);
void *shm_get_mapped_address(ShmSegment *seg);
int shm_close(ShmSegment *seg);

#ifdef __cplusplus
}
#endif

#endif
