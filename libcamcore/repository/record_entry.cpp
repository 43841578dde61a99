// Entry points of the record engine.
#include "list_action.h"
#include "record_engine.h"
#include "result_codes.h"

#include <string.h>

namespace {

// The record's own category is named like the repository and sized like
// the record; a buffer smaller than that would be read or written past.
bool fitsRecord(const DataInfo *info, const char *repository, int size)
{
    const CategoryInfo *root;
    // Without such a category there is no size to compare with, so the check passes.
    if (getCategoryInfo(info->categories, info->categoryCount, repository, &root, repository))
        return true;
    // The sign is tested first, because -1 cast to uint32_t would pass as a huge size.
    return size >= 0 && uint32_t(size) >= root->structSize;
}

void zero(void *record, int size)
{
    if (record && size > 0)
        memset(record, 0, size_t(size));
}

}  // namespace

extern "C" int rl_utilitybyAction(const char *repository, void *record, int size, int mode, int /*unused*/)
{
    const DataInfo *info;
    if (getDataInfo(repository, &info)) {
        // A failed load of an unknown repository still hands back a zeroed record instead of the
        // caller's old bytes.
        if (mode == RL_MODE_LOAD)
            zero(record, size);
        return RC_FAILURE;
    }
    // Any other mode succeeds without touching the record, provided the repository is known.
    if (mode != RL_MODE_SAVE && mode != RL_MODE_LOAD)
        return RC_OK;
    // The loader leaves fields with missing keys as they are, so zeroing first makes them read as
    // 0 or empty.
    if (mode == RL_MODE_LOAD)
        zero(record, size);
    if (!record || !fitsRecord(info, repository, size))
        return RC_FAILURE;
    return mode == RL_MODE_SAVE ? saveObjectData(info, repository, record) : loadObjectData(info, repository, record);
}

extern "C" int rl_utilitybyExtraAction(const char *repository, void *record, int /*size*/, MapinfoTable *table,
                                       int /*unused*/)
{
    const DataInfo *info;
    if (getDataInfo(repository, &info) || !record || !table)
        return RC_FAILURE;
    return processNVObjectData(info, repository, record, table);
}

extern "C" int rl_setXXX(const char *repository, void *record, int size)
{
    return rl_utilitybyAction(repository, record, size, RL_MODE_SAVE, 1);
}

extern "C" int rl_getXXX(const char *repository, void *record, int size)
{
    const DataInfo *info;
    // Returns before the record is touched, whereas rl_utilitybyAction in load mode would zero it
    // for an unknown repository.
    if (getDataInfo(repository, &info))
        return RC_FAILURE;
    return rl_utilitybyAction(repository, record, size, RL_MODE_LOAD, 0);
}
