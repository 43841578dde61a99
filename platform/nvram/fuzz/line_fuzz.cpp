// One line of the store's files as the parser takes it: any bytes.  A line
// the parser accepts is written back by the formatter to a line that parses
// to the same record.
#include <cstdint>
#include <string>

#include "nvram_format.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const *data, size_t size)
{
    NvramRecord rec;
    if (!nvram_parse_line(reinterpret_cast<const char *>(data), size, rec))
        return 0;
    std::string line = rec.isSet ? nvram_format_set(rec.key, rec.value) : nvram_format_unset(rec.key);
    if (line.empty() || line.back() != '\n')
        __builtin_trap();
    NvramRecord again;
    if (!nvram_parse_line(line.data(), line.size() - 1, again))
        __builtin_trap();
    if (again.isSet != rec.isSet || again.key != rec.key || again.value != rec.value)
        __builtin_trap();
    return 0;
}
