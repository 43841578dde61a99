// The I/O daemon's sensor calls of the system layer that alarmd uses.
//
// Referenced weakly: alarmd links the system layer as the shared libcamcore,
// and a build of it without these calls leaves them null (the switch then
// reports that it cannot reach the sensor).
#ifndef ALARMD_SYSL_IO_H
#define ALARMD_SYSL_IO_H

#include "settings/records.h"

extern "C" {
int sysl_setPirsensorSetting(PIRSensor *record) __attribute__((weak));
int sysl_set_AudioDetection(AudioDetection *record) __attribute__((weak));
}

#endif
