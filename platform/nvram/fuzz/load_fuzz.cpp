// `nvram load` input: a defaults file of any content, loaded with or without
// overwriting.  A file with a bad line sets nothing; a good one sets every
// key it names (with overwriting, to the file's last value of it).
// Input: a flag byte (bit 0: overwrite), then the file.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include "nvram.h"
#include "nvram_admin.h"

namespace {

std::string baseRoot;
int serial = 0;

std::map<std::string, std::string> storeMap()
{
    std::map<std::string, std::string> out;
    nvram_foreach([](const char *k, const char *v,
                     void *arg) { (*static_cast<std::map<std::string, std::string> *>(arg))[k] = v; },
                  &out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *root = getenv("CAM_ROOT");
    baseRoot = root && *root ? root : "/tmp/nvram_load_fuzz";
    mkdir(baseRoot.c_str(), 0755);
    // A RAM disk under the run's own camera root where it may mount one (an
    // isolated run): the store's flushes then cost no disk writes.
    mount("tmpfs", baseRoot.c_str(), "tmpfs", 0, "size=64m");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    if (size < 1)
        return 0;
    bool overwrite = data[0] & 1;
    std::string file(reinterpret_cast<const char *>(data) + 1, size - 1);

    std::string root = baseRoot + "/" + std::to_string(serial++ % 2);
    for (const char *dir : {"", "/tmp", "/tmp/nvram", "/data", "/data/nvram"})
        mkdir((root + dir).c_str(), 0755);
    unlink((root + "/tmp/nvram/working.db").c_str());
    std::ofstream(root + "/data/nvram/nvram.db", std::ios::trunc)
        << "#nvram-store 1\nS Net.ip=10.0.0.1\nS Net.mask=255.0.0.0\n";
    setenv("CAM_ROOT", root.c_str(), 1);
    std::string path = root + "/defaults.txt";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << file;

    std::map<std::string, std::string> before = storeMap();
    int n = nvram_load_file(path.c_str(), overwrite);
    std::map<std::string, std::string> after = storeMap();
    if (n < 0) {
        if (after != before)
            __builtin_trap();  // all or nothing
        return 0;
    }
    // The keys of the file's lines, as the loader reads them.
    std::map<std::string, std::string> last;
    size_t pos = 0;
    while (pos < file.size()) {
        size_t nl = file.find('\n', pos);
        std::string line = file.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? file.size() : nl + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos)
            __builtin_trap();  // a bad line was accepted
        last[line.substr(0, eq)] = line.substr(eq + 1);
    }
    for (const auto &e : last) {
        auto it = after.find(e.first);
        if (it == after.end())
            __builtin_trap();
        bool kept = !overwrite && before.count(e.first);
        if (it->second != (kept ? before[e.first] : e.second))
            __builtin_trap();
    }
    for (const auto &e : before)
        if (!last.count(e.first) && after[e.first] != e.second)
            __builtin_trap();
    return 0;
}
