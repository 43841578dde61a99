/* Administration calls of the NVRAM stand-in, used by the nvram tool and tests. */
#ifndef NVRAM_ADMIN_H
#define NVRAM_ADMIN_H

#ifdef __cplusplus
extern "C" {
#endif

/* Removes a key from the working copy.  0, or -1 on a store error. */
int nvram_unset(const char *name);

/* Calls fn for every key of the working copy, in key order. Returns the count or -1. */
int nvram_foreach(void (*fn)(const char *name, const char *value, void *arg), void *arg);

/* Loads "key=value" lines ('#' starts a comment).  With overwrite 0 only keys
 * that do not exist are set.  Returns the number of keys set, or -1 with a
 * message naming the file and line of the first bad line (nothing is set then). */
int nvram_load_file(const char *path, int overwrite);

/* Drops the working copy, as a power cycle does: the next access starts again
 * from the committed store.  0 or -1. */
int nvram_revert(void);

#ifdef __cplusplus
}
#endif

#endif
