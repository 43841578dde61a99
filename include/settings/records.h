/* Every settings record, the aggregates and the encoder table rows. */
#ifndef VLTX_SETTINGS_RECORDS_H
#define VLTX_SETTINGS_RECORDS_H

#include "settings/aggregates.h"
#include "settings/events.h"
#include "settings/media.h"
#include "settings/system.h"

#endif
