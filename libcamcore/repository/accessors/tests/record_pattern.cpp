/*
 * Captures the store's trace of operations and writes a repeatable pattern into records by walking
 * their schema. startTrace() has to run before the operations of interest, because trace() reads
 * whatever the named file holds at that moment. fillKeyed() looks up a repository and hands its
 * root category to Filler, which recurses through nested categories and list elements, carrying
 * the dotted path for lookups and the byte offset for writes side by side.
 */
#include "record_pattern.h"

#include <stdio.h>
#include <string.h>

#include <fstream>

#include "cam_path.h"

namespace {
const char kTraceFile[] = "/tmp/accessor-trace.txt";
}  // namespace

void StoreTest::startTrace()
{
    remove(camPath(kTraceFile).c_str());
    setenv("NVRAM_TRACE", kTraceFile, 1);
}

std::vector<std::string> StoreTest::trace(const std::string &op)
{
    std::vector<std::string> lines;
    std::ifstream in(camPath(kTraceFile));
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, op.size() + 1, op + " ") == 0)
            lines.push_back(line.substr(op.size() + 1));
    return lines;
}

namespace {

struct Filler {
    const DataInfo *info;
    unsigned char *rec;
    int slots;

    const CategoryInfo *find(const char *name, const std::string &path)
    {
        const CategoryInfo *c = nullptr;
        getCategoryInfo(info->categories, info->categoryCount, name, &c, path.c_str());
        return c;
    }

    void fill(const CategoryInfo &cat, const std::string &path, uint32_t base)
    {
        for (uint32_t i = 0; i < cat.fieldCount; ++i) {
            const FieldDesc &f = cat.fields[i];
            const uint32_t at = base + f.offset;
            const std::string sub = path + "." + f.name;
            if (f.type == FIELD_INT) {
                // Offset 8 gives 8 * 7 + 3 = 59. Neighbouring ints differ, and offset 0 still gets
                // a nonzero 3, so a written field stands out from a cleared one.
                int32_t v = (int32_t)(at * 7 + 3);
                memcpy(rec + at, &v, 4);
            } else if (f.type == FIELD_STRING) {
                char text[32];
                snprintf(text, sizeof text, "t%u-%s", at, f.name);
                memset(rec + at, 0, f.width);
                // At most width - 1 bytes are copied over the cleared field, which keeps a
                // terminator and a zero tail for bytewise comparison.
                memcpy(rec + at, text, std::min<size_t>(strlen(text), f.width - 1));
            } else if (f.type == FIELD_NESTED) {
                if (const CategoryInfo *c = find(f.name, sub))
                    fill(*c, sub, at);
            } else if (f.type == FIELD_LIST) {
                const CategoryInfo *lc = find(f.name, sub);
                if (!lc)
                    continue;
                // Row 1 describes the element; the category found for slot 0 serves all slots.
                const FieldDesc &elem = lc->fields[1];
                const CategoryInfo *ec = find(elem.name, sub + "." + elem.name + "0");
                if (!ec)
                    continue;
                // The 4-byte count precedes the elements: a struct of 84 bytes with 8-byte
                // elements has room for 10, so slots of -1 or 12 both become 10.
                const int room = (int)((lc->structSize - 4) / ec->structSize);
                const int n = slots < 0 || slots > room ? room : slots;
                int32_t count = n;
                memcpy(rec + at, &count, 4);
                for (int e = 0; e < n; ++e)
                    fill(*ec, sub + "." + elem.name + std::to_string(e), at + 4 + (uint32_t)e * ec->structSize);
            }
        }
    }
};

}  // namespace

void fillKeyed(const char *repository, void *record, int slots)
{
    const DataInfo *info = nullptr;
    ASSERT_EQ(getDataInfo(repository, &info), 0) << repository;
    Filler f{info, static_cast<unsigned char *>(record), slots};
    f.fill(info->categories[0], repository, 0);
}
