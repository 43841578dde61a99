// The simulator's request log: one JSON object per line, appended to the
// file named by VENCSIM_LOG (sim_log_line.h; nothing is logged when it is
// unset).  Every line carries the process id, the device path and the call.
#ifndef VENCSIM_LOG_H
#define VENCSIM_LOG_H

#include "sim_log_line.h"

class SimLogLine : public SimCallLine {
public:
    SimLogLine(const char *dev, const char *call) : SimCallLine("VENCSIM_LOG", dev, call) {}
};

#endif
