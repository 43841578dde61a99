// Switching the PIR sensor and sound detection to follow an event rule: the
// stored sensor record with its enable flag replaced goes to the I/O daemon.
#include "alarmd.h"

#include <string.h>

#include "settings/accessors.h"
#include "sysl.h"

void eventPolicy_switchSensor(const char *eventName, int enabled)
{
    if (strcmp(eventName, "PIR") == 0) {
        PIRSensor pir;
        memset(&pir, 0, sizeof pir);
        rl_getPirsensorSetting(&pir);
        pir.enabled = enabled;
        sysl_setPirsensorSetting(&pir);
    } else if (strcmp(eventName, "AD") == 0) {
        AudioDetection ad;
        memset(&ad, 0, sizeof ad);
        rl_get_AudioDetection(&ad);
        ad.enabled = enabled;
        sysl_set_AudioDetection(&ad);
    }
}
