// List actions: key matching, refusals, and the write sequence of each
// action (whole save, reset, add, update, delete with compaction).
#include "list_internal.h"
#include "nvram.h"
#include "result_codes.h"

#include <memory>

namespace repo {
namespace {

// Working table of one action; on the heap, never on a caller's stack.
struct MatchTable {
    std::vector<EntryKey> incoming, stored;
    int match[LIST_MAX_ENTRIES];
    int order[LIST_MAX_ENTRIES];
    int incomingCount = 0, storedCount = 0;
};

int keyedCount(const std::vector<EntryKey> &keys)
{
    int n = 0;
    for (const EntryKey &k : keys)
        n += k.keyed;
    return n;
}

// Private generator for the pivots: the order never depends on them, and
// the process's rand() state stays the caller's.
int RLRandom(int lo, int hi)
{
    static uint32_t state = 2463534242u;
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return lo + int(state % uint32_t(hi - lo + 1));
}

void RLswap(int *v, int i, int j)
{
    int t = v[i];
    v[i] = v[j];
    v[j] = t;
}

void RLquicksort(int *v, int lo, int hi)
{
    if (lo >= hi)
        return;
    RLswap(v, lo, RLRandom(lo, hi));
    int last = lo;
    for (int i = lo + 1; i <= hi; ++i)
        if (v[i] < v[lo])
            RLswap(v, ++last, i);
    RLswap(v, lo, last);
    RLquicksort(v, lo, last - 1);
    RLquicksort(v, last + 1, hi);
}

// The count key of the list an action addresses.  The list path names the
// list itself ("UserSetSetting.userList") or a structure holding it (the
// repository "InboundSetting", whose list is "InboundSetting.inboundList"):
// the first list of the schema at or below the path is the one the writes
// count.  A path inside a list's elements names no list; its own "size" key
// is read then.
bool findListAt(const DataInfo *info, const CategoryInfo *cat, const char *path, const char *listPath, KeyBuf out)
{
    const size_t pathLen = strlen(listPath);
    for (uint32_t i = 0; i < cat->fieldCount; ++i) {
        const FieldDesc &f = cat->fields[i];
        KeyBuf sub;
        if ((f.type != FIELD_LIST && f.type != FIELD_NESTED) || !joinKey(sub, path, f.name))
            continue;
        if (f.type == FIELD_LIST) {
            if (strncmp(sub, listPath, pathLen) == 0 && (sub[pathLen] == '\0' || sub[pathLen] == '.')) {
                memcpy(out, sub, sizeof(KeyBuf));
                return true;
            }
            continue;
        }
        const CategoryInfo *nested;
        if (!getCategoryInfo(info->categories, info->categoryCount, f.name, &nested, sub) &&
            findListAt(info, nested, sub, listPath, out))
            return true;
    }
    return false;
}

// The stored count of the addressed list: 0 when absent, -1 when out of range
// (negative, or more than any list holds).
int storedListSize(const DataInfo *info, const CategoryInfo *root, const char *repository, const char *listPath)
{
    KeyBuf list, key;
    if (!listPath)
        return 0;
    const char *at = findListAt(info, root, repository, listPath, list) ? list : listPath;
    if (!joinKey(key, at, "size"))
        return 0;
    const char *text = nvram_get(key);
    if (!*text)
        return 0;
    int32_t n = parseInt(text);
    return n < 0 || n > LIST_MAX_ENTRIES ? -1 : n;
}

int run(Action &a, const CategoryInfo *root, char *record, const char *repository, int action, int slot, int elem)
{
    a.action = action;
    a.slotA = slot;
    a.elemB = elem;
    return writeRecord(a, root, record, repository);
}

int finish(int rc) { return rc == RC_NOTHING_WRITTEN ? RC_OK : rc; }

}  // namespace
}  // namespace repo

using namespace repo;

extern "C" int initMapinfoTable(MapinfoTable *table, int action, int capacity, int mapIdCount, const MapIdName *mapIds,
                                const char *listPath)
{
    memset(table, 0, sizeof *table);
    table->action = action;
    table->capacity = capacity;
    table->mapIdCount = mapIdCount;
    table->mapIds = mapIds;
    table->listPath = listPath;
    return RC_OK;
}

extern "C" int processNVObjectData(const DataInfo *info, const char *repository, void *record, MapinfoTable *t)
{
    if (!info || !record || !t)
        return RC_FAILURE;
    const int action = t->action;
    if (action != LIST_SAVE_ALL && action != LIST_ADD && action != LIST_UPDATE && action != LIST_DELETE &&
        action != LIST_RESET)
        return RC_FAILURE;
    const CategoryInfo *root;
    if (getCategoryInfo(info->categories, info->categoryCount, repository, &root, repository))
        return RC_SCHEMA_ERROR;
    char *rec = static_cast<char *>(record);

    Action a{info, t, 0, action};
    a.entries = t->capacity < 0 ? 0 : (t->capacity > LIST_MAX_ENTRIES ? LIST_MAX_ENTRIES : t->capacity);
    a.listDepthOfPath = t->listPath ? listDepth(t->listPath) : 0;
    // A path naming the structure that holds the list acts on that list as a
    // path naming the list does: its elements are addressed one by one, not
    // rewritten position by position as a list nested deeper would be.
    KeyBuf addressed;
    if (t->listPath && findListAt(info, root, repository, t->listPath, addressed))
        a.listDepthOfPath = listDepth(addressed);
    t->subAction = 0;

    if (action == LIST_SAVE_ALL || action == LIST_RESET)
        return finish(run(a, root, rec, repository, action, 0, 0));
    if (!t->mapIds || t->mapIdCount <= 0)
        return RC_NO_MAPID;

    std::unique_ptr<MatchTable> m(new MatchTable);
    incomingKeys(a, root, rec, repository, m->incoming);
    storedKeys(a, root, repository, m->stored);
    m->incomingCount = t->incomingCount = keyedCount(m->incoming);
    m->storedCount = t->storedCount = keyedCount(m->stored);
    const int N = a.entries;

    for (int i = 0; i < N; ++i) {
        m->match[i] = N;
        if (!m->incoming[i].keyed)
            continue;
        for (int j = 0; j < N; ++j)
            if (m->stored[j].keyed && m->stored[j].text == m->incoming[i].text) {
                m->match[i] = j;
                break;
            }
    }

    if (action == LIST_ADD) {
        // An entry without an identifying key could never be found again,
        // and no count would cover it.
        bool keyless = m->incomingCount == 0;
        for (const EntryKey &k : m->incoming)
            keyless = keyless || (k.present && !k.keyed);
        if (keyless)
            return RC_FAILURE;
    }
    for (int i = 0; i < N; ++i) {
        if (!m->incoming[i].keyed)
            continue;
        if (action == LIST_ADD && m->match[i] != N)
            return RC_NAME_EXISTS;
        if (action != LIST_ADD && m->match[i] == N)
            return RC_NOT_FOUND;
    }
    const bool firstKeyed = N > 0 && m->incoming[0].keyed;

    if (action == LIST_ADD) {
        // The new entries go after the stored ones and must all fit.
        int count = storedListSize(info, root, repository, t->listPath);
        if (count < 0)
            return RC_FAILURE;
        if (count >= t->capacity || m->incomingCount > t->capacity - count)
            return RC_LIST_FULL;
        t->capacity = count + m->incomingCount;
        return finish(run(a, root, rec, repository, LIST_ADD, count, 0));
    }

    if (action == LIST_UPDATE) {
        int written = 0;
        for (int k = 0; k < N; ++k) {
            if (m->match[k] == N)
                continue;
            int rc = run(a, root, rec, repository, LIST_PRECLEAR, m->match[k], k);
            if (rc == RC_SCHEMA_ERROR)
                return rc;
            rc = run(a, root, rec, repository, LIST_UPDATE, m->match[k], k);
            if (rc == RC_SCHEMA_ERROR)
                return rc;
            ++written;
        }
        return (t->capacity == 0 || (written == 0 && firstKeyed)) ? RC_REPOSITORY_ERROR : RC_OK;
    }

    // Delete: survivors keep their order and move down over the holes.
    for (int i = 0; i < N; ++i)
        m->order[i] = m->stored[i].keyed ? i : N + 1;
    for (int k = 0; k < N; ++k)
        if (m->match[k] != N)
            m->order[m->match[k]] = N;
    RLquicksort(m->order, 0, N - 1);

    int deleted = 0;
    for (int k = 0; k < N; ++k) {
        if (m->match[k] == N)
            continue;
        if (run(a, root, rec, repository, LIST_DELETE, m->match[k], k) == RC_SCHEMA_ERROR)
            return RC_SCHEMA_ERROR;
        ++deleted;
    }
    if (deleted == 0)
        return firstKeyed ? RC_REPOSITORY_ERROR : RC_OK;

    int remaining = storedListSize(info, root, repository, t->listPath);
    reloadRecord(a, root, rec, repository, (remaining < 0 ? 0 : remaining) + deleted);
    for (int k = 0; k < N; ++k)
        if (m->order[k] < N && m->order[k] != k)  // an entry already in place needs no move
            if (run(a, root, rec, repository, LIST_MOVE, k, m->order[k]) == RC_SCHEMA_ERROR)
                return RC_SCHEMA_ERROR;
    t->subAction = LIST_CLEAR_TAIL;
    for (int k = 0; k < N; ++k)
        if (m->order[k] == N && run(a, root, rec, repository, LIST_DELETE, k, k) == RC_SCHEMA_ERROR)
            break;
    t->subAction = 0;
    return RC_OK;
}
