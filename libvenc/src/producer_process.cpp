/*
 * Runs a producer as a child process that shares a memory segment with its parent. The handle
 * starts without a child, and the spawn step only returns the new pid, so the caller must store it
 * in the handle before commands or the final stop can reach that process. Readiness comes back
 * through the segment's first word, commands go out as queued signals.
 */
#include "producer_process.h"
#include "shm_internal.h"
#include "venc_ring.h"

#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

const int kReadyReads = 11;
const int kStopPolls = 12;

// The ready word is written by the other process.
int32_t readyWord(const ProducerHandle *h)
{
    // Acquire order keeps later reads of the segment from being done ahead of this one.
    return __atomic_load_n(static_cast<const int32_t *>(h->header), __ATOMIC_ACQUIRE);
}

// Polls the stopping child; true when it was reaped (or cannot be waited for).
bool pollExit(pid_t pid)
{
    for (int poll = 0; poll < kStopPolls; poll++) {
        // WNOHANG gives 0 while the child still runs, so a full round of 12 polls lasts about 12
        // seconds.
        pid_t r = waitpid(pid, nullptr, WNOHANG);
        if (r > 0)
            return true;
        if (r < 0) {
            perror("waitpid");
            return true;
        }
        sleep(1);
    }
    return false;
}

}  // namespace

ProducerHandle *producer_create(int ringSize)
{
    ProducerHandle *h = static_cast<ProducerHandle *>(malloc(sizeof(ProducerHandle)));
    if (!h) {
        perror("malloc");
        return nullptr;
    }
    // No child yet: producer_destroy signals only a pid above 0, and kill with -1 would reach
    // every process it may signal.
    h->pid = -1;
    h->segment = venc_shm_open(1, -1, ringSize);
    if (!h->segment) {
        free(h);
        return nullptr;
    }
    h->header = h->segment->addr;
    return h;
}

pid_t producer_spawn(const char *program, const ProducerArg *args, int count)
{
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return -1;
    }
    if (pid == 0) {
        char *argv[32];
        int n = 0;
        argv[n++] = const_cast<char *>(program);
        // Stopping at 31 keeps the last slot for the null: 30 arguments fit after the program
        // name, further ones are dropped.
        for (int i = 0; i < count && n < 31; i++)
            argv[n++] = const_cast<char *>(args[i].text);
        argv[n] = nullptr;
        execvp(program, argv);
        perror("execvp");
        // _exit skips the exit handlers and stdio buffers that fork copied from the parent.
        _exit(1);
    }
    return pid;
}

bool producer_wait_ready(ProducerHandle *h)
{
    for (int read = 0; read < kReadyReads; read++) {
        if (readyWord(h) != 0)
            return true;
        sleep(1);
    }
    return false;
}

int producer_command(ProducerHandle *h, int command)
{
    union sigval value;
    value.sival_int = command;
    if (sigqueue(h->pid, PRODUCER_SIGNAL, value) < 0)
        perror("sigqueue");
    return 0;
}

void producer_destroy(ProducerHandle *h)
{
    if (!h)
        return;
    if (h->pid > 0) {
        kill(h->pid, SIGTERM);
        if (!pollExit(h->pid)) {
            // A hung producer would keep the capture device and the encoder;
            // kill it and reap it so the next open can have them.
            fprintf(stderr, "Warning: waitpid timeout\n");
            kill(h->pid, SIGKILL);
            // A signal handler can interrupt the blocking wait; without the retry the child would
            // stay a zombie.
            while (waitpid(h->pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
    }
    h->pid = -1;
    venc_shm_close(h->segment);
    h->segment = nullptr;
    free(h);
}
