/* Settings schema: how a binary settings record maps to NVRAM keys.
 *
 * A repository (`DataInfo`) is a named list of categories.  A category
 * (`CategoryInfo`) describes one structure of the record (the record itself,
 * a nested group, a list, a list element) as a list of fields (`FieldDesc`),
 * each with its key component, byte offset inside that structure and type
 * code.  The record engine and the list-action engine walk these tables; no
 * record has load or save code of its own.
 *
 * Keys: "<repository>.<group>...<field>".  A list element is keyed by the list
 * key, ".", the element field's name and its index with no separator
 * ("UserSetSetting.userList.users3.username"); a list's count lives under
 * "<list>.size".  Keys are at most SCHEMA_KEY_MAX characters.
 *
 * Declaring a record's rows (C++ only)
 * ------------------------------------
 * The record struct is declared once, in include/, with its static_asserts.
 * Its rows are derived from that declaration with the SCHEMA_* macros below:
 * offsets come from offsetof, widths from sizeof, and each macro checks at
 * compile time that the member has the C type its code needs (int32_t for
 * INT and COUNT, char[N] for STRING, uint8_t for BYTE, a struct for NESTED
 * and LIST).  The key component is the member's name unless the _AS form
 * gives it ("Sharpnes_module").  For example:
 *
 *   struct UserSetting  { int32_t index; char username[30]; char password[30];
 *                         int32_t privilege; };
 *   struct UserList     { int32_t size; UserSetting users[10]; };
 *   struct UserSetSetting { UserList userList; };
 *
 *   static const FieldDesc kUserSetSetting[] = { SCHEMA_LIST(UserSetSetting, userList) };
 *   static const FieldDesc kUserList[]       = { SCHEMA_LIST_FIELDS(UserList, users) };
 *   static const FieldDesc kUsers[]          = { SCHEMA_INT(UserSetting, index),
 *                                                SCHEMA_STRING(UserSetting, username),
 *                                                SCHEMA_STRING(UserSetting, password),
 *                                                SCHEMA_INT(UserSetting, privilege) };
 *   static const CategoryInfo kUserCats[] = {
 *       SCHEMA_CATEGORY("UserSetSetting", kUserSetSetting, UserSetSetting),
 *       SCHEMA_CATEGORY("userList", kUserList, UserList),
 *       SCHEMA_CATEGORY("users", kUsers, UserSetting) };
 *   ... SCHEMA_REPOSITORY("UserSetSetting", kUserCats) as a row of repositoryTable.
 *
 * The repository's own category comes first and is named like the
 * repository.  A nested field's name is also its category's name; the three
 * "format" groups that share a name are told apart with SCHEMA_CATEGORY_AT
 * and their path pattern.  Irregular rows (a key written twice, a group with
 * no fields sharing an offset) use SCHEMA_ROW / SCHEMA_CATEGORY_EMPTY.
 *
 * The table the engine searches is `repositoryTable` with `repositoryTableSize`
 * rows (defined by the records part); tests may install another table with
 * schema_use_table().
 */
#ifndef CAMCORE_REPOSITORY_SCHEMA_H
#define CAMCORE_REPOSITORY_SCHEMA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Type codes.  0, 5 and codes above 8 are ignored by every walker. */
enum {
    FIELD_NESTED = 1, /* nested structure; its category has the field's name */
    FIELD_INT = 2,    /* int32, "%d" */
    FIELD_STRING = 3, /* NUL-terminated char array, text as it is */
    FIELD_BYTE = 4,   /* one unsigned byte, "%d" */
    FIELD_LIST = 6,   /* int32 count followed by the element array */
    FIELD_COUNT = 7,  /* int32 count of the enclosing list, key "<list>.size" */
    FIELD_ARRAY = 8   /* element array counted by the preceding FIELD_COUNT */
};

#define SCHEMA_KEY_MAX 255 /* characters of a key; buffers are one more */

typedef struct FieldDesc {
    const char *name; /* key component */
    uint32_t offset;  /* byte offset inside the category's structure */
    uint32_t type;    /* FIELD_* */
    uint32_t width;   /* bytes the field occupies; bounds text copies on load */
} FieldDesc;

typedef struct CategoryInfo {
    const char *name;
    uint32_t fieldCount;
    const FieldDesc *fields;
    uint32_t structSize;     /* bytes of the structure; element stride for elements */
    const char *pathPattern; /* "" or a text the key path must contain */
} CategoryInfo;

typedef struct DataInfo {
    const char *name; /* repository name, first component of every key */
    uint32_t categoryCount;
    const CategoryInfo *categories;
} DataInfo;

/* The repository table, defined by the records part. */
extern const DataInfo repositoryTable[];
extern const uint32_t repositoryTableSize;

/* Looks `name` up in the active table (exact, case-sensitive, in order).
 * *out is set to the entry and 0 returned, or to NULL and 1 returned. */
int getDataInfo(const char *name, const DataInfo **out);

/* First category named `name` whose pathPattern is empty or occurs in
 * `keyPath`.  0 and *out set, or 1 and *out NULL. */
int getCategoryInfo(const CategoryInfo *categories, uint32_t count, const char *name, const CategoryInfo **out,
                    const char *keyPath);

/* Replaces the active table (NULL restores repositoryTable).  For tests and
 * tools that work on a schema of their own; not thread-safe. */
void schema_use_table(const DataInfo *table, uint32_t count);

#ifdef __cplusplus
}

#include <iterator>
#include <type_traits>

namespace schema_detail {

template <class M>
constexpr bool isCharArray()
{
    return std::is_array<M>::value && std::is_same<typename std::remove_extent<M>::type, char>::value;
}

/* One row, checked at compile time against the member's C type. */
template <uint32_t Type, class M>
constexpr FieldDesc row(const char *name, size_t offset)
{
    static_assert(Type != FIELD_INT || std::is_same<M, int32_t>::value, "FIELD_INT needs an int32_t member");
    static_assert(Type != FIELD_COUNT || std::is_same<M, int32_t>::value, "FIELD_COUNT needs an int32_t member");
    static_assert(Type != FIELD_BYTE || std::is_same<M, uint8_t>::value, "FIELD_BYTE needs a uint8_t member");
    static_assert(Type != FIELD_STRING || isCharArray<M>(), "FIELD_STRING needs a char array member");
    static_assert((Type != FIELD_NESTED && Type != FIELD_LIST) || std::is_class<M>::value || std::is_array<M>::value,
                  "FIELD_NESTED/FIELD_LIST need a struct (or element array) member");
    return FieldDesc{name, static_cast<uint32_t>(offset), Type, static_cast<uint32_t>(sizeof(M))};
}

}  // namespace schema_detail

#define SCHEMA_MEMBER_T(S, m) std::remove_cv<decltype(S::m)>::type
#define SCHEMA_TYPED_(S, m, key, code) schema_detail::row<code, SCHEMA_MEMBER_T(S, m)>(key, offsetof(S, m))

/* Field rows: key component = member name, or the given text with _AS. */
#define SCHEMA_INT(S, m) SCHEMA_TYPED_(S, m, #m, FIELD_INT)
#define SCHEMA_INT_AS(S, m, key) SCHEMA_TYPED_(S, m, key, FIELD_INT)
#define SCHEMA_STRING(S, m) SCHEMA_TYPED_(S, m, #m, FIELD_STRING)
#define SCHEMA_STRING_AS(S, m, key) SCHEMA_TYPED_(S, m, key, FIELD_STRING)
#define SCHEMA_BYTE(S, m) SCHEMA_TYPED_(S, m, #m, FIELD_BYTE)
#define SCHEMA_BYTE_AS(S, m, key) SCHEMA_TYPED_(S, m, key, FIELD_BYTE)
#define SCHEMA_NESTED(S, m) SCHEMA_TYPED_(S, m, #m, FIELD_NESTED)
#define SCHEMA_NESTED_AS(S, m, key) SCHEMA_TYPED_(S, m, key, FIELD_NESTED)
#define SCHEMA_LIST(S, m) SCHEMA_TYPED_(S, m, #m, FIELD_LIST)
#define SCHEMA_LIST_AS(S, m, key) SCHEMA_TYPED_(S, m, key, FIELD_LIST)

/* The two rows of a list category: "size" (FIELD_COUNT, the list struct's
 * `size` member) and the element array, declared FIELD_NESTED as the list
 * walkers expect; the element category is named like the element member. */
#define SCHEMA_LIST_FIELDS(L, elems) \
    SCHEMA_TYPED_(L, size, "size", FIELD_COUNT), SCHEMA_TYPED_(L, elems, #elems, FIELD_NESTED)
#define SCHEMA_LIST_FIELDS_AS(L, elems, key) \
    SCHEMA_TYPED_(L, size, "size", FIELD_COUNT), SCHEMA_TYPED_(L, elems, key, FIELD_NESTED)

/* A raw row, for irregular declarations the struct cannot express. */
#define SCHEMA_ROW(key, offset, code, width) \
    FieldDesc { key, static_cast<uint32_t>(offset), code, static_cast<uint32_t>(width) }

/* Categories. */
#define SCHEMA_CATEGORY(name, rows, S) \
    CategoryInfo { name, static_cast<uint32_t>(std::size(rows)), rows, sizeof(S), "" }
#define SCHEMA_CATEGORY_AT(name, rows, S, pattern) \
    CategoryInfo { name, static_cast<uint32_t>(std::size(rows)), rows, sizeof(S), pattern }
#define SCHEMA_CATEGORY_EMPTY(name) \
    CategoryInfo { name, 0, nullptr, 0, "" }

/* A row of the repository table. */
#define SCHEMA_REPOSITORY(name, categories) \
    DataInfo { name, static_cast<uint32_t>(std::size(categories)), categories }

#endif /* __cplusplus */

#endif
