// File-name helpers of the delivery routines and the system-log entry.
#include "cam_utility.h"
#include "cmd_runner.h"
#include "delivery.h"

#include "cam_path.h"

#include <cstring>
#include <sys/stat.h>

// Splits camera paths for the upload routines, works out how long a delivery tool may run, and
// writes the system-log entry. Both parsers return pointers into the caller's buffer, so the
// result lives only as long as that buffer, and ParseDstPath also shortens it.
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
    if (dir[len - 1] == '/')
        dir[len - 1] = '\0';
    return dir[0] == '/' ? dir + 1 : dir;
}

int deliveryLimitMs(const char *path)
{
    const long long base = 30000, most = 3600000;
    long long ms = base;
    struct stat st;
    // A file that cannot be read adds nothing and leaves the 30 s base. A 10239-byte file adds
    // 10239000 / 32768 = 312 ms.
    if (path && stat(camPath(path).c_str(), &st) == 0 && st.st_size > 0)
        ms += static_cast<long long>(st.st_size) * 1000 / 32768;
    return static_cast<int>(ms < most ? ms : most);
}

void deliveryLog(int code, const char *tag, const std::string &text)
{
    cmd_run_argv({"log", std::to_string(code), tag, text});
}
