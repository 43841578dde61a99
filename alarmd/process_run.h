// Running an outside program as an argument vector (never through a shell).
#ifndef ALARMD_PROCESS_RUN_H
#define ALARMD_PROCESS_RUN_H

#include <sys/types.h>

#include <string>
#include <vector>

// Starts argv[0] found on PATH with the default signal mask and dispositions;
// its pid, or -1 when it could not be started.
pid_t spawn_program(const std::vector<std::string> &argv);

// Runs argv[0] found on PATH and waits for it; its exit status, or -1 when
// it could not be started or did not exit normally.
int run_program(const std::vector<std::string> &argv);

#endif
