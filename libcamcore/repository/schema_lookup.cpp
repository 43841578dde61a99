// Repository and category lookup over the active schema table.
#include "schema.h"

#include <string.h>

// The records part defines the real table.  The references are weak so the
// engine links (and its tests run on a fixture table) without it.
#pragma weak repositoryTable
#pragma weak repositoryTableSize

namespace {
const DataInfo *g_table = nullptr;
uint32_t g_count = 0;
bool g_installed = false;

void activeTable(const DataInfo **table, uint32_t *count) {
    if (g_installed) {
        *table = g_table;
        *count = g_count;
    } else if (&repositoryTable != nullptr && &repositoryTableSize != nullptr) {
        *table = repositoryTable;
        *count = repositoryTableSize;
    } else {
        *table = nullptr;
        *count = 0;
    }
}
} // namespace

extern "C" void schema_use_table(const DataInfo *table, uint32_t count) {
    g_installed = table != nullptr;
    g_table = table;
    g_count = table ? count : 0;
}

extern "C" int getDataInfo(const char *name, const DataInfo **out) {
    *out = nullptr;
    if (!name) return 1;
    const DataInfo *table;
    uint32_t count;
    activeTable(&table, &count);
    for (uint32_t i = 0; i < count; ++i) {
        if (table[i].name && strcmp(table[i].name, name) == 0) {
            *out = &table[i];
            return 0;
        }
    }
    return 1;
}

extern "C" int getCategoryInfo(const CategoryInfo *categories, uint32_t count, const char *name,
                               const CategoryInfo **out, const char *keyPath) {
    *out = nullptr;
    if (!categories || !name) return 1;
    for (uint32_t i = 0; i < count; ++i) {
        const CategoryInfo &c = categories[i];
        if (!c.name || strcmp(c.name, name) != 0) continue;
        const char *pattern = c.pathPattern ? c.pathPattern : "";
        if (pattern[0] == '\0' || (keyPath && strstr(keyPath, pattern))) {
            *out = &c;
            return 0;
        }
    }
    return 1;
}
