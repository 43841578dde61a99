/* List actions: the only way lists of a settings record reach the store.
 *
 * An action saves a whole list, resets a record, or adds, updates or deletes
 * entries identified by the values of their identifying fields (a MapID
 * table).  Refused actions (RC_NAME_EXISTS, RC_NOT_FOUND, RC_LIST_FULL,
 * RC_NO_MAPID for no MapID table, RC_FAILURE for an add without an
 * identifying key) write nothing; RC_REPOSITORY_ERROR reports an update or
 * delete that changed nothing (result_codes.h).  After a
 * delete the surviving entries move down so the list stays dense and
 * ordered, and the list's "size" key follows.
 *
 * Identifying keys are rendered alike from the record and from the store (an
 * int 0 and a stored "0" are the same value) and their values are kept
 * apart, so (1,23) and (12,3) differ.  An all-zero element of the incoming
 * record is an unused slot and has no key.
 */
#ifndef CAMCORE_REPOSITORY_LIST_ACTION_H
#define CAMCORE_REPOSITORY_LIST_ACTION_H

#include "schema.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    LIST_SAVE_ALL = 0,
    LIST_ADD = 2,
    LIST_UPDATE = 3,
    LIST_DELETE = 4,
    LIST_MOVE = 5,       /* internal: a survivor moves down after a delete */
    LIST_CLEAR_TAIL = 6, /* subAction while the vacated tail is cleared */
    LIST_PRECLEAR = 7,   /* internal: a slot is cleared before an update */
    LIST_RESET = 8
};

#define MAPID_NAME_BYTES 128
#define LIST_DEPTH_LEVELS 48
#define LIST_MAX_ENTRIES 49 /* most entries one action considers */

typedef char MapIdName[MAPID_NAME_BYTES];

/* One list action.  32-bit fields throughout on the camera. */
typedef struct MapinfoTable {
    int32_t capacity; /* most entries; replaced by the new size during an add */
    int32_t mapIdCount;
    const MapIdName *mapIds; /* identifying field names; NULL for none */
    int32_t action;          /* LIST_* */
    int32_t unused;
    const char *listPath;                     /* key of the addressed list; NULL for none */
    int32_t depthCapacity[LIST_DEPTH_LEVELS]; /* slots walked at list depth d+1 */
    int32_t subAction;
    int32_t incomingCount; /* keyed entries of the record (set by the engine) */
    int32_t storedCount;   /* keyed entries in the store (set by the engine) */
    int32_t reserved;
} MapinfoTable;

#if defined(__arm__) && defined(__cplusplus)
static_assert(sizeof(MapinfoTable) == 232, "MapinfoTable layout of the camera");
#elif defined(__arm__)
_Static_assert(sizeof(MapinfoTable) == 232, "MapinfoTable layout of the camera");
#endif

/* The identifying fields of the keyed lists, each with its count. */
extern const MapIdName _UserSetting_MapID[];
extern const int _UserSetting_MapID_size;
extern const MapIdName _ChannelSetSetting_MapID[];
extern const int _ChannelSetSetting_MapID_size;
extern const MapIdName _SInboundChannelSetSetting_MapID[];
extern const int _SInboundChannelSetSetting_MapID_size;
extern const MapIdName _MD_MapID[];
extern const int _MD_MapID_size;
extern const MapIdName _MD1_MapID[];
extern const int _MD1_MapID_size;
extern const MapIdName _EventRule_MapID[];
extern const int _EventRule_MapID_size;
extern const MapIdName _ScheduleSetting_MapID[];
extern const int _ScheduleSetting_MapID_size;
extern const MapIdName _LightSetting_MapID[];
extern const int _LightSetting_MapID_size;
extern const MapIdName _VisionFZ_MapID[];
extern const int _VisionFZ_MapID_size;

/* Zeroes the table and fills the five values; returns 0.  The caller then
 * sets depthCapacity (a value below 1 stands for `capacity`). */
int initMapinfoTable(MapinfoTable *table, int action, int capacity, int mapIdCount, const MapIdName *mapIds,
                     const char *listPath);

/* Runs the action on the record.  Reached through rl_utilitybyExtraAction. */
int processNVObjectData(const DataInfo *info, const char *repository, void *record, MapinfoTable *table);

#ifdef __cplusplus
}
#endif

#endif
