/*
 * Turns a schema list category into the facts the list walkers need: where its count and elements
 * lie and how many elements fit. The key and write walks call listShape before they touch a list,
 * and its slots value bounds their access to the record. The Action helpers answer from the
 * action's table which fields identify an entry and how many slots a list depth may use.
 */
#include "list_internal.h"

#include <stdlib.h>

namespace repo {

bool listShape(const DataInfo *info, const char *name, const char *listKey, ListShape *out)
{
    *out = ListShape();
    if (getCategoryInfo(info->categories, info->categoryCount, name, &out->list, listKey))
        return false;
    for (uint32_t i = 0; i < out->list->fieldCount; ++i) {
        const FieldDesc &f = out->list->fields[i];
        if (f.type == FIELD_COUNT && !out->count)
            out->count = &f;
        if ((f.type == FIELD_NESTED || f.type == FIELD_ARRAY) && !out->elements)
            out->elements = &f;
    }
    if (!out->elements)
        return false;
    KeyBuf path;
    joinKey(path, listKey, out->elements->name);
    if (getCategoryInfo(info->categories, info->categoryCount, out->elements->name, &out->element, path))
        return false;
    // An array that starts at or past the end of the list structure gets no room and so no slots.
    // Otherwise the smaller of declared width and remaining room counts.
    uint32_t room = out->list->structSize > out->elements->offset ? out->list->structSize - out->elements->offset : 0;
    uint32_t width = fieldWidth(*out->elements, out->list->structSize);
    out->slots = slotsOf(width < room ? width : room, out->element->structSize);
    return true;
}

bool Action::isMapId(const char *name) const
{
    for (int i = 0; i < table->mapIdCount; ++i)
        if (strncmp(table->mapIds[i], name, MAPID_NAME_BYTES) == 0)
            return true;
    return false;
}

// Stores the default back into the table through the reference, so the caller's depthCapacity
// changes. Depths outside 1 to LIST_DEPTH_LEVELS use the capacity and store nothing.
int Action::depthSlots(int depth)
{
    if (depth < 1 || depth > LIST_DEPTH_LEVELS)
        return table->capacity;
    int32_t &slots = table->depthCapacity[depth - 1];
    if (slots < 1)
        slots = table->capacity;
    return slots;
}

}  // namespace repo
