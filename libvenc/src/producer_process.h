// Starting, commanding and stopping a producer process, shared by the
// producer clients of every codec.
#ifndef VENC_PRODUCER_PROCESS_H
#define VENC_PRODUCER_PROCESS_H

#include "venc_shm.h"

#include <sys/types.h>

#define VENC_HIDDEN __attribute__((visibility("hidden")))

// One producer argument: each is formatted into its own 30-byte buffer.
struct ProducerArg {
    char text[30];
};

// Allocates a handle with a fresh private segment of `ringSize` bytes.
VENC_HIDDEN ProducerHandle *producer_create(int ringSize);

// Forks and execs `program` (found on the PATH) with argv[0] = program and
// the given arguments.  Returns the child's pid, or -1 (after "fork").
VENC_HIDDEN pid_t producer_spawn(const char *program, const ProducerArg *args, int count);

// Waits for the ready word at the start of the ring: 11 reads one second apart.
VENC_HIDDEN bool producer_wait_ready(ProducerHandle *h);

// Queues PRODUCER_SIGNAL with a command value; a failure only prints "sigqueue".
VENC_HIDDEN int producer_command(ProducerHandle *h, int command);

// Stops the producer (SIGTERM, then polls; a producer that outlives the polls
// is killed and reaped), releases the segment and frees the handle.
VENC_HIDDEN void producer_destroy(ProducerHandle *h);

#endif
