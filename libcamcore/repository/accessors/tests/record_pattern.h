// Test helpers: a private store emptied per test, and records filled with a
// position-dependent pattern on exactly their keyed bytes.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "nvram.h"
#include "nvram_admin.h"
#include "schema.h"

using KeySet = std::map<std::string, std::string>;

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NE(getenv("CAM_ROOT"), nullptr) << "must run isolated";
        unsetenv("NVRAM_TRACE");
        for (const auto &kv : dump("")) nvram_unset(kv.first.c_str());
    }
    static KeySet dump(const std::string &prefix);
    static std::string get(const std::string &key) {
        const char *v = nvram_safe_get(key.c_str());
        return v ? v : "<missing>";
    }
    // Store operations ("set key=value", "get key") since startTrace().
    static void startTrace();
    static std::vector<std::string> trace(const std::string &op);
    static void put(const std::string &key, const std::string &value) {
        ASSERT_EQ(nvram_set(key.c_str(), value.c_str()), 0) << key;
    }
};

// Writes the pattern into every keyed field of `repository`'s record: ints
// and texts whose value depends only on the field's offset, so two fills
// agree on every element they both cover.  Each list gets `slots` elements
// (fewer when the record has fewer) and that count; -1 fills every slot.
// Bytes no key covers are left as they are.
void fillKeyed(const char *repository, void *record, int slots);
