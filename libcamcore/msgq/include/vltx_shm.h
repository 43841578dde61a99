/* The microphone level segment published by the audio daemon. */
#ifndef VLTX_SHM_H
#define VLTX_SHM_H

#ifdef __cplusplus
extern "C" {
#endif

#define AUDIO_LEVEL_SHM_KEY 6000
#define AUDIO_LEVEL_SHM_SIZE 8
#define AUDIO_LEVEL_SHM_PERM 0660

/* Address of the 8-byte segment (created zero-filled when absent), attached
 * once per process: every call returns the same address.  NULL when it
 * cannot be created or attached (a later call tries again). */
void *vltx_shm_read(void);

#ifdef __cplusplus
}
#endif

#endif
