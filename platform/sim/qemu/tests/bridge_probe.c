/* The bridge test's guest: prints its pid, then one line per signal it takes
 * ("signal <n> <code> <value>"); SIGTERM ends it with status 7. */
#include <signal.h>
#include <stdio.h>
#include <unistd.h>

int main(void)
{
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, NULL);
    printf("pid %d\n", (int)getpid());
    fflush(stdout);
    for (;;) {
        siginfo_t info;
        int s = sigwaitinfo(&all, &info);
        if (s == SIGTERM)
            return 7;
        if (s > 0) {
            printf("signal %d %d %d\n", s, info.si_code, info.si_value.sival_int);
            fflush(stdout);
        }
    }
}
