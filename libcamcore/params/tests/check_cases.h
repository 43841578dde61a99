// Tables of (change to a valid record, expected check result): each row
// starts again from the valid record, so a row shows exactly which field
// decides the result.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "nvram.h"
#include "nvram_admin.h"

template <class R>
struct CheckCase {
    const char *name;
    std::function<void(R &)> change;
    int expected;
};

template <class R, class Check>
void expectCases(const R &valid, Check check, const std::vector<CheckCase<R>> &cases)
{
    {
        R r = valid;
        ASSERT_EQ(check(r), 0) << "the valid record must pass";
    }
    for (const CheckCase<R> &c : cases) {
        R r = valid;
        c.change(r);
        EXPECT_EQ(check(r), c.expected) << c.name;
    }
}

// Fills a char field with n copies of ch and terminates it when room is left;
// n equal to the width leaves the field without a NUL.
template <size_t N>
void fill(char (&field)[N], size_t n, char ch = 'a')
{
    std::memset(field, 0, N);
    std::memset(field, ch, n < N ? n : N);
}

template <size_t N>
void set(char (&field)[N], const char *text)
{
    std::memset(field, 0, N);
    std::strncpy(field, text, N - 1);
}

// The store is private to the isolated test: empty it between tests.
inline void clearStore()
{
    std::vector<std::string> keys;
    nvram_foreach([](const char *name, const char *,
                     void *arg) { static_cast<std::vector<std::string> *>(arg)->push_back(name); },
                  &keys);
    for (const std::string &k : keys)
        nvram_unset(k.c_str());
}
