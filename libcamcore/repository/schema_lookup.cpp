// Repository and category lookup over the active schema table.
#include "schema.h"

#include <string.h>

namespace {
// Borrowed, not copied: an installed table must stay valid for as long as lookups use it.
const DataInfo *g_table = nullptr;
uint32_t g_count = 0;
bool g_installed = false;

void activeTable(const DataInfo **table, uint32_t *count)
{
    if (g_installed) {
        *table = g_table;
        *count = g_count;
    } else {
        // The records part defines the real table in this library.
        *table = repositoryTable;
        *count = repositoryTableSize;
    }
}
}  // namespace

// Passing null goes back to the built-in table. A non-null table with count 0 stays installed and
// makes every lookup return 1.
extern "C" void schema_use_table(const DataInfo *table, uint32_t count)
{
    g_installed = table != nullptr;
    g_table = table;
    g_count = table ? count : 0;
}

extern "C" int getDataInfo(const char *name, const DataInfo **out)
{
    *out = nullptr;
    if (!name)
        return 1;
    const DataInfo *table;
    uint32_t count;
    activeTable(&table, &count);
    for (uint32_t i = 0; i < count; ++i) {
        // Rows without a name are skipped, and the first match wins.
        if (table[i].name && strcmp(table[i].name, name) == 0) {
            *out = &table[i];
            return 0;
        }
    }
    return 1;
}

extern "C" int getCategoryInfo(const CategoryInfo *categories, uint32_t count, const char *name,
                               const CategoryInfo **out, const char *keyPath)
{
    *out = nullptr;
    if (!categories || !name)
        return 1;
    for (uint32_t i = 0; i < count; ++i) {
        const CategoryInfo &c = categories[i];
        if (!c.name || strcmp(c.name, name) != 0)
            continue;
        const char *pattern = c.pathPattern ? c.pathPattern : "";
        // An empty pattern accepts any path, even null, so an unpatterned category placed before a
        // patterned one of the same name would hide it. Otherwise the pattern may occur anywhere:
        // "video.format" matches "channels0.video.format".
        if (pattern[0] == '\0' || (keyPath && strstr(keyPath, pattern))) {
            *out = &c;
            return 0;
        }
    }
    return 1;
}
