// Fixed-size text fields of wire records, which a sender may fill to the
// last byte without a terminating NUL.
#ifndef ALARMD_TEXT_FIELD_H
#define ALARMD_TEXT_FIELD_H

#include <stddef.h>
#include <string.h>

#include <string>

template <size_t N>
std::string field_text(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

template <size_t N>
bool field_is(const char (&field)[N], const char *text)
{
    size_t n = strnlen(field, N);
    return n == strlen(text) && memcmp(field, text, n) == 0;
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
