// Values as the settings engine reads them from the store: the input is
// "key=value" lines (texts without NUL, any digits, huge counts, negative
// numbers) written into the store, then every record getter and every list
// getter loads its record from them.  Run with VLTX_FUZZ_WRITE_SEED=<file>,
// it writes every record once and saves the store's keys as a seed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cam_path.h"
#include "nvram.h"
#include "settings/accessors.h"

namespace {

template <typename T>
void load(int (*get)(T *))
{
    std::unique_ptr<T> record(new T);
    memset(record.get(), 0, sizeof(T));
    (void)get(record.get());
}

void loadAll()
{
#define LOAD_PLAIN(T, repo, set, get) load<T>(get);
    RL_PLAIN_ACCESSORS(LOAD_PLAIN)
#undef LOAD_PLAIN
#define LOAD_LIST(T, repo, get) load<T>(get);
    RL_LIST_GETTERS(LOAD_LIST)
#undef LOAD_LIST
}

template <typename T>
void store(int (*set)(T *))
{
    std::unique_ptr<T> record(new T);
    memset(record.get(), 0, sizeof(T));
    (void)set(record.get());
}

// Every record written once with zero fields: the store then holds every key.
void writeSeed(char const *path)
{
#define STORE_PLAIN(T, repo, set, get) store<T>(set);
    RL_PLAIN_ACCESSORS(STORE_PLAIN)
#undef STORE_PLAIN
    nvram_commit2();
    std::ifstream db(camPath("/tmp/nvram/working.db"));
    std::ofstream out(path);
    out << db.rdbuf();
}

std::vector<std::string> keysSet;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    if (freopen("/dev/null", "w", stdout) == nullptr)
        return 1;
    if (char const *seed = getenv("VLTX_FUZZ_WRITE_SEED"))
        writeSeed(seed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    std::string text((char const *)data, size);
    if (text.find('\0') != std::string::npos)
        return 0;  // the store holds C texts
    std::istringstream lines(text);
    std::string line;
    keysSet.clear();
    while (std::getline(lines, line)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos || eq == 0)
            continue;
        std::string key = line.substr(0, eq);
        if (nvram_set(key.c_str(), line.c_str() + eq + 1) == 0)
            keysSet.push_back(key);
    }
    loadAll();
    // The next input starts from the values of no earlier one.
    for (std::string const &key : keysSet)
        nvram_set(key.c_str(), "");
    return 0;
}
