// Starting a program as a child, and the service pair built on it.
#include "cam_services.h"

#include "maker_util.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// Closes every descriptor from 3 up in the child, so nothing the caller held
// open (sockets, locks, the store) is shared with the program it becomes.
void closeFrom3()
{
#ifdef SYS_close_range
    if (syscall(SYS_close_range, 3U, ~0U, 0U) == 0)
        return;
#endif
    long max = sysconf(_SC_OPEN_MAX);
    for (long fd = 3; fd < (max > 0 ? max : 1024); fd++)
        close(static_cast<int>(fd));
}

}  // namespace

extern "C" int create_process(const char *program)
{
    if (!program || !*program)
        return -1;
    // Ignored before the fork: a child that ends at once is reaped by the
    // kernel too, never left as a zombie.
    struct sigaction ign = {};
    ign.sa_handler = SIG_IGN;
    sigemptyset(&ign.sa_mask);
    sigaction(SIGCHLD, &ign, nullptr);
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork()");
        return -1;
    }
    if (pid > 0)
        return pid;
    // The program starts with the usual SIGCHLD and no signal blocked.
    signal(SIGCHLD, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    closeFrom3();
    execlp(program, program, static_cast<char *>(nullptr));
    int err = errno;
    char msg[256];
    int n = snprintf(msg, sizeof msg, "%s: %s\n", program, strerror(err));
    if (n > 0)
        (void)!write(2, msg, static_cast<size_t>(n) < sizeof msg ? static_cast<size_t>(n) : sizeof msg - 1);
    _exit(1);
}

extern "C" int super_start_service(struct ServiceRecord *service)
{
    if (!service)
        return 1;
    int pid = create_process(service->name);
    if (pid == -1) {
        printf("Starting service (%s): FAIL \n", service->name ? service->name : "(null)");
        return 1;
    }
    service->pid = pid;
    return 0;
}

extern "C" int super_stop_service(struct ServiceRecord *service)
{
    if (!service || !service->name || !*service->name)
        return 0;
    int pid = FINDPROCID(service->name);
    if (pid > 0) {
        kill(pid, SIGTERM);
        service->pid = -1;
    }
    return 0;
}
