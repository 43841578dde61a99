// Load: fills a zeroed record from the keys.  Texts are cut to their field
// and always terminated; element counts are cut to the record's slots.
#include "key_text.h"
#include "nvram.h"
#include "record_engine.h"
#include "result_codes.h"

#include <stdio.h>
#include <string.h>

namespace {

// The keys of one structure's fields: its path and a dot, written once, with
// each field's name put after them in turn (the walk reads every field, and
// copying the path for each would cost more than the engine's own work).
class FieldKeys {
public:
    explicit FieldKeys(const char *keyPath) : path_(keyPath), len_(strlen(keyPath))
    {
        fits_ = len_ < SCHEMA_KEY_MAX;
        if (fits_) {
            memcpy(key_, keyPath, len_);
            key_[len_] = '.';
        }
    }
    // Reads keyPath.field; NULL when missing (reported on stdout, as
    // NVRepository_get does: only the key, values may be secrets).
    const char *read(const char *field)
    {
        size_t n = strlen(field);
        const char *v = nullptr;
        if (fits_ && len_ + 1 + n <= SCHEMA_KEY_MAX) {
            memcpy(key_ + len_ + 1, field, n + 1);
            v = nvram_safe_get(key_);
        }
        if (!v)
            printf(" Error: fullName <%s.%s> \n", path_, field);
        return v;
    }

private:
    const char *path_;
    size_t len_;
    bool fits_;
    repo::KeyBuf key_;
};

void loadPlain(const FieldDesc &f, uint32_t structSize, char *at, FieldKeys &keys)
{
    if (const char *v = keys.read(f.name))
        repo::storeFieldText(f, structSize, at, v);
}

struct ElementArray {
    const CategoryInfo *category = nullptr;  // null when the schema lacks it
    uint32_t slots = 0;
};

bool isArrayField(const FieldDesc &f, bool inList)
{
    return f.type == FIELD_ARRAY || (inList && f.type == FIELD_NESTED);
}

ElementArray elementArray(const DataInfo *info, const CategoryInfo *cat, const FieldDesc &f, const char *keyPath)
{
    ElementArray a;
    repo::KeyBuf path;
    repo::joinKey(path, keyPath, f.name);
    if (getCategoryInfo(info->categories, info->categoryCount, f.name, &a.category, path))
        return a;
    uint32_t stride = a.category->structSize;
    uint32_t room = cat->structSize > f.offset ? cat->structSize - f.offset : 0;
    uint32_t width = repo::fieldWidth(f, cat->structSize);
    a.slots = repo::slotsOf(width < room ? width : room, stride);
    return a;
}

// The first element array after field `from`: the array a count field counts.
const FieldDesc *arrayAfter(const CategoryInfo *cat, uint32_t from, bool inList)
{
    for (uint32_t i = from + 1; i < cat->fieldCount; ++i)
        if (isArrayField(cat->fields[i], inList))
            return &cat->fields[i];
    return nullptr;
}

// Walks one structure (inList: a list category, whose element field is
// declared NESTED but is an array).  RC_SCHEMA_ERROR when an element category
// is missing inside a list; otherwise RC_OK.
int loadFields(const DataInfo *info, const CategoryInfo *cat, char *base, const char *keyPath, bool inList)
{
    const bool regions = strstr(keyPath, "MDRList") != nullptr;
    FieldKeys keys(keyPath);
    int32_t count = 0;
    bool countReadSizeKey = false;
    for (uint32_t i = 0; i < cat->fieldCount; ++i) {
        const FieldDesc &f = cat->fields[i];
        char *at = base + f.offset;
        repo::KeyBuf sub;
        if (isArrayField(f, inList)) {
            int32_t n = count;
            if (n == 0 && !countReadSizeKey) {
                const char *v = keys.read("size");
                if (v && *v)
                    n = (inList && regions) ? 3 : repo::parseInt(v);
            }
            if (n <= 0)
                continue;
            ElementArray a = elementArray(info, cat, f, keyPath);
            if (!a.category) {
                if (inList)
                    return RC_SCHEMA_ERROR;
                continue;
            }
            uint32_t last = uint32_t(n) < a.slots ? uint32_t(n) : a.slots;
            for (uint32_t e = 0; e < last; ++e)
                if (repo::joinKey(sub, keyPath, f.name, int(e)))
                    loadNVObject(info, f.name, at + e * a.category->structSize, sub);
            continue;
        }
        switch (f.type) {
        case FIELD_NESTED:
            if (repo::joinKey(sub, keyPath, f.name))
                loadNVObject(info, f.name, at, sub);
            break;
        case FIELD_LIST:
            if (repo::joinKey(sub, keyPath, f.name))
                loadNVListObject(info, f.name, at, sub);
            break;
        case FIELD_INT:
        case FIELD_STRING:
        case FIELD_BYTE: loadPlain(f, cat->structSize, at, keys); break;
        case FIELD_COUNT: {
            count = 0;
            countReadSizeKey = strcmp(f.name, "size") == 0;
            const char *v = keys.read(f.name);
            if (v && *v)
                count = regions ? 3 : repo::parseInt(v);
            if (count < 0)
                count = 0;
            if (const FieldDesc *arr = arrayAfter(cat, i, inList)) {
                ElementArray a = elementArray(info, cat, *arr, keyPath);
                if (a.category && uint32_t(count) > a.slots)
                    count = int32_t(a.slots);
            }
            memcpy(at, &count, sizeof count);
            break;
        }
        default: break;
        }
    }
    return RC_OK;
}

}  // namespace

extern "C" int loadNVObject(const DataInfo *info, const char *category, void *object, const char *keyPath)
{
    const CategoryInfo *cat;
    if (getCategoryInfo(info->categories, info->categoryCount, category, &cat, keyPath))
        return RC_SCHEMA_ERROR;
    loadFields(info, cat, static_cast<char *>(object), keyPath, false);
    return RC_OK;
}

extern "C" int loadNVListObject(const DataInfo *info, const char *listName, void *list, const char *listPath)
{
    const CategoryInfo *cat;
    if (getCategoryInfo(info->categories, info->categoryCount, listName, &cat, listPath))
        return RC_SCHEMA_ERROR;
    return loadFields(info, cat, static_cast<char *>(list), listPath, true);
}

extern "C" int loadObjectData(const DataInfo *info, const char *repository, void *record)
{
    repo::KeyBuf path;
    if (snprintf(path, sizeof path, "%s", repository) > SCHEMA_KEY_MAX)
        return RC_FAILURE;
    return loadNVObject(info, repository, record, path);
}
