// Writing a record for one list action, and reloading the addressed list
// after a delete.
#include "list_internal.h"
#include "nvram.h"
#include "record_engine.h"
#include "result_codes.h"

namespace repo {
namespace {

// A key that does not fit and a negative stored number both read as 0.
int storedSize(const char *listKey)
{
    KeyBuf key;
    if (!joinKey(key, listKey, "size"))
        return 0;
    int32_t n = parseInt(nvram_get(key));
    return n < 0 ? 0 : n;
}

void setSize(const char *listKey, int n)
{
    char num[16];
    NVRepository_set(listKey, "size", ITOA(n, num), 1);
}

// path is that of the structure holding the field, without the field's own name. Only plain fields
// are filtered this way; nested structures and lists are walked regardless, since a match may lie
// deeper.
bool selected(const Action &a, const char *path)
{
    switch (a.action) {
    case LIST_SAVE_ALL:
    case LIST_RESET: return true;
    case LIST_ADD:
    case LIST_UPDATE:
    case LIST_MOVE: return underPath(path, a.table->listPath);
    default:  // delete, pre-clear: only what lies inside a list
        return underPath(path, a.table->listPath) && listDepth(path) >= 1;
    }
}

bool clears(int action) { return action == LIST_RESET || action == LIST_DELETE || action == LIST_PRECLEAR; }

int writeStruct(Action &a, const CategoryInfo *cat, char *base, const char *path);

// Updates the stored size first, then writes elements through writeStruct, which calls back here
// for inner lists. The action and the list's depth decide which elements are visited.
int writeList(Action &a, const FieldDesc &f, char *at, const char *listKey)
{
    ListShape s;
    if (!listShape(a.info, f.name, listKey, &s))
        return RC_SCHEMA_ERROR;
    const int depth = listDepth(listKey);
    int slots = a.depthSlots(depth);
    if (slots < 0)
        slots = 0;
    // The table's limit may exceed what the record holds, so the smaller of the two bounds the
    // loops below.
    if (uint32_t(slots) > s.slots)
        slots = int(s.slots);
    const bool under = underPath(listKey, a.table->listPath);
    // Lists below the addressed level belong to one element of it, so they are rewritten or
    // cleared whole instead of by slotA and elemB.
    const bool deeper = depth > a.listDepthOfPath;
    const int act = a.action;

    if (act != LIST_SAVE_ALL && a.table->subAction != LIST_CLEAR_TAIL) {
        if (act == LIST_RESET) {
            setSize(listKey, 0);
        } else if (deeper && act == LIST_MOVE) {
            // Copied with memcpy because the offset comes from the schema and need not be aligned
            // for an int32_t. A list without a count field gets size 0.
            int32_t n = 0;
            if (s.count)
                memcpy(&n, at + s.count->offset, sizeof n);
            setSize(listKey, n);
        } else if (deeper && act == LIST_DELETE) {
            if (under)
                setSize(listKey, 0);
        } else if (act == LIST_ADD && under && slots > a.slotA) {
            // The engine refused an add that would not fit; the sum never wraps.
            int64_t n = int64_t(storedSize(listKey)) + a.table->incomingCount;
            // With 3 stored, 2 incoming and 4 slots the sum of 5 is cut to 4.
            setSize(listKey, n > s.slots ? int(s.slots) : int(n));
        }
    }

    char *elems = at + s.elements->offset;
    const uint32_t stride = s.element->structSize;
    // slot names the stored key and elem the buffer element, and the two may differ. An elem
    // outside the buffer or a key that does not fit writes nothing and is no schema error.
    auto writeElement = [&](int slot, int elem) -> int {
        KeyBuf key;
        if (elem < 0 || uint32_t(elem) >= s.slots || !joinKey(key, listKey, s.elements->name, slot))
            return RC_NOTHING_WRITTEN;
        return writeStruct(a, s.element, elems + uint32_t(elem) * stride, key);
    };

    if (act == LIST_SAVE_ALL) {
        // Under this action writeStruct reports RC_OK even for an all-zero element, so the size
        // counts those too and leaves out only slots whose key did not fit. A schema error returns
        // before the size is stored.
        int written = 0;
        for (int i = 0; i < slots; ++i) {
            int r = writeElement(i, i);
            if (r == RC_SCHEMA_ERROR)
                return RC_SCHEMA_ERROR;
            if (r != RC_NOTHING_WRITTEN)
                ++written;
        }
        setSize(listKey, written);
        return slots >= 1 ? RC_OK : RC_NOTHING_WRITTEN;
    }
    if (act == LIST_RESET || deeper) {
        for (int i = 0; i < slots; ++i)
            if (writeElement(i, i) == RC_SCHEMA_ERROR)
                return RC_SCHEMA_ERROR;
        return RC_NOTHING_WRITTEN;
    }
    if (act == LIST_ADD) {
        // Buffer element 0 goes to slotA: with slotA 3 and 5 slots, elements 0 and 1 land in slots
        // 3 and 4. The loop runs to the last slot, not just over the incoming count.
        for (int slot = a.slotA; slot < slots; ++slot)
            if (writeElement(slot, slot - a.slotA) == RC_SCHEMA_ERROR)
                return RC_SCHEMA_ERROR;
        return RC_NOTHING_WRITTEN;
    }
    // Update, pre-clear, delete and move address one element.
    if (act == LIST_DELETE && a.table->subAction == 0 && under) {
        // The size drops by one only when subAction is 0, and never below 0.
        int n = storedSize(listKey);
        setSize(listKey, n > 0 ? n - 1 : 0);
    }
    // For delete and pre-clear the element's contents do not matter, since writeStruct stores
    // blanks; elemB must still be in range or the slot is not cleared.
    if (writeElement(a.slotA, a.elemB) == RC_SCHEMA_ERROR)
        return RC_SCHEMA_ERROR;
    return RC_NOTHING_WRITTEN;
}

// Walks one structure in schema order and writes each plain field as its own key. Fields already
// stored stay stored when a later one ends in a schema error. A field whose path does not fit is
// skipped.
int writeStruct(Action &a, const CategoryInfo *cat, char *base, const char *path)
{
    bool allEmpty = true;
    for (uint32_t i = 0; i < cat->fieldCount; ++i) {
        const FieldDesc &f = cat->fields[i];
        char *at = base + f.offset;
        KeyBuf sub;
        int r = RC_NOTHING_WRITTEN;
        if (f.type == FIELD_NESTED) {
            const CategoryInfo *nested;
            if (!joinKey(sub, path, f.name))
                continue;
            if (getCategoryInfo(a.info->categories, a.info->categoryCount, f.name, &nested, sub))
                return RC_SCHEMA_ERROR;
            r = writeStruct(a, nested, at, sub);
        } else if (f.type == FIELD_LIST) {
            if (!joinKey(sub, path, f.name))
                continue;
            r = writeList(a, f, at, sub);
        } else if (isPlainField(f.type)) {
            if (!selected(a, path))
                continue;
            if (clears(a.action))
                NVRepository_set(path, f.name, f.type == FIELD_STRING ? "" : "0", 1);
            else
                NVRepository_set(path, f.name, fieldText(f, cat->structSize, at).c_str(), 1);
            // An update stores an empty field as well; the result only tells the caller that the
            // field held nothing.
            r = (a.action == LIST_UPDATE && fieldIsEmpty(f, at)) ? RC_NOTHING_WRITTEN : RC_OK;
        } else {
            continue;
        }
        if (r == RC_SCHEMA_ERROR)
            return RC_SCHEMA_ERROR;
        if (r != RC_NOTHING_WRITTEN)
            allEmpty = false;
    }
    return (a.action == LIST_UPDATE && allEmpty) ? RC_NOTHING_WRITTEN : RC_OK;
}

void reloadStruct(Action &a, const CategoryInfo *cat, char *base, const char *path, int addressedCount)
{
    const char *listPath = a.table->listPath;
    for (uint32_t i = 0; i < cat->fieldCount; ++i) {
        const FieldDesc &f = cat->fields[i];
        char *at = base + f.offset;
        KeyBuf sub;
        if (!joinKey(sub, path, f.name))
            continue;
        if (f.type == FIELD_NESTED) {
            const CategoryInfo *nested;
            if (!getCategoryInfo(a.info->categories, a.info->categoryCount, f.name, &nested, sub))
                reloadStruct(a, nested, at, sub, addressedCount);
        } else if (f.type == FIELD_LIST) {
            ListShape s;
            if (!listShape(a.info, f.name, sub, &s))
                continue;
            int32_t n;
            // The addressed list takes the caller's count instead of its stored size. Other lists
            // read their own size key.
            if (listPath && strcmp(sub, listPath) == 0) {
                n = addressedCount;
            } else {
                KeyBuf sizeKey;
                const char *v = joinKey(sizeKey, sub, "size") ? nvram_safe_get(sizeKey) : nullptr;
                n = v ? parseInt(v) : int32_t(s.slots);  // a missing count walks the whole list, no more
            }
            if (n < 0)
                n = 0;
            if (uint32_t(n) > s.slots)
                n = int32_t(s.slots);
            // Stores the capped count, so the record never claims more elements than it has slots.
            if (s.count && underPath(sub, listPath))
                memcpy(at + s.count->offset, &n, sizeof n);
            char *elems = at + s.elements->offset;
            for (int32_t e = 0; e < n; ++e) {
                KeyBuf key;
                if (!joinKey(key, sub, s.elements->name, e))
                    continue;
                char *elem = elems + uint32_t(e) * s.element->structSize;
                // Cleared before loading because a key missing from the store leaves its field
                // untouched, and the old element's value would otherwise show through.
                if (underPath(key, listPath))
                    memset(elem, 0, s.element->structSize);
                reloadStruct(a, s.element, elem, key, addressedCount);
            }
        } else if (isPlainField(f.type) && underPath(path, listPath)) {
            if (const char *v = nvram_safe_get(sub))
                storeFieldText(f, cat->structSize, at, v);
        }
    }
}

}  // namespace

int writeRecord(Action &a, const CategoryInfo *root, char *record, const char *repository)
{
    return writeStruct(a, root, record, repository);
}

void reloadRecord(Action &a, const CategoryInfo *root, char *record, const char *repository, int addressedCount)
{
    reloadStruct(a, root, record, repository, addressedCount);
}

}  // namespace repo
