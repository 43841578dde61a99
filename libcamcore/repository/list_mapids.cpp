// Identifying fields of the keyed lists.
#include "list_action.h"

// Defines the array and its element count together, so _MD_MapID_size follows the list and is 4.
// The extern "C" also gives these constants external linkage, which a plain const would not have.
#define MAPID_TABLE(name, ...)                         \
    extern "C" const MapIdName name[] = {__VA_ARGS__}; \
    extern "C" const int name##_size = sizeof(name) / sizeof(name[0]);

MAPID_TABLE(_UserSetting_MapID, "username")
MAPID_TABLE(_ChannelSetSetting_MapID, "index")
MAPID_TABLE(_SInboundChannelSetSetting_MapID, "uri")
MAPID_TABLE(_MD_MapID, "x", "y", "x1", "y1")
MAPID_TABLE(_MD1_MapID, "channelIndex")
MAPID_TABLE(_EventRule_MapID, "token")
MAPID_TABLE(_ScheduleSetting_MapID, "name")
MAPID_TABLE(_LightSetting_MapID, "name")
MAPID_TABLE(_VisionFZ_MapID, "Index")
