// nvram: command-line tool over the NVRAM store.
//   nvram get KEY           prints the value (nothing for a missing key; exit 1)
//   nvram set KEY=VALUE     sets a key (also: nvram set KEY VALUE)
//   nvram unset KEY
//   nvram show              prints every key=value, sorted
//   nvram commit            makes the working copy durable
//   nvram load [-f] FILE    loads key=value defaults (-f: overwrite existing keys)
//   nvram revert            drops uncommitted changes (the working copy restarts from the committed store)
#include "nvram.h"
#include "nvram_admin.h"

#include <cstdio>
#include <cstring>
#include <string>

static int usage()
{
    fprintf(stderr, "usage: nvram get KEY | set KEY=VALUE | unset KEY | show | commit | load [-f] FILE | revert\n");
    return 2;
}

static void printEntry(const char *name, const char *value, void *) { printf("%s=%s\n", name, value); }

int main(int argc, char **argv)
{
    if (argc < 2)
        return usage();
    std::string cmd = argv[1];
    if (cmd == "get" && argc == 3) {
        const char *value = nvram_safe_get(argv[2]);
        if (!value)
            return 1;
        printf("%s\n", value);
        return 0;
    }
    if (cmd == "set" && (argc == 3 || argc == 4)) {
        std::string key = argv[2], value;
        if (argc == 4) {
            value = argv[3];
        } else {
            size_t eq = key.find('=');
            if (eq == std::string::npos)
                return usage();
            value = key.substr(eq + 1);
            key.resize(eq);
        }
        return nvram_set(key.c_str(), value.c_str()) == 0 ? 0 : 1;
    }
    if (cmd == "unset" && argc == 3)
        return nvram_unset(argv[2]) == 0 ? 0 : 1;
    if (cmd == "show" && argc == 2) {
        int n = nvram_foreach(printEntry, nullptr);
        if (n < 0)
            return 1;
        fprintf(stderr, "%d keys\n", n);
        return 0;
    }
    if (cmd == "commit" && argc == 2)
        return nvram_commit2() == 0 ? 0 : 1;
    if (cmd == "revert" && argc == 2)
        return nvram_revert() == 0 ? 0 : 1;
    if (cmd == "load" && (argc == 3 || (argc == 4 && strcmp(argv[2], "-f") == 0))) {
        int n = nvram_load_file(argv[argc - 1], argc == 4);
        if (n < 0)
            return 1;
        fprintf(stderr, "%d keys set\n", n);
        return 0;
    }
    return usage();
}
