// The engine tests' store fixture: the shared store helpers with the fixture
// schema installed.
#pragma once

#include "fixture_schema.h"
#include "store_test.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

// The store helpers, with the fixture schema installed for each test.
class StoreTest : public NvramStoreTest {
protected:
    void SetUp() override
    {
        NvramStoreTest::SetUp();
        schema_use_table(fx::table(), fx::tableSize());
    }
    void TearDown() override { schema_use_table(nullptr, 0); }
};
