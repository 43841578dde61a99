// Settings that checks read straight from the store.
#include "check_rules.h"
#include "nvram.h"
#include "settings/accessors.h"

namespace params {

int stored_int(const char *key) { return rl_getStoredInt(key); }

std::string stored_text(const char *key)
{
    const char *v = nvram_get(key);
    return v ? v : "";
}

}  // namespace params
