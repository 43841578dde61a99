// What the device stand-ins share with other stand-ins.
#ifndef DEVICE_STANDINS_H
#define DEVICE_STANDINS_H

#include <string>

// Appends "NAME PID SIGNAL" to /tmp/standin.signals (a camera path).
void standin_record_signal(const std::string &name, int sig);
// The signal named "INT" or "SIGINT"; 0 for none.
int standin_signal_number(const char *text);

#endif
