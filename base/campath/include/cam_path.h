/* Camera path resolution.
 *
 * Every absolute camera path (/tmp/..., /var/run/..., /dev/..., /data/...,
 * /mnt/sd/..., /etc/config/...) goes through cam_path() at the point where it
 * reaches a system call.  On the camera CAM_ROOT is unset and paths are used
 * as they stand; tests set CAM_ROOT to a private directory so the same code
 * runs without touching the machine's own files.
 */
#ifndef CAM_PATH_H
#define CAM_PATH_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The root directory from the environment ("" when unset or empty). */
const char *cam_root(void);

/* Writes the resolved form of `path` into `out`.  Relative paths and paths
 * already under the root are left unchanged.  Returns 0, or -1 when the
 * result does not fit (out is then set to ""). */
int cam_path(char *out, size_t size, const char *path);

#ifdef __cplusplus
}

#include <string>
/* C++ convenience form of cam_path(). */
std::string camPath(const char *path);
inline std::string camPath(const std::string &path) { return camPath(path.c_str()); }
#endif

#endif
