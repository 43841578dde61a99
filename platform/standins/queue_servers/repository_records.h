// The repository records a stand-in daemon can store and load, by
// repository name, through the accessors the real daemons use.
#ifndef REPOSITORY_RECORDS_H
#define REPOSITORY_RECORDS_H

#include <stddef.h>

struct RepositoryRecord {
    const char *repository;
    size_t size;
    int (*store)(void *record);
    int (*load)(void *record);
};

// NULL when the repository has no plain accessors.
const RepositoryRecord *repository_record(const char *repository);

#endif
