// Identifying keys of the entries, from the incoming record and from the
// store, rendered alike on both sides.
#include "list_internal.h"
#include "nvram.h"

namespace repo {
namespace {

// Tests every byte, padding included, so one stray non-zero byte makes an element count as used. A
// length of 0 gives true.
bool allZero(const char *p, uint32_t n)
{
    for (uint32_t i = 0; i < n; ++i)
        if (p[i])
            return false;
    return true;
}

// Whether the category itself holds an identifying field under listPath.
bool holdsKey(const Action &a, const CategoryInfo *cat, const char *path)
{
    if (!underPath(path, a.table->listPath))
        return false;
    for (uint32_t i = 0; i < cat->fieldCount; ++i)
        if (isPlainField(cat->fields[i].type) && a.isMapId(cat->fields[i].name))
            return true;
    return false;
}

// index is the place in keys that plain fields add to. A nested structure passes it on unchanged,
// while a list replaces it with its own element number, so for a list within a list the inner
// number picks the key.
void walkIncoming(Action &a, const CategoryInfo *cat, const char *base, const char *path, int index,
                  std::vector<EntryKey> &keys)
{
    for (uint32_t i = 0; i < cat->fieldCount; ++i) {
        const FieldDesc &f = cat->fields[i];
        const char *at = base + f.offset;
        KeyBuf sub;
        if (f.type == FIELD_NESTED) {
            const CategoryInfo *nested;
            if (joinKey(sub, path, f.name) &&
                !getCategoryInfo(a.info->categories, a.info->categoryCount, f.name, &nested, sub))
                walkIncoming(a, nested, at, sub, index, keys);
        } else if (f.type == FIELD_LIST) {
            ListShape s;
            if (!joinKey(sub, path, f.name) || !listShape(a.info, f.name, sub, &s))
                continue;
            // The cap at a.entries also keeps keys[e] in bounds, because keys holds exactly
            // a.entries items.
            uint32_t n = uint32_t(a.entries) < s.slots ? uint32_t(a.entries) : s.slots;
            const char *elems = at + s.elements->offset;
            for (uint32_t e = 0; e < n; ++e) {
                const char *elem = elems + e * s.element->structSize;
                KeyBuf key;
                if (allZero(elem, s.element->structSize) || !joinKey(key, sub, s.elements->name, int(e)))
                    continue;
                // Looks at the element's own fields only. If the identifying field sits in a
                // structure nested inside the element, present stays false although the walk below
                // still adds the value.
                if (holdsKey(a, s.element, key))
                    keys[e].present = true;
                walkIncoming(a, s.element, elem, key, int(e), keys);
            }
        } else if (isPlainField(f.type) && index < a.entries && a.isMapId(f.name) &&
                   underPath(path, a.table->listPath)) {
            // The length prefix keeps neighbouring values apart: "ab" then "c" gives 2:ab1:c,
            // while "a" then "bc" gives 1:a2:bc.
            keys[index].add(fieldText(f, cat->structSize, at));
        }
    }
}

// Must visit fields in the same order and pick the same index as walkIncoming, or equal entries
// would get different texts. Change both walks together.
void walkStored(Action &a, const CategoryInfo *cat, const char *path, int index, std::vector<EntryKey> &keys)
{
    for (uint32_t i = 0; i < cat->fieldCount; ++i) {
        const FieldDesc &f = cat->fields[i];
        KeyBuf sub;
        if (!joinKey(sub, path, f.name))
            continue;
        if (f.type == FIELD_NESTED) {
            const CategoryInfo *nested;
            if (!getCategoryInfo(a.info->categories, a.info->categoryCount, f.name, &nested, sub))
                walkStored(a, nested, sub, index, keys);
        } else if (f.type == FIELD_LIST) {
            ListShape s;
            KeyBuf sizeKey;
            if (!listShape(a.info, f.name, sub, &s) || !joinKey(sizeKey, sub, "size"))
                continue;
            int32_t n = parseInt(nvram_get(sizeKey));
            if (n < 0)
                n = 0;
            if (uint32_t(n) > s.slots)
                n = int32_t(s.slots);
            for (int32_t e = 0; e < n; ++e) {
                KeyBuf key;
                if (joinKey(key, sub, s.elements->name, e))
                    walkStored(a, s.element, key, e, keys);
            }
        } else if (isPlainField(f.type) && index < a.entries && a.isMapId(f.name) &&
                   underPath(path, a.table->listPath)) {
            const char *v = nvram_safe_get(sub);
            if (!v)
                continue;
            // An empty string still counts as a value: it adds "0:" and leaves keyed as it was. An
            // empty number adds nothing, and other numbers go through parseInt and back so that
            // they end up in plain decimal form.
            if (f.type == FIELD_STRING)
                keys[index].add(v);
            else if (*v)
                keys[index].add(std::to_string(parseInt(v)));
        }
    }
}

}  // namespace

void incomingKeys(Action &a, const CategoryInfo *root, const char *record, const char *repository,
                  std::vector<EntryKey> &keys)
{
    // Blank keys replace whatever the caller's vector held. a.entries must not be negative, since
    // the cast to size_t would turn it into a huge count.
    keys.assign(size_t(a.entries), EntryKey());
    walkIncoming(a, root, record, repository, 0, keys);
}

void storedKeys(Action &a, const CategoryInfo *root, const char *repository, std::vector<EntryKey> &keys)
{
    keys.assign(size_t(a.entries), EntryKey());
    walkStored(a, root, repository, 0, keys);
}

}  // namespace repo
