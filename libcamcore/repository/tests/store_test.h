// A private store (the test runs isolated) emptied before each test, with
// helpers to set and read key sets.  Shared by the engine's and the
// accessors' tests.
#pragma once

#include "nvram.h"
#include "nvram_admin.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

using KeySet = std::map<std::string, std::string>;

class NvramStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(getenv("CAM_ROOT"), nullptr) << "must run isolated";
        unsetenv("NVRAM_TRACE");
        for (const auto &kv : dump(""))
            nvram_unset(kv.first.c_str());
    }

public:
    static void put(const KeySet &keys)
    {
        for (const auto &kv : keys)
            ASSERT_EQ(nvram_set(kv.first.c_str(), kv.second.c_str()), 0) << kv.first;
    }
    static void put(const std::string &key, const std::string &value)
    {
        ASSERT_EQ(nvram_set(key.c_str(), value.c_str()), 0) << key;
    }

    // Every key starting with `prefix`.
    static KeySet dump(const std::string &prefix)
    {
        struct Ctx {
            std::string prefix;
            KeySet out;
        } ctx{prefix, {}};
        nvram_foreach(
            [](const char *name, const char *value, void *arg) {
                Ctx *c = static_cast<Ctx *>(arg);
                if (std::string(name).compare(0, c->prefix.size(), c->prefix) == 0)
                    c->out[name] = value;
            },
            &ctx);
        return ctx.out;
    }

    static std::string get(const std::string &key)
    {
        const char *v = nvram_safe_get(key.c_str());
        return v ? v : "<missing>";
    }
};
