/* The POSIX-shared-memory-only library of the segment tests (posix_shm_user.c). */
#ifndef VENC_TESTS_POSIX_SHM_USER_H
#define VENC_TESTS_POSIX_SHM_USER_H

#ifdef __cplusplus
extern "C" {
#endif

/* Creates, sizes and removes the POSIX segment `name`: 0, or -1 on a failure. */
int posix_shm_roundtrip(const char *name);

#ifdef __cplusplus
}
#endif

#endif
