// Plain repository accessors by name, from the accessors' own list.
#include "repository_records.h"

#include <string.h>

#include "settings/accessors.h"

namespace {

// Expands the accessor list into a table of repository name, record size and two lambdas that cast
// the untyped pointer back to the record's type; repository_record searches it by exact name.
#define RECORD_ROW(T, repo, set, get)                                   \
    {repo, sizeof(T), [](void *r) { return set(static_cast<T *>(r)); }, \
     [](void *r) { return get(static_cast<T *>(r)); }},
const RepositoryRecord records[] = {RL_PLAIN_ACCESSORS(RECORD_ROW)};
#undef RECORD_ROW

}  // namespace

const RepositoryRecord *repository_record(const char *repository)
{
    for (const RepositoryRecord &r : records)
        if (strcmp(r.repository, repository) == 0)
            return &r;
    return NULL;
}
