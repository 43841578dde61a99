// What the device stand-ins share with other stand-ins.
#ifndef DEVICE_STANDINS_H
#define DEVICE_STANDINS_H

#include <string>

// Appends "NAME PID SIGNAL" to /tmp/standin.signals (a camera path).
void standin_record_signal(const std::string &name, int sig);
// The signal named "INT" or "SIGINT"; 0 for none.
int standin_signal_number(const char *text);

// Waits for signals, recording each, until SIGTERM or SIGINT (unless it is
// the one `ignore` names, e.g. "INT"); every signal but the faults is
// blocked first, so the caller's other threads never take one.  0.
int standin_daemon(const std::string &name, const char *ignore);

#endif
