// The analytics engines motiondetect and counter, as stand-ins: after the
// call is recorded they create the records they own (empty, with our user's
// permissions), so that the camera's producer finds them, and stay until
// SIGTERM or SIGINT, when they remove the records again.  What the records
// hold is written by the test.
//
//   motiondetect: 0x12345 (4160 bytes), 0x12346 (960 bytes), 0x12347 (4 bytes)
//   counter:      0x12500 (4352 bytes), 0x12347 (4 bytes)
#include "standin_entries.h"

#include <signal.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstring>
#include <vector>

int engine_standin(const char *name)
{
    struct Segment {
        int key;
        size_t size;
    };
    static const Segment kMotion[] = {{0x12345, 4160}, {0x12346, 960}, {0x12347, 4}, {0, 0}};
    static const Segment kCounter[] = {{0x12500, 4352}, {0x12347, 4}, {0, 0}};
    const Segment *segments = !strcmp(name, "motiondetect") ? kMotion : kCounter;

    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    sigprocmask(SIG_BLOCK, &stop, nullptr);

    std::vector<int> ids;
    for (const Segment *s = segments; s->key; s++) {
        const int id = shmget(s->key, s->size, IPC_CREAT | 0600);
        if (id < 0) {
            perror("shmget");
            continue;
        }
        ids.push_back(id);
    }
    int sig = 0;
    sigwait(&stop, &sig);
    for (int id : ids)
        shmctl(id, IPC_RMID, nullptr);
    return 0;
}
