// The simulator's request log: one JSON object per line, appended to the
// file named by VENCSIM_LOG (sim_call_log.h; nothing is logged when it is unset).  Every
// line carries the process id, the device path and the call.
#ifndef VENCSIM_LOG_H
#define VENCSIM_LOG_H

#include <string>

class SimLogLine {
public:
    SimLogLine(const char *dev, const char *call);
    SimLogLine &field(const char *key, long long value);
    SimLogLine &hex(const char *key, unsigned long long value);
    SimLogLine &text(const char *key, const char *value);
    // Adds rc and errno and appends the line to the log.
    void done(int rc, int err);

private:
    std::string line_;
};

#endif
