// The simulators' call logs: the file named by an environment variable
// (nothing is logged when it is unset), one whole line per call.
#ifndef SIM_COMMON_CALL_LOG_H
#define SIM_COMMON_CALL_LOG_H

#include <stddef.h>

// Appends `n` bytes (a whole line, with its newline) to the log named by
// `envVar`.  Opened per line with O_APPEND: the log is shared by the test and
// the processes it starts, and their lines stay whole.  No allocation.
void sim_log_append(const char *envVar, const char *line, size_t n);

#endif
