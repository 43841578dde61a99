// Checks kept for the front end that accept every record.
#include "param_checks.h"

extern "C" {

// For checks called with a leading int before the record. The parameters are unnamed because
// nothing reads them, so even a null record is accepted.
#define ACCEPT_ALL_SESSION(name) \
    int name(int, const void *, int) { return 0; }
#define ACCEPT_ALL_RECORD(name) \
    int name(const void *, int) { return 0; }

// A check that gains real rules must leave this list, since a second definition of the same extern
// "C" name would not link, even with other parameters.
ACCEPT_ALL_SESSION(pl_resetToDefault_check)
ACCEPT_ALL_SESSION(pl_ComplexitySetting_check)
ACCEPT_ALL_SESSION(pl_AudioMuteState_check)
ACCEPT_ALL_SESSION(pl_AudioVolume_check)
ACCEPT_ALL_SESSION(pl_Effect_check)
ACCEPT_ALL_SESSION(pl_setPrivacy_check)
ACCEPT_ALL_SESSION(pl_addChannel_check)
ACCEPT_ALL_SESSION(pl_deleteChannel_check)
ACCEPT_ALL_SESSION(pl_setInboundChannelSetting_check)
ACCEPT_ALL_SESSION(pl_addRegion_check)
ACCEPT_ALL_SESSION(pl_deleteRegion_check)
ACCEPT_ALL_SESSION(pl_updateRegion_check)
ACCEPT_ALL_SESSION(pl_Msnbot_check)
ACCEPT_ALL_RECORD(pl_EventPolicySetting)
ACCEPT_ALL_RECORD(pl_addEventRule_check)
ACCEPT_ALL_RECORD(pl_removeEventRule_check)
ACCEPT_ALL_RECORD(pl_addWhiteLEDSetting_check)
ACCEPT_ALL_RECORD(pl_setWhiteLEDSetting_check)
ACCEPT_ALL_RECORD(pl_deleteWhiteLEDSetting_check)
ACCEPT_ALL_RECORD(pl_setLiveViewWLEDSetting_check)

}  // extern "C"
