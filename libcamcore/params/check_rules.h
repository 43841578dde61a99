// Building blocks of the checks: each check is a list of rules read top to
// bottom, the first failing rule's code being the check's result.
#ifndef PARAMS_CHECK_RULES_H
#define PARAMS_CHECK_RULES_H

#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "param_validators.h"

namespace params {

// A text field holds a value only when its NUL lies inside the field; an
// unterminated one would be read (and stored) past its end.
template <size_t N>
bool unterminated(const char (&field)[N])
{
    return memchr(field, 0, N) == nullptr;
}

inline bool outside(int value, int low, int high) { return validateRange(value, low, high, 0) != 0; }

// The 32-bit word at a byte offset of a record whose layout only the
// offsets describe.
inline int32_t word_at(const void *record, size_t offset)
{
    int32_t v;
    memcpy(&v, static_cast<const uint8_t *>(record) + offset, sizeof v);
    return v;
}

// A decimal setting read straight from the store (0 when absent).
int stored_int(const char *key);
// A text setting read straight from the store ("" when absent).
std::string stored_text(const char *key);

}  // namespace params

#define FAIL_IF(cond, code) \
    do {                    \
        if (cond)           \
            return (code);  \
    } while (0)

// A text rule: the field must be terminated and pass the validator call.
#define FAIL_TEXT(field, call, code) FAIL_IF(params::unterminated(field) || (call), code)

#endif
