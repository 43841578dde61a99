/*
 * Prefixes absolute paths with the CAM_ROOT directory, read from the environment on every call;
 * the C entry point wraps the C++ one and adds the buffer check.
 */
#include "cam_path.h"

#include <cstdlib>
#include <cstring>

extern "C" const char *cam_root(void)
{
    const char *root = getenv("CAM_ROOT");
    return root ? root : "";
}

// True when `path` already names something under `root` (so resolving twice is harmless).
static bool underRoot(const char *path, const char *root, size_t rootLen)
{
    // Equal prefixes guarantee that path[rootLen] is still inside the string, at worst its NUL.
    return strncmp(path, root, rootLen) == 0 && (path[rootLen] == '/' || path[rootLen] == '\0');
}

std::string camPath(const char *path)
{
    const char *root = cam_root();
    size_t rootLen = strlen(root);
    while (rootLen > 1 && root[rootLen - 1] == '/')
        rootLen--;
    // Null becomes an empty string, so cam_path() then writes "" and returns 0.
    if (!path)
        return std::string();
    if (rootLen == 0 || path[0] != '/' || underRoot(path, root, rootLen))
        return path;
    return std::string(root, rootLen) + path;
}

extern "C" int cam_path(char *out, size_t size, const char *path)
{
    if (!out || size == 0)
        return -1;
    std::string resolved = camPath(path);
    if (resolved.size() >= size) {
        out[0] = '\0';
        return -1;
    }
    memcpy(out, resolved.c_str(), resolved.size() + 1);
    return 0;
}
