/*
 * Turns set and unset records into single lines of text and back, and checks keys and values
 * before they are stored. Escaping keeps a value with line breaks on one line, so the store can
 * split its log at newlines. Keys are written as they stand, so a caller must have them checked
 * first.
 */
#include "nvram_format.h"

#include "nvram.h"

#include <cstring>

const char kNvramHeader[] = "#nvram-store 1";

void nvram_append_escaped(std::string &out, const std::string &value)
{
    size_t from = 0;  // the start of the run not yet appended
    for (size_t i = 0; i < value.size(); i++) {
        const char c = value[i];
        const char *escaped = c == '\\' ? "\\\\" : c == '\n' ? "\\n" : c == '\r' ? "\\r" : nullptr;
        if (!escaped)
            continue;
        // Unescaped runs are copied whole: for a, newline, b this appends "a", then the two
        // characters \n, and leaves "b" to the final append.
        out.append(value, from, i - from);
        out += escaped;
        from = i + 1;
    }
    out.append(value, from, std::string::npos);
}

std::string nvram_escape(const std::string &value)
{
    std::string out;
    out.reserve(value.size());
    nvram_append_escaped(out, value);
    return out;
}

void nvram_append_set(std::string &out, const std::string &key, const std::string &value)
{
    out += "S ";
    out += key;
    out += '=';
    nvram_append_escaped(out, value);
    out += '\n';
}

std::string nvram_format_set(const std::string &key, const std::string &value)
{
    std::string out;
    // The 4 covers "S ", '=' and the newline; escapes may still grow the string.
    out.reserve(key.size() + value.size() + 4);
    nvram_append_set(out, key, value);
    return out;
}

std::string nvram_format_unset(const std::string &key) { return "U " + key + "\n"; }

// Every refusal returns before `out` is touched, so a failed parse leaves the record as it was.
bool nvram_parse_line(const char *line, size_t len, NvramRecord &out)
{
    if (len < 3 || line[1] != ' ')
        return false;
    const char *body = line + 2;
    size_t bodyLen = len - 2;
    if (line[0] == 'U') {
        out.isSet = false;
        out.key.assign(body, bodyLen);
        out.value.clear();
        return true;
    }
    if (line[0] != 'S')
        return false;
    // The first '=' ends the key, so "S a=b=c" gives key "a" and value "b=c".
    const char *eq = static_cast<const char *>(memchr(body, '=', bodyLen));
    if (!eq || eq == body)
        return false;
    out.isSet = true;
    out.key.assign(body, static_cast<size_t>(eq - body));
    out.value.clear();
    for (const char *p = eq + 1; p < body + bodyLen; p++) {
        // A backslash at the very end has nothing to escape and is kept.
        if (*p == '\\' && p + 1 < body + bodyLen) {
            p++;
            out.value += *p == 'n' ? '\n' : *p == 'r' ? '\r' : *p;
        } else {
            out.value += *p;
        }
    }
    return true;
}

// Lengths are explicit so that a text read from a file is checked whole: a
// NUL byte inside it must be refused, not taken for its end.
bool nvram_valid_key(const std::string &key, std::string &why)
{
    if (key.empty()) {
        why = "empty key";
        return false;
    }
    if (key.size() > NVRAM_KEY_MAX) {
        why = "key of " + std::to_string(key.size()) + " characters is longer than " + std::to_string(NVRAM_KEY_MAX) +
              ": " + key.substr(0, 40) + "...";
        return false;
    }
    if (key.find('\0') != std::string::npos) {
        why = "key holds a NUL byte";
        return false;
    }
    for (char c : key) {
        // Without the cast, bytes above 0x7f would be negative where char is signed, and refused
        // as control characters.
        if (c == '=' || static_cast<unsigned char>(c) <= ' ') {
            why = "key holds a blank, '=' or control character: " + key;
            return false;
        }
    }
    return true;
}

bool nvram_valid_value(const std::string &value, std::string &why)
{
    if (value.size() > NVRAM_VALUE_MAX) {
        why = "value of " + std::to_string(value.size()) + " characters is longer than " +
              std::to_string(NVRAM_VALUE_MAX);
        return false;
    }
    // The store applies values as C strings, which a NUL would cut short.
    if (value.find('\0') != std::string::npos) {
        why = "value holds a NUL byte";
        return false;
    }
    return true;
}
