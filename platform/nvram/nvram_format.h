// Line format of the NVRAM store's files, shared by the store and its tests.
//   "S <key>=<value>\n"  sets a key      "U <key>\n"  removes it
// Backslash, newline and carriage return in values are escaped as \\ \n \r;
// keys never hold '=', control characters or blanks.
#ifndef NVRAM_FORMAT_H
#define NVRAM_FORMAT_H

#include <cstddef>
#include <string>

extern const char kNvramHeader[];

struct NvramRecord {
    bool isSet = false;
    std::string key;
    std::string value;
};

std::string nvram_escape(const std::string &value);
std::string nvram_format_set(const std::string &key, const std::string &value);
// The same texts appended to `out`.
void nvram_append_escaped(std::string &out, const std::string &value);
void nvram_append_set(std::string &out, const std::string &key, const std::string &value);
std::string nvram_format_unset(const std::string &key);
// Parses one line (without its newline); false for a header, comment or damaged line.
bool nvram_parse_line(const char *line, size_t len, NvramRecord &out);
// Checks the whole text, NUL bytes included (a NUL is refused).
bool nvram_valid_key(const std::string &key, std::string &why);
bool nvram_valid_value(const std::string &value, std::string &why);

#endif
