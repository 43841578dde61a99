// The repository table against an independently written list of every key,
// its kind, offset and width.  The offsets come from offsetof on the lane's
// own compiler, so running this on the arm lane proves the camera layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "schema.h"

namespace {

// A row whose kind is 'R' opens a repository and has no key, and its offset column holds the
// record size instead of a position. The rows after it, up to the next 'R', are that repository's
// keys in walk order.
struct KeyRow {
    const char *repo;
    const char *key;  // nullptr: the record-size row
    char kind;
    uint32_t offset;
    uint32_t width;
    // Element capacity on 'A' rows. The walker reports 0 for the other kinds, so their golden rows
    // have to hold 0 too.
    uint32_t slots;
};

const KeyRow kGolden[] = {
#include "record_keys_golden.inc"
};

struct OrderRow {
    const char *repo;
    uint32_t bytes;
};

const OrderRow kOrder[] = {
#include "repository_order_golden.inc"
};

struct Walked {
    std::string key;
    char kind;
    uint32_t offset, width, slots;
};

// Both sides of the comparison go through this one format, so a mismatch prints as readable text.
// A count at offset 0 with width 4 ends in "C @0 w4 n0".
std::string describe(const std::string &key, char kind, uint32_t off, uint32_t w, uint32_t s)
{
    return key + " " + kind + " @" + std::to_string(off) + " w" + std::to_string(w) + " n" + std::to_string(s);
}

// Expands a category the way the engine walks it: nested groups by name
// (resolved with the path so the "format" groups separate), lists as their
// count plus element 0 of the element array.
class Walker {
public:
    explicit Walker(const DataInfo &d) : d_(d) {}

    // Depth-first recursion that carries two names: path holds real element numbers for category
    // lookup, while prefix builds the reported key with placeholders. base is the absolute offset
    // of cat within the record.
    void walk(const CategoryInfo &cat, const std::string &path, const std::string &prefix, uint32_t base, int depth)
    {
        for (uint32_t i = 0; i < cat.fieldCount; ++i) {
            const FieldDesc &f = cat.fields[i];
            const std::string key = prefix + f.name;
            // Field offsets are relative to their own structure, so adding base turns them into
            // record offsets.
            const uint32_t at = base + f.offset;
            switch (f.type) {
            case FIELD_INT: add(key, 'I', at, f.width); break;
            case FIELD_STRING: add(key, 'S', at, f.width); break;
            case FIELD_BYTE: add(key, 'B', at, f.width); break;
            case FIELD_NESTED: nested(f, path, key, at, depth); break;
            case FIELD_LIST: list(f, path, key, at, depth); break;
            default: ADD_FAILURE() << d_.name << ": unexpected type " << f.type << " at " << key;
            }
        }
    }

    // Filled in visiting order, which the golden comparison depends on.
    std::vector<Walked> rows;

private:
    const CategoryInfo *find(const char *name, const std::string &path)
    {
        const CategoryInfo *c = nullptr;
        // A failed lookup leaves c null and records a non-fatal failure, so callers must test the
        // result before using it.
        if (getCategoryInfo(d_.categories, d_.categoryCount, name, &c, path.c_str()) != 0)
            ADD_FAILURE() << d_.name << ": no category " << name << " for " << path;
        return c;
    }

    void add(const std::string &key, char kind, uint32_t off, uint32_t w, uint32_t slots = 0)
    {
        rows.push_back({key, kind, off, w, slots});
    }

    void nested(const FieldDesc &f, const std::string &path, const std::string &key, uint32_t at, int depth)
    {
        const std::string sub = path + "." + f.name;
        const CategoryInfo *c = find(f.name, sub);
        if (!c)
            return;
        // A group without fields would leave no trace in the rows, so it is recorded as a single
        // 'G' row. It returns before the size check below, which applies to groups that have
        // fields.
        if (c->fieldCount == 0) {
            add(key, 'G', at, f.width);
            return;
        }
        EXPECT_EQ(f.width, c->structSize) << key;
        walk(*c, sub, key + ".", at, depth);
    }

    void list(const FieldDesc &f, const std::string &path, const std::string &key, uint32_t at, int depth)
    {
        const std::string sub = path + "." + f.name;
        const CategoryInfo *lc = find(f.name, sub);
        if (!lc)
            return;
        // The fatal form is needed because the next two lines index both fields. It leaves only
        // this function, and the walk goes on with the next field.
        ASSERT_EQ(lc->fieldCount, 2u) << key;
        const FieldDesc &count = lc->fields[0];
        const FieldDesc &elem = lc->fields[1];
        EXPECT_EQ(count.type, (uint32_t)FIELD_COUNT) << key;
        EXPECT_STREQ(count.name, "size") << key;
        EXPECT_EQ(count.offset, 0u) << key;
        EXPECT_EQ(elem.offset, 4u) << key;
        EXPECT_EQ(elem.type, (uint32_t)FIELD_NESTED) << key;
        EXPECT_EQ(f.width, lc->structSize) << key;
        add(key + ".size", 'C', at, count.width);
        // The lookup path names element 0, as in "channels0", but the category itself is found
        // under the bare element name.
        const std::string elemPath = sub + "." + elem.name + "0";
        const CategoryInfo *ec = find(elem.name, elemPath);
        if (!ec)
            return;
        // Only lists raise depth, so a list inside a plain group at the top still gets {i}, and
        // lists inside an element get {j}.
        const std::string idx = depth == 0 ? "{i}" : "{j}";
        const std::string elemKey = key + "." + elem.name + idx;
        // Capacity is what remains after the 4-byte count, divided by the element size: a 684-byte
        // list of 68-byte elements gives 680 / 68 = 10 slots. The remainder check that follows
        // rejects stray bytes after the last element.
        add(elemKey, 'A', at + 4, ec->structSize, (lc->structSize - 4) / ec->structSize);
        EXPECT_EQ((lc->structSize - 4) % ec->structSize, 0u) << key;
        walk(*ec, elemPath, elemKey + ".", at + 4, depth + 1);
    }

    // Held by reference, so the repository description must outlive the walker.
    const DataInfo &d_;
};

TEST(RepositoryTable, ListsEveryRepositoryInLookupOrderWithItsRecordSize)
{
    // Fatal because the loop uses the same index for both tables.
    ASSERT_EQ(repositoryTableSize, std::size(kOrder));
    for (uint32_t i = 0; i < repositoryTableSize; ++i) {
        const DataInfo &d = repositoryTable[i];
        EXPECT_STREQ(d.name, kOrder[i].repo) << "row " << i;
        ASSERT_GE(d.categoryCount, 1u) << d.name;
        // The record's own category comes first and carries the record size.
        EXPECT_STREQ(d.categories[0].name, d.name);
        EXPECT_EQ(d.categories[0].structSize, kOrder[i].bytes) << d.name;
        const DataInfo *found = nullptr;
        EXPECT_EQ(getDataInfo(kOrder[i].repo, &found), 0);
        // Comparing addresses also proves that no earlier row has the same name, since lookup
        // returns the first match.
        EXPECT_EQ(found, &d);
    }
}

TEST(RepositoryTable, EveryKeyHasTheGoldenKindOffsetAndWidth)
{
    // Group the golden rows by repository; the walk must give them in order.
    for (size_t g = 0; g < std::size(kGolden);) {
        // The inner loop below stops on an 'R' row or at the end, so each pass must start on one.
        ASSERT_EQ(kGolden[g].kind, 'R');
        const char *repo = kGolden[g].repo;
        const DataInfo *d = nullptr;
        ASSERT_EQ(getDataInfo(repo, &d), 0) << repo;
        EXPECT_EQ(d->categories[0].structSize, kGolden[g].offset) << repo;

        Walker w(*d);
        w.walk(d->categories[0], repo, "", 0, 0);

        std::vector<std::string> want, got;
        // The first increment steps over the 'R' row, whose null key must not reach describe.
        for (++g; g < std::size(kGolden) && kGolden[g].kind != 'R'; ++g)
            want.push_back(
                describe(kGolden[g].key, kGolden[g].kind, kGolden[g].offset, kGolden[g].width, kGolden[g].slots));
        for (const Walked &r : w.rows)
            got.push_back(describe(r.key, r.kind, r.offset, r.width, r.slots));
        // Comparing whole vectors catches missing, extra and reordered keys as well as wrong
        // values.
        EXPECT_EQ(got, want) << repo;
    }
}

TEST(RepositoryTable, FieldsStayInsideTheirStructure)
{
    for (uint32_t i = 0; i < repositoryTableSize; ++i) {
        const DataInfo &d = repositoryTable[i];
        for (uint32_t c = 0; c < d.categoryCount; ++c) {
            const CategoryInfo &cat = d.categories[c];
            // A field may end exactly at the structure's end, hence less-or-equal.
            for (uint32_t f = 0; f < cat.fieldCount; ++f)
                EXPECT_LE(cat.fields[f].offset + cat.fields[f].width, cat.structSize)
                    << d.name << "." << cat.name << "." << cat.fields[f].name;
        }
    }
}

TEST(RepositoryTable, RecordsWithoutARepositoryAreNotFound)
{
    for (const char *name : {"ScheduleSetSetting", "VideoRecord", "PIRSensor", "LightCTL", "LiveViewLight", "Light",
                             "EventPolicySetting", "SambaSetting", "EventHttpSetting", "md", ""}) {
        // The non-null start value proves that a failed lookup overwrites the output with null. It
        // is never dereferenced.
        const DataInfo *d = reinterpret_cast<const DataInfo *>(1);
        EXPECT_EQ(getDataInfo(name, &d), 1) << name;
        EXPECT_EQ(d, nullptr) << name;
    }
}

TEST(RepositoryTable, FormatGroupsResolveByTheirPath)
{
    // All three groups are named "format", so only the path can select the right one. The
    // differing element numbers show that the index plays no part in the choice.
    const DataInfo *d = nullptr;
    ASSERT_EQ(getDataInfo("ChannelSetSetting", &d), 0);
    struct {
        const char *path;
        uint32_t fields, bytes;
    } cases[] = {
        {"ChannelSetSetting.channelList.channels0.video.format", 11, 68},
        {"ChannelSetSetting.channelList.channels3.audio.format", 7, 52},
        {"ChannelSetSetting.channelList.channels1.meta.format", 1, 4},
    };
    for (const auto &c : cases) {
        const CategoryInfo *cat = nullptr;
        ASSERT_EQ(getCategoryInfo(d->categories, d->categoryCount, "format", &cat, c.path), 0) << c.path;
        EXPECT_EQ(cat->fieldCount, c.fields) << c.path;
        EXPECT_EQ(cat->structSize, c.bytes) << c.path;
    }
}

}  // namespace
