/* The camera's NVRAM key store (stand-in for the maker's NVRAM library).
 *
 * One working copy shared by every process on the machine: a value set in one
 * process is seen by the next get in any other.  nvram_commit2() makes the
 * working copy durable; a crash during a commit leaves the previous committed
 * store intact.  Keys are at most NVRAM_KEY_MAX characters and values at most
 * NVRAM_VALUE_MAX; longer ones are refused with a message on stderr, never cut.
 *
 * Files (resolved through cam_path): working copy /tmp/nvram/working.db with
 * its lock /tmp/nvram/working.lock; committed store /data/nvram/nvram.db.
 */
#ifndef NVRAM_H
#define NVRAM_H

#ifdef __cplusplus
extern "C" {
#endif

#define NVRAM_KEY_MAX 255
#define NVRAM_VALUE_MAX 8191

/* The key's value, NUL-terminated; NULL when the key does not exist.
 * The text stays valid until this process changes or re-reads that key many
 * times over; callers copy it. */
char *nvram_safe_get(const char *name);

/* The same read, but "" for a key that does not exist. */
char *nvram_get(const char *name);

/* Stores value under name in the working copy.  0 on success, -1 when the
 * key or value is refused or the store cannot be written. */
int nvram_set(const char *name, const char *value);

/* Writes the working copy to the committed store atomically.  0 or -1. */
int nvram_commit2(void);

#ifdef __cplusplus
}
#endif

#endif
