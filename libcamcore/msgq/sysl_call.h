// The one exchange behind every system-layer function.
#ifndef SYSL_CALL_H
#define SYSL_CALL_H

#include "msgq.h"

enum SyslKind { SYSL_SET_ECHO, SYSL_SET, SYSL_GET, SYSL_QUERY, SYSL_COMMAND, SYSL_POST, SYSL_RAW_POST };
enum SyslThen { SYSL_THEN_NONE, SYSL_THEN_REBOOT };

typedef int (*SyslSend)(const void *, unsigned, void *, unsigned *, int, int *);
typedef int (*SyslPost)(const void *, unsigned, int);

struct SyslRow {
    const char *name;
    SyslSend send;
    SyslPost post;
    SyslKind kind;
    int id;
    unsigned size;
    SyslThen then;
};

// Runs the row's exchange on the record (NULL for the forms without one).
int sysl_call(const SyslRow &row, void *record);

#endif
