// Short forms of the schema row macros, for the record tables only.
#ifndef CAMCORE_RECORDS_SCHEMA_ROWS_H
#define CAMCORE_RECORDS_SCHEMA_ROWS_H

#include "schema.h"

#define R_INT(S, m) SCHEMA_INT(S, m)
#define R_STR(S, m) SCHEMA_STRING(S, m)
#define R_NEST(S, m) SCHEMA_NESTED(S, m)
#define R_LIST(S, m) SCHEMA_LIST(S, m)
#define R_ELEMS(L, m) SCHEMA_LIST_FIELDS(L, m)
#define R_CAT(name, rows, S) SCHEMA_CATEGORY(name, rows, S)

#endif
