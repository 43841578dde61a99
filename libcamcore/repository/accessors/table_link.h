// The schema lookup refers to the repository table only weakly (so the
// engine can run on a schema of its own); an archive member that holds a
// weak reference does not pull the table in.  Every accessor source carries
// this strong reference, so linking any accessor links the real table.
#pragma once

#include "schema.h"

[[gnu::used]] static const DataInfo *const kRepositoryTableLink = repositoryTable;
