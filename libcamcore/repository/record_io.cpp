// One key read or write for the record walkers.
#include "key_text.h"
#include "nvram.h"
#include "record_engine.h"

#include <stdio.h>

extern "C" int NVRepository_get(const char *keyPath, const char *field, char **value, int *flag, int /*type*/)
{
    repo::KeyBuf key;
    bool fits = repo::joinKey(key, keyPath, field);
    char *text = fits ? nvram_safe_get(key) : nullptr;
    if (!text) {
        // Only the key is reported: values may be secrets.
        printf(" Error: fullName <%s.%s> \n", keyPath, field);
        return 0;
    }
    *value = text;
    *flag = 0;
    return 0;
}

extern "C" int NVRepository_set(const char *keyPath, const char *field, const char *value, int /*unused*/)
{
    repo::KeyBuf key;
    if (!repo::joinKey(key, keyPath, field))
        return -1;  // never write a cut key over another
    return nvram_set(key, value);
}
