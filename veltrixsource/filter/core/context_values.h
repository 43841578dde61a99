// The settings groups' value rules apart from the registry calls: what a stored
// value's bytes read as, the hexadecimal form of a protected value and the ';'
// lists of names. Portable, so the host lanes test and fuzz them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace oska {

// The text of a value the registry answered with `size` bytes: up to its first
// NUL. false when that text is longer than `limit` characters.
bool ValueText(const char *data, size_t size, size_t limit, std::string *text);
// A number value's text: leading blanks, a sign and decimal digits, up to the
// first other character (none gives 0). Out-of-range values stop at the 32-bit
// bounds; a 16-bit field keeps the low 16 bits of that.
int32_t ValueInt(const char *text);
int16_t ValueShort(const char *text);
// Two hexadecimal digits of either case per byte; false for an odd length or any
// other character.
bool HexBytes(const std::string &hex, std::vector<uint8_t> *bytes);

// Copies text into a field of `capacity` bytes, cut to fit and terminated.
void CopyBounded(char *field, size_t capacity, const char *text);
// The first name of the list (up to the first ';'), cut to fit `size` bytes with
// its terminator; the rest of the buffer is zeroed.
void FirstListEntry(const char *list, char *buffer, size_t size);
// The list with `name` in front; whole names only: a list longer than
// `capacity` - 1 is cut at the last separator that fits. A name longer than that
// alone leaves the list as it was.
std::string PushListEntry(const char *name, const char *list, size_t capacity);

}  // namespace oska
