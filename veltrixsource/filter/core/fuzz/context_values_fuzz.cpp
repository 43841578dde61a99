// The settings groups' value rules as a group load applies them to what the
// registry answers: the value's bytes to text within a field's limit, the text
// as a 32- or 16-bit number, a protected value's hex form, the ';' name lists
// and the bounded copy into a field. The registry calls themselves are the
// system's and run on the win64 lane only.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "context_values.h"

#include <cstdio>

// The failed rule's line goes with the finding.
#define check(ok)                                                                            \
    do {                                                                                     \
        if (!(ok)) {                                                                         \
            std::fprintf(stderr, "context_values_fuzz: rule at line %d broken\n", __LINE__); \
            abort();                                                                         \
        }                                                                                    \
    } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the field's limit (255 for a text field, 8192 for a
    // protected one, or small); the second a list buffer's size.
    size_t limit = data[0] & 0x80 ? 8192 : data[0] & 0x40 ? 255 : data[0] & 0x3F;
    size_t listSize = data[1];
    const char *value = reinterpret_cast<const char *>(data + 2);
    size_t valueSize = size - 2;

    std::string text = "unchanged";
    if (!oska::ValueText(value, valueSize, limit, &text)) {
        check(text == "unchanged");
        check(strnlen(value, valueSize) > limit);
        return 0;
    }
    check(text.size() <= limit && text.size() <= valueSize);
    check(std::memchr(text.data(), '\0', text.size()) == nullptr);
    check(text.size() == valueSize || value[text.size()] == '\0');

    int32_t n = oska::ValueInt(text.c_str());
    int16_t s = oska::ValueShort(text.c_str());
    check(static_cast<uint16_t>(s) == (static_cast<uint32_t>(n) & 0xFFFFu));
    if (n != 0)
        check(text.find_first_of("0123456789") != std::string::npos);

    std::vector<uint8_t> bytes;
    if (oska::HexBytes(text, &bytes)) {
        check(bytes.size() * 2 == text.size());
        static const char digits[] = "0123456789abcdef";
        for (size_t i = 0; i < bytes.size(); ++i) {
            check(digits[bytes[i] >> 4] == (text[2 * i] | 0x20));
            check(digits[bytes[i] & 15] == (text[2 * i + 1] | 0x20));
        }
    }

    std::vector<char> first(listSize + 1, 'x');
    oska::FirstListEntry(text.c_str(), first.data(), listSize);
    if (listSize) {
        size_t got = strnlen(first.data(), listSize);
        check(got < listSize);
        check(text.compare(0, got, first.data(), got) == 0);
        check(std::memchr(first.data(), ';', got) == nullptr);
        for (size_t i = got; i < listSize; ++i)
            check(first[i] == '\0');
    }
    check(first[listSize] == 'x');

    // The value as a list with a name pushed in front, as the File group does.
    std::string name = text.substr(0, text.find(';'));
    if (!name.empty()) {
        std::string list = text.substr(name.size() < text.size() ? name.size() + 1 : text.size());
        std::string pushed = oska::PushListEntry(name.c_str(), list.c_str(), 256);
        std::string whole = name + (list.empty() ? "" : ";") + list;
        if (name.size() > 255) {
            check(pushed == list);
        } else {
            check(pushed.size() <= 255);
            check(pushed.compare(0, name.size(), name) == 0);
            check(whole.compare(0, pushed.size(), pushed) == 0);
            check(pushed.size() == whole.size() || whole[pushed.size()] == ';');
        }
    }

    std::vector<char> field(listSize + 1, 'x');
    oska::CopyBounded(field.data(), listSize, text.c_str());
    if (listSize) {
        check(std::memchr(field.data(), '\0', listSize) != nullptr);
        check(std::strncmp(field.data(), text.c_str(), listSize - 1) == 0);
    }
    check(field[listSize] == 'x');
    return 0;
}
