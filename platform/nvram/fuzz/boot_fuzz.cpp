// The store as a process finds it at boot: a committed store and, unless
// the RAM disk was cleared, a working copy, both of any content.  What the
// store then answers is what the lines of the file it starts from say (the
// working copy, else the committed store), in order, each complete line
// applied and an unterminated tail ignored; a change and a commit after
// that write a committed store that reads back the same.
// Input: a flag byte (bit 0: a working copy exists), two bytes of the
// committed store's length, the committed store, then the working copy.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "cam_path.h"
#include "nvram.h"
#include "nvram_admin.h"
#include "nvram_format.h"

namespace {

std::string baseRoot;
int serial = 0;

using Listing = std::vector<std::pair<std::string, std::string>>;

void put(const std::string &path, const std::string &content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The records of a store file, as the store applies them: a value is kept
// as a C string.
std::map<std::string, std::string> model(const std::string &text)
{
    std::map<std::string, std::string> m;
    size_t pos = 0;
    for (;;) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos)
            break;
        NvramRecord rec;
        if (nvram_parse_line(text.data() + pos, nl - pos, rec)) {
            if (rec.isSet)
                m[rec.key] = std::string(rec.value.c_str());
            else
                m.erase(rec.key);
        }
        pos = nl + 1;
    }
    return m;
}

// What nvram_foreach reports of such a map: keys and values as C strings, in key order.
Listing listed(const std::map<std::string, std::string> &m)
{
    Listing out;
    for (const auto &e : m)
        out.emplace_back(e.first.c_str(), e.second);
    return out;
}

Listing storeListing()
{
    Listing out;
    int n = nvram_foreach(
        [](const char *k, const char *v, void *arg) { static_cast<Listing *>(arg)->emplace_back(k, v); }, &out);
    if (n != static_cast<int>(out.size()))
        __builtin_trap();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *root = getenv("CAM_ROOT");
    baseRoot = root && *root ? root : "/tmp/nvram_boot_fuzz";
    mkdir(baseRoot.c_str(), 0755);
    // A RAM disk under the run's own camera root where it may mount one (an
    // isolated run): the store's flushes then cost no disk writes.
    mount("tmpfs", baseRoot.c_str(), "tmpfs", 0, "size=64m");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    if (size < 3)
        return 0;
    bool working = data[0] & 1;
    size_t committedLen = (size_t)data[1] | ((size_t)data[2] << 8);
    data += 3;
    size -= 3;
    if (committedLen > size)
        committedLen = size;
    std::string committed(reinterpret_cast<const char *>(data), committedLen);
    std::string copy(reinterpret_cast<const char *>(data) + committedLen, size - committedLen);

    // A camera root the store has not seen (two, taken in turn): the store
    // starts its view afresh, as a process at boot.
    std::string root = baseRoot + "/" + std::to_string(serial++ % 2);
    for (const char *dir : {"", "/tmp", "/tmp/nvram", "/data", "/data/nvram"})
        mkdir((root + dir).c_str(), 0755);
    put(root + "/data/nvram/nvram.db", committed);
    unlink((root + "/data/nvram/nvram.db.tmp").c_str());
    if (working)
        put(root + "/tmp/nvram/working.db", copy);
    else
        unlink((root + "/tmp/nvram/working.db").c_str());
    setenv("CAM_ROOT", root.c_str(), 1);

    std::map<std::string, std::string> expected = model(working ? copy : committed);
    if (storeListing() != listed(expected))
        __builtin_trap();
    for (const auto &e : expected) {
        if (e.first.find('\0') != std::string::npos)
            continue;  // not a name a caller can give
        const char *v = nvram_safe_get(e.first.c_str());
        if (!v || e.second != v)
            __builtin_trap();
    }

    // A change lands and a commit keeps everything.
    if (nvram_set("Fuzz.change", "1") != 0)
        __builtin_trap();
    expected["Fuzz.change"] = "1";
    if (nvram_commit2() != 0)
        __builtin_trap();
    if (model(slurp(root + "/data/nvram/nvram.db")) != expected)
        __builtin_trap();
    return 0;
}
