/*
 * Turns schema fields into store keys and converts values between record bytes and stored text.
 * joinKey builds the key, storeFieldText parses text into a field through parseInt, and fieldText
 * renders it back through ITOA. Nothing here touches the store or keeps state between calls;
 * callers supply the buffers and the field's address.
 */
#include "key_text.h"
#include "record_engine.h"

#include <ctype.h>
#include <stdio.h>
#include <string.h>

namespace repo {

// Built by hand: the record walkers join a key for every field they touch,
// and a formatted print costs more than the store lookup that follows.
bool joinKey(KeyBuf out, const char *path, const char *name, int index)
{
    size_t pathLen = strlen(path), nameLen = strlen(name);
    char digits[12];
    size_t digitLen = 0;
    // A negative index adds no digits. Path "UserSetSetting.userList", name "users" and index 3
    // give "UserSetSetting.userList.users3", 23 + 1 + 5 + 1 = 30 characters.
    if (index >= 0) {
        unsigned v = unsigned(index);
        char rev[12];
        do {
            rev[digitLen++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        for (size_t i = 0; i < digitLen; ++i)
            digits[i] = rev[digitLen - 1 - i];
    }
    size_t total = pathLen + 1 + nameLen + digitLen;
    // Checked before any copy, since out holds only SCHEMA_KEY_MAX characters plus the NUL.
    if (total > SCHEMA_KEY_MAX) {
        out[0] = '\0';
        return false;
    }
    char *p = out;
    memcpy(p, path, pathLen);
    p += pathLen;
    *p++ = '.';
    memcpy(p, name, nameLen);
    p += nameLen;
    memcpy(p, digits, digitLen);
    p[digitLen] = '\0';
    return true;
}

int32_t parseInt(const char *text)
{
    const char *p = text;
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    int64_t v = 0;
    for (; isdigit(static_cast<unsigned char>(*p)); ++p) {
        v = v * 10 + (*p - '0');
        // Clamping at 2147483648 on each digit keeps v * 10 within int64 however long the number
        // is. The extra one lets "-2147483648" parse exactly.
        if (v > int64_t(INT32_MAX) + 1)
            v = int64_t(INT32_MAX) + 1;  // keep saturating
    }
    if (negative)
        return v > INT32_MAX ? INT32_MIN : int32_t(-v);
    return v > INT32_MAX ? INT32_MAX : int32_t(v);
}

int listDepth(const char *path)
{
    int depth = 0;
    // Counts the text in any component, case-sensitively, without consulting the schema:
    // "UserSetSetting.userList" gives 1.
    for (const char *p = path; (p = strstr(p, "List")) != nullptr; p += 4)
        ++depth;
    return depth;
}

uint32_t fieldWidth(const FieldDesc &f, uint32_t structSize)
{
    if (f.width)
        return f.width;
    return structSize > f.offset ? structSize - f.offset : 0;
}

}  // namespace repo

extern "C" char *CS_ITOA(int value, char *buf, int /*radix*/)
{
    // The longest result, "-2147483648", takes 11 characters plus the NUL.
    snprintf(buf, 12, "%d", value);
    return buf;
}

extern "C" char *ITOA(int value, char *buf) { return CS_ITOA(value, buf, 10); }

namespace repo {

void storeFieldText(const FieldDesc &f, uint32_t structSize, char *at, const char *text)
{
    switch (f.type) {
    case FIELD_INT:
        // Empty text leaves the field's current value in place.
        if (*text) {
            int32_t n = parseInt(text);
            memcpy(at, &n, sizeof n);
        }
        break;
    case FIELD_BYTE:
        if (*text)
            *reinterpret_cast<unsigned char *>(at) = static_cast<unsigned char>(parseInt(text));
        break;
    case FIELD_STRING: {
        uint32_t width = fieldWidth(f, structSize);
        if (!width)
            break;
        // One byte is kept for the NUL: a width of 30 takes at most 29 characters.
        size_t n = strnlen(text, width - 1);
        memcpy(at, text, n);
        at[n] = '\0';
        break;
    }
    }
}

std::string fieldText(const FieldDesc &f, uint32_t structSize, const char *at)
{
    char num[16];
    switch (f.type) {
    case FIELD_INT: {
        int32_t v;
        memcpy(&v, at, sizeof v);
        return ITOA(v, num);
    }
    case FIELD_BYTE: return ITOA(*reinterpret_cast<const unsigned char *>(at), num);
    case FIELD_STRING:
        // A text that fills its field without a NUL ends at the field's end
        // rather than running into the next field.
        return std::string(at, strnlen(at, fieldWidth(f, structSize)));
    }
    return std::string();
}

bool fieldIsEmpty(const FieldDesc &f, const char *at)
{
    switch (f.type) {
    case FIELD_INT: {
        int32_t v;
        memcpy(&v, at, sizeof v);
        return v == 0;
    }
    case FIELD_BYTE:
    case FIELD_STRING: return *at == 0;
    }
    // Nested structures, lists and counts are reported empty without being looked at.
    return true;
}

}  // namespace repo
