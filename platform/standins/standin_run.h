// Runs a real program for a stand-in that acts (ffmpeg making a clip).
#ifndef STANDIN_RUN_H
#define STANDIN_RUN_H

#include <string>
#include <vector>

// Runs argv[0] found on PATH and waits for it; true when it exited with 0.
bool standin_run(const std::vector<std::string> &argv);

#endif
