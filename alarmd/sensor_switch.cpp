// Switching the PIR sensor and sound detection to follow an event rule: the
// stored sensor record with its enable flag replaced goes to the I/O daemon.
#include "alarmd.h"

#include <stdio.h>
#include <string.h>

#include "settings/accessors.h"
#include "sysl_io.h"

void eventPolicy_switchSensor(const char *eventName, int enabled)
{
    if (strcmp(eventName, "PIR") == 0) {
        PIRSensor pir;
        memset(&pir, 0, sizeof pir);
        rl_getPirsensorSetting(&pir);
        pir.enabled = enabled;
        if (sysl_setPirsensorSetting)
            sysl_setPirsensorSetting(&pir);
        else
            fprintf(stderr, "alarmd: no PIR sensor call in the system layer\n");
    } else if (strcmp(eventName, "AD") == 0) {
        AudioDetection ad;
        memset(&ad, 0, sizeof ad);
        rl_get_AudioDetection(&ad);
        ad.enabled = enabled;
        if (sysl_set_AudioDetection)
            sysl_set_AudioDetection(&ad);
        else
            fprintf(stderr, "alarmd: no sound detection call in the system layer\n");
    }
}
