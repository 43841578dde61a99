// File-name helpers of the delivery routines and the system-log entry.
#include "cam_utility.h"
#include "cmd_runner.h"
#include "delivery.h"

#include <cstring>

// Both path helpers return pointers into the caller's own buffer rather than copies, and log
// entries go to an outside program as an argument vector.
extern "C" char *ParseFileName(char *path)
{
    if (!path)
        return nullptr;
    char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

extern "C" char *ParseDstPath(char *dir)
{
    if (!dir || !*dir)
        return nullptr;
    size_t len = strlen(dir);
    // Cuts one slash in place: "/a/" yields "a", and "/" yields an empty string.
    if (dir[len - 1] == '/')
        dir[len - 1] = '\0';
    return dir[0] == '/' ? dir + 1 : dir;
}

void deliveryLog(int code, const char *tag, const std::string &text)
{
    cmd_run_argv({"log", std::to_string(code), tag, text});
}
