// Fixed-size text fields of records and wire messages, which a sender may fill
// to the last byte without a terminating NUL: every read stays within the
// field.  For camera code and the stand-ins alike.
#ifndef RECORD_FIELD_H
#define RECORD_FIELD_H

#include <stddef.h>
#include <string.h>

#include <string>

// The field's text: up to its first NUL, or all of it when it has none.
template <size_t N>
std::string field_text(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// True when two fields (or a field and a string literal) hold the same text,
// each read within its own size.
template <size_t N, size_t M>
bool field_equals(const char (&a)[N], const char (&b)[M])
{
    size_t n = strnlen(a, N);
    return n == strnlen(b, M) && memcmp(a, b, n) == 0;
}

// Copies a field into a same-sized one, always NUL-terminated.
template <size_t N>
void field_copy(char (&to)[N], const char (&from)[N])
{
    size_t n = strnlen(from, N - 1);
    memcpy(to, from, n);
    memset(to + n, 0, N - n);
}

#endif
