// The event policy is read from the repository in the calling process: it
// is too large for a queue message.
#include "settings/accessors.h"
#include "sysl.h"

extern "C" int sysl_getEventPolicySetting(void *record)
{
    return rl_getEventPolicySetting(static_cast<EventPolicySetting *>(record));
}
