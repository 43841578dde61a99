/*
 * Converts stored bytes to bounded text, clamped integers or binary data, and reads and extends
 * ';'-separated name lists. The functions share no state and work only on their arguments.
 */
#include "context_values.h"

#include "hex_digit.h"

#include <cstdlib>
#include <cstring>

namespace oska {

bool ValueText(const char *data, size_t size, size_t limit, std::string *text)
{
    // strnlen stops at size, so the data needs no terminator.
    size_t n = strnlen(data, size);
    if (n > limit)
        return false;
    text->assign(data, n);
    return true;
}

int32_t ValueInt(const char *text)
{
    // The bounds of the platform's 32-bit strtol, whatever the width of long here.
    long long v = std::strtoll(text, nullptr, 10);
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Clamping comes before the cut to 16 bits: "70000" gives 4464, while "3000000000" first becomes
// INT32_MAX and then gives -1.
int16_t ValueShort(const char *text)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(ValueInt(text)) & 0xFFFFu));
}

bool HexBytes(const std::string &hex, std::vector<uint8_t> *bytes)
{
    if (hex.size() % 2)
        return false;
    // Resized before the digits are checked, so a bad digit returns false with the output partly
    // filled.
    bytes->assign(hex.size() / 2, 0);
    for (size_t i = 0; i < bytes->size(); ++i) {
        int hi = HexDigit(hex[2 * i]), lo = HexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
            return false;
        (*bytes)[i] = static_cast<uint8_t>(hi << 4 | lo);
    }
    return true;
}

void CopyBounded(char *field, size_t capacity, const char *text)
{
    if (!capacity)
        return;
    size_t n = text ? strnlen(text, capacity - 1) : 0;
    std::memcpy(field, text ? text : "", n);
    // n is at most capacity - 1, so at least one zero is written.
    std::memset(field + n, 0, capacity - n);
}

void FirstListEntry(const char *list, char *buffer, size_t size)
{
    if (!buffer || !size)
        return;
    std::memset(buffer, 0, size);
    size_t n = std::strcspn(list, ";");
    if (n > size - 1)
        n = size - 1;
    std::memcpy(buffer, list, n);
}

std::string PushListEntry(const char *name, const char *list, size_t capacity)
{
    // A name that cannot fit even alone is not taken: the list stays.
    if (capacity && std::strlen(name) > capacity - 1)
        return list;
    std::string joined = std::string(name) + (list[0] ? ";" : "") + list;
    if (capacity && joined.size() > capacity - 1) {
        // With capacity 10, "cam" before "door;yard" joins to 13 characters; the last separator up
        // to index 9 is at 8, leaving "cam;door". Capacity 0 means no limit.
        size_t cut = joined.rfind(';', capacity - 1);
        joined.resize(cut == std::string::npos ? 0 : cut);
    }
    return joined;
}

}  // namespace oska
