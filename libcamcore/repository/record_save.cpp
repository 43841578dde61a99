// Plain save: every int, text and byte field under its key; lists and
// counts are left to the list actions.
#include "key_text.h"
#include "record_engine.h"
#include "result_codes.h"

#include <stdio.h>
#include <string.h>

extern "C" int saveNVObject(const DataInfo *info, const char *category, void *object, const char *keyPath)
{
    const CategoryInfo *cat;
    if (getCategoryInfo(info->categories, info->categoryCount, category, &cat, keyPath))
        return RC_SCHEMA_ERROR;
    char *base = static_cast<char *>(object);
    int result = RC_OK;
    for (uint32_t i = 0; i < cat->fieldCount; ++i) {
        const FieldDesc &f = cat->fields[i];
        char *at = base + f.offset;
        switch (f.type) {
        case FIELD_NESTED: {
            repo::KeyBuf sub;
            if (repo::joinKey(sub, keyPath, f.name))
                result = saveNVObject(info, f.name, at, sub);
            break;
        }
        case FIELD_INT:
        case FIELD_STRING:
        case FIELD_BYTE: NVRepository_set(keyPath, f.name, repo::fieldText(f, cat->structSize, at).c_str(), 1); break;
        default:  // lists, counts, arrays and unknown codes
            break;
        }
    }
    return result;
}

extern "C" int saveObjectData(const DataInfo *info, const char *repository, void *record)
{
    repo::KeyBuf path;
    if (snprintf(path, sizeof path, "%s", repository) > SCHEMA_KEY_MAX)
        return RC_FAILURE;
    return saveNVObject(info, repository, record, path);
}
