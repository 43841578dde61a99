#include "record_field.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

// A field of 8 bytes set from `bytes` (at most 8, the rest zero), so a case
// can fill it to the last byte without a NUL, or leave text after the NUL.
struct Field8 {
    char f[8];
    explicit Field8(const char *bytes, size_t n)
    {
        memset(f, 0, sizeof f);
        memcpy(f, bytes, n);
    }
};

TEST(RecordField, TextStopsAtTheFirstNulOrTheFieldsEnd)
{
    const struct {
        Field8 field;
        std::string text;
    } cases[] = {
        {Field8("", 0), ""},
        {Field8("ab", 2), "ab"},
        {Field8("ab\0junk", 7), "ab"},        // what follows the NUL is no part of it
        {Field8("abcdefgh", 8), "abcdefgh"},  // full, unterminated: no read past the field
    };
    for (const auto &c : cases)
        EXPECT_EQ(field_text(c.field.f), c.text);
}

TEST(RecordField, EqualsReadsEachSideWithinItsSize)
{
    const Field8 full("abcdefgh", 8), shortText("abc", 3), afterNul("abc\0zz", 6);
    char wide[12] = "abcdefgh";
    const struct {
        const char *what;
        bool equal;
        bool got;
    } cases[] = {
        {"text after the NUL is ignored", true, field_equals(shortText.f, afterNul.f)},
        {"a literal of the same text", true, field_equals(shortText.f, "abc")},
        {"a literal one longer", false, field_equals(shortText.f, "abcd")},
        {"a prefix literal", false, field_equals(shortText.f, "ab")},
        {"a full unterminated field", true, field_equals(full.f, "abcdefgh")},
        {"a full field against a longer literal", false, field_equals(full.f, "abcdefghi")},
        {"fields of different sizes", true, field_equals(full.f, wide)},
        {"a full field against its prefix", false, field_equals(full.f, shortText.f)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.got, c.equal) << c.what;
}

TEST(RecordField, CopyAlwaysEndsInNulAndClearsTheRest)
{
    const Field8 full("abcdefgh", 8);
    char to[8];
    memset(to, 'x', sizeof to);
    field_copy(to, full.f);
    EXPECT_EQ(std::string(to), "abcdefg");  // the last byte is the NUL

    const Field8 shortText("ab", 2);
    memset(to, 'x', sizeof to);
    field_copy(to, shortText.f);
    EXPECT_EQ(std::string(to, sizeof to), std::string("ab\0\0\0\0\0\0", 8));
}

}  // namespace
