// Shared state of one list action between key building, writing and reload.
#pragma once

#include "key_text.h"
#include "list_action.h"

#include <string.h>

#include <string>
#include <vector>

namespace repo {

// The list structure behind a FIELD_LIST field: its count field, its
// element array and how many elements the record holds.
struct ListShape {
    const CategoryInfo *list = nullptr;
    const FieldDesc *count = nullptr;
    const FieldDesc *elements = nullptr;
    const CategoryInfo *element = nullptr;
    uint32_t slots = 0;
};

// Resolves the list category `name` at key `listKey`; false when the
// schema lacks the list or its element category.
bool listShape(const DataInfo *info, const char *name, const char *listKey, ListShape *out);

inline bool underPath(const char *path, const char *listPath)
{
    return !listPath || !*listPath || strstr(path, listPath) != nullptr;
}

// One identifying key: values rendered alike on both sides and kept apart
// by their lengths.
struct EntryKey {
    std::string text;
    bool keyed = false;    // at least one non-empty value
    bool present = false;  // the incoming element was not an unused (all-zero) slot
    int values = 0;

    void add(const std::string &v)
    {
        text += std::to_string(v.size());
        text += ':';
        text += v;
        keyed = keyed || !v.empty();
        ++values;
    }
};

struct Action {
    const DataInfo *info;
    MapinfoTable *table;
    int entries;  // N: entries 0..N-1 are considered
    int action;
    int slotA = 0;  // stored slot of the addressed list
    int elemB = 0;  // buffer element written into it
    int listDepthOfPath = 0;

    bool isMapId(const char *name) const;
    int depthSlots(int depth);  // depthCapacity, a value below 1 meaning capacity
};

// Key building: incoming from the record, stored from the keys.
void incomingKeys(Action &a, const CategoryInfo *root, const char *record, const char *repository,
                  std::vector<EntryKey> &keys);
void storedKeys(Action &a, const CategoryInfo *root, const char *repository, std::vector<EntryKey> &keys);

// Writes the record with a.action (and the table's subAction); 6 on a schema
// fault, 13 when an update found every field empty.
int writeRecord(Action &a, const CategoryInfo *root, char *record, const char *repository);

// Reloads the list under listPath into the record after a delete; the
// addressed list counted as `addressedCount`.
void reloadRecord(Action &a, const CategoryInfo *root, char *record, const char *repository, int addressedCount);

}  // namespace repo
