// A private store (the test runs isolated) emptied before each test, with
// the fixture schema installed, and helpers to set and read key sets.
#pragma once

#include "fixture_schema.h"
#include "nvram.h"
#include "nvram_admin.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using KeySet = std::map<std::string, std::string>;

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(getenv("CAM_ROOT"), nullptr) << "must run isolated";
        for (const auto &kv : dump("")) nvram_unset(kv.first.c_str());
        schema_use_table(fx::table(), fx::tableSize());
    }
    void TearDown() override { schema_use_table(nullptr, 0); }

public:
    static void put(const KeySet &keys) {
        for (const auto &kv : keys) ASSERT_EQ(nvram_set(kv.first.c_str(), kv.second.c_str()), 0) << kv.first;
    }

    // Every key starting with `prefix`.
    static KeySet dump(const std::string &prefix) {
        struct Ctx { std::string prefix; KeySet out; } ctx{prefix, {}};
        nvram_foreach(
            [](const char *name, const char *value, void *arg) {
                Ctx *c = static_cast<Ctx *>(arg);
                if (std::string(name).compare(0, c->prefix.size(), c->prefix) == 0) c->out[name] = value;
            },
            &ctx);
        return ctx.out;
    }

    static std::string get(const std::string &key) {
        const char *v = nvram_safe_get(key.c_str());
        return v ? v : "<missing>";
    }
};
