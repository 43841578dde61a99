/* Record load and save engine: copies a whole settings record between its
 * binary layout and the NVRAM keys by walking the schema (schema.h).
 *
 * A save writes every plain field (int, text, byte) under its key and never
 * touches a list or a "size" key; lists are written through list actions
 * (list_action.h).  A load starts from a zeroed record, fills it from the
 * keys, cuts texts to their field and counts to the record's slots, and
 * prints " Error: fullName <key> " on stdout for every missing key.
 */
#ifndef CAMCORE_REPOSITORY_RECORD_ENGINE_H
#define CAMCORE_REPOSITORY_RECORD_ENGINE_H

#include "schema.h"

#ifdef __cplusplus
extern "C" {
#endif

struct MapinfoTable;

enum { RL_MODE_SAVE = 0, RL_MODE_LOAD = 1 };

/* RL_MODE_SAVE saves, RL_MODE_LOAD zeroes `size` bytes and loads; other modes
 * do nothing and return RC_OK.  RC_FAILURE for an unknown repository (the
 * record zeroed when loading) or a buffer smaller than the record,
 * RC_SCHEMA_ERROR for a schema fault.  `unused` is not read. */
int rl_utilitybyAction(const char *repository, void *record, int size, int mode, int unused);

/* Runs the list action described by `table` on the record; RC_FAILURE for
 * an unknown repository.  `size` and `unused` are not read. */
int rl_utilitybyExtraAction(const char *repository, void *record, int size, struct MapinfoTable *table, int unused);

/* The same save and load without a mode.  For an unknown repository both
 * return RC_FAILURE and rl_getXXX leaves the buffer untouched. */
int rl_setXXX(const char *repository, void *record, int size);
int rl_getXXX(const char *repository, void *record, int size);

int saveObjectData(const DataInfo *info, const char *repository, void *record);
int loadObjectData(const DataInfo *info, const char *repository, void *record);

/* Recursive walkers over one category (a structure) or one list. */
int saveNVObject(const DataInfo *info, const char *category, void *object, const char *keyPath);
int loadNVObject(const DataInfo *info, const char *category, void *object, const char *keyPath);
int loadNVListObject(const DataInfo *info, const char *listName, void *list, const char *listPath);

/* Reads keyPath + "." + field.  When the key exists *value is set to its
 * text and *flag to 0; when it does not (or does not fit a key) the key is
 * reported on stdout and both outputs are left as they were.  Returns 0. */
int NVRepository_get(const char *keyPath, const char *field, char **value, int *flag, int type);

/* Writes value under keyPath + "." + field; a key that does not fit is not
 * written.  Returns the store's result. */
int NVRepository_set(const char *keyPath, const char *field, const char *value, int unused);

/* "%d" of value into buf (at least 12 bytes); returns buf.  The radix is
 * ignored. */
char *CS_ITOA(int value, char *buf, int radix);
char *ITOA(int value, char *buf);

#ifdef __cplusplus
}
#endif

#endif
