// LD_PRELOAD counter of heap calls for the benchmark: on SIGUSR2 the total
// number of malloc/calloc/realloc/free calls so far is appended, as one
// decimal line, to the file named by ALLOC_COUNT_FILE.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace {

std::atomic<unsigned long> calls{0};
const char *out_path;

void report(int)
{
    char buf[32];
    int n = 0;
    unsigned long v = calls.load();
    char tmp[32];
    do {
        tmp[n++] = (char)('0' + v % 10);
        v /= 10;
    } while (v);
    for (int i = 0; i < n; i++)
        buf[i] = tmp[n - 1 - i];
    buf[n++] = '\n';
    // Opened per report and by raw system calls: the daemon closes every
    // inherited descriptor at start-up, and other interposers may hold locks.
    if (!out_path)
        return;
    int fd = (int)syscall(SYS_openat, AT_FDCWD, out_path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    if (syscall(SYS_write, fd, buf, n) < 0) {
    }
    syscall(SYS_close, fd);
}

__attribute__((constructor)) void setup()
{
    out_path = getenv("ALLOC_COUNT_FILE");
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = report;
    sa.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &sa, nullptr);
}

}  // namespace

extern "C" {
extern void *__libc_malloc(size_t);
extern void *__libc_calloc(size_t, size_t);
extern void *__libc_realloc(void *, size_t);
extern void __libc_free(void *);

void *malloc(size_t n)
{
    calls++;
    return __libc_malloc(n);
}
void *calloc(size_t a, size_t b)
{
    calls++;
    return __libc_calloc(a, b);
}
void *realloc(void *p, size_t n)
{
    calls++;
    return __libc_realloc(p, n);
}
void free(void *p)
{
    if (p)
        calls++;
    __libc_free(p);
}
}
