// System-layer functions from the declarative table: each row becomes an
// exported function that runs one exchange through sysl_call.
#include "sysl_call.h"

#include <stdio.h>

#include "sysl.h"

namespace {

int exchange(const SyslRow &row, void *record, int *result)
{
    unsigned capacity = row.size;
    switch (row.kind) {
    case SYSL_SET_ECHO:
    case SYSL_QUERY: return row.send(record, row.size, record, &capacity, row.id, result);
    case SYSL_SET: return row.send(record, row.size, NULL, NULL, row.id, result);
    case SYSL_GET: return row.send(NULL, 0, record, &capacity, row.id, result);
    default: return row.send(NULL, 0, NULL, NULL, row.id, result);
    }
}

// After a configuration change: reboot to apply it, or tell process
// control that the change failed.
int follow_up(const char *name, int result)
{
    if (result == RC_OK) {
        // The specified result stays 0, but a lost reboot is not silent.
        if (rc_msgq_post(NULL, 0, 1))
            fprintf(stderr, "%s: reboot request failed\n", name);
        return RC_OK;
    }
    int ignored;
    if (rc_msgq_send(NULL, 0, NULL, NULL, 3, &ignored))
        return RC_MSGQ_ERROR;
    return result;
}

}  // namespace

int sysl_call(const SyslRow &row, void *record)
{
    if (row.kind == SYSL_POST || row.kind == SYSL_RAW_POST) {
        int failed = row.post(row.size ? record : NULL, row.size, row.id);
        if (row.kind == SYSL_RAW_POST)
            return failed;
        return failed ? RC_MSGQ_ERROR : RC_OK;
    }
    int result = 0;
    if (exchange(row, record, &result))
        return RC_MSGQ_ERROR;
    if (row.then == SYSL_THEN_REBOOT)
        return follow_up(row.name, result);
    return result;
}

#define SYSL_DEFINE(fn, form, family, kind, id, size, then)                                        \
    extern "C" int fn SYSL_PARAMS_##form                                                           \
    {                                                                                              \
        static const SyslRow row = {#fn,  family##_msgq_send, family##_msgq_post, SYSL_##kind, id, \
                                    size, SYSL_THEN_##then};                                       \
        return sysl_call(row, SYSL_RECORD_##form);                                                 \
    }
SYSL_ROWS(SYSL_DEFINE)
#undef SYSL_DEFINE
