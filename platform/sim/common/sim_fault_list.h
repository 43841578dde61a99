// Injected failures from an environment variable: a comma-separated list of
// items NAME[@N][=VALUE][:ERRNO].  NAME is a call, request or device name as
// the simulator knows it, N the 1-based call of that name that fails (every
// call when omitted), VALUE a number the simulator uses instead of a real one
// (C syntax: 16, 0x25), ERRNO a name (EINVAL, EAGAIN, EINTR, EIO, ENOENT,
// ENOMEM, EBUSY, ENODEV) or a number.  Parsing allocates nothing.
#ifndef SIM_COMMON_FAULT_LIST_H
#define SIM_COMMON_FAULT_LIST_H

#include <stddef.h>

struct SimFaultRule {
    char name[40];
    long nth;  // 0: every call
    bool hasValue;
    long value;
    int err;  // 0 when the item has no ":ERRNO"
};

// Fills up to `max` rules from `spec` (null or empty: none); returns how many.
// Items with an empty name, and ":ERRNO" parts that name no errno, are skipped.
int sim_fault_parse(const char *spec, SimFaultRule *rules, int max);

// An errno by name, or the number itself; 0 when neither.
int sim_errno_by_name(const char *text, size_t len);

#endif
