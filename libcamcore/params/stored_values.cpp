// Settings that checks read straight from the store.
#include "check_rules.h"
#include "nvram.h"

namespace params {

int stored_int(const char *key)
{
    const char *v = nvram_get(key);
    return v ? atoi(v) : 0;
}

std::string stored_text(const char *key)
{
    const char *v = nvram_get(key);
    return v ? v : "";
}

} // namespace params
