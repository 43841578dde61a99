// Test helpers: a private store emptied per test, and records filled with a
// position-dependent pattern on exactly their keyed bytes.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "store_test.h"
#include "schema.h"

// The store helpers, with the store's trace of operations.
class StoreTest : public NvramStoreTest {
public:
    // Store operations ("set key=value", "get key") since startTrace().
    static void startTrace();
    static std::vector<std::string> trace(const std::string &op);
};

// Writes the pattern into every keyed field of `repository`'s record: ints
// and texts whose value depends only on the field's offset, so two fills
// agree on every element they both cover.  Each list gets `slots` elements
// (fewer when the record has fewer) and that count; -1 fills every slot.
// Bytes no key covers are left as they are.
void fillKeyed(const char *repository, void *record, int slots);
