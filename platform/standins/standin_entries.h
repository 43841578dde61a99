// The stand-in program's parts: standin.cpp runs the one its name selects.
#ifndef STANDIN_ENTRIES_H
#define STANDIN_ENTRIES_H

#include <string>

// `record` (record_standin.cpp).
int record_standin(int argc, char **argv);
// The analytics engines motiondetect and counter (engine_standin.cpp).
int engine_standin(const char *name);
// `alarmvr record` (alarmvr_standin.cpp).
int alarmvr_standin(int argc, char **argv);
// The device tools (device_standins.cpp); -1 when `name` is none of them.
int device_standin(const std::string &name, int argc, char **argv);

#endif
