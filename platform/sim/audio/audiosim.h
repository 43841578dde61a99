// What the audio simulator exports beside the calls it interposes.
#ifndef SIM_AUDIO_AUDIOSIM_H
#define SIM_AUDIO_AUDIOSIM_H

#include <stddef.h>
#include <sys/types.h>

extern "C" {

// Forgets all state and reads the environment again (for the simulator's own
// tests, which change the environment inside one process).
void audiosim_reload(void);

// The fortified read: the C library's headers declare it only under
// _FORTIFY_SOURCE, but programs built with it call it.
ssize_t __read_chk(int fd, void *buf, size_t n, size_t buflen);
}

#endif
