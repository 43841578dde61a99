/*
 * Writes one finished log line with a single write through the sim_real_ calls, so logging never
 * enters the interposed open.
 */
#include "sim_call_log.h"
#include "sim_real.h"

#include <fcntl.h>
#include <stdlib.h>

void sim_log_append(const char *envVar, const char *line, size_t n)
{
    const char *path = getenv(envVar);
    if (!path || !*path)
        return;
    int fd = sim_real_open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return;
    ssize_t w = sim_real_write(fd, line, n);
    (void)w;
    sim_real_close(fd);
}
