// One line of a simulator's call log: a flat JSON object with the process id,
// the device, the call and the fields the simulator adds, appended whole to
// the log named by the simulator's variable (sim_call_log.h).
#ifndef SIM_COMMON_LOG_LINE_H
#define SIM_COMMON_LOG_LINE_H

#include <string>

class SimCallLine {
public:
    SimCallLine(const char *envVar, const char *dev, const char *call);
    SimCallLine &field(const char *key, long long value);
    SimCallLine &hex(const char *key, unsigned long long value);
    SimCallLine &text(const char *key, const char *value);
    // Adds rc and errno and appends the line to the log.
    void done(int rc, int err);

private:
    const char *envVar_;
    std::string line_;
};

#endif
