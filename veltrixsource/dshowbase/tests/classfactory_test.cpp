// Class factory rules: aggregation, failed construction, unknown classes, and the
// module's live-object count that DllCanUnloadNow reports.
#include "classfactory.h"

#include <gtest/gtest.h>

namespace {

// Drives dsb::GetClassObject over a small table of its own and checks the factories that come
// back. A test asks Factory for a class, calls CreateInstance on the result, and watches the
// module's object count: a live object adds one, a refused or failed one leaves nothing behind.
// That count is shared state, so the tests read a baseline first and compare with it.
const CLSID kGood = {0x1b2c3d4e, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 8}};
const CLSID kFailing = {0x1b2c3d4e, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 9}};
const CLSID kMissing = {0x1b2c3d4e, 0x1111, 0x2222, {1, 2, 3, 4, 5, 6, 7, 10}};

class Thing final : public dsb::CUnknown {
public:
    using dsb::CUnknown::CUnknown;
};

dsb::CUnknown *MakeGood(IUnknown *outer, HRESULT *) { return new Thing(outer); }
// Returns an object together with a failure code, so that CreateInstance has something to delete.
// With a null return the count check could not reveal a leak.
dsb::CUnknown *MakeFailing(IUnknown *outer, HRESULT *hr)
{
    *hr = E_FAIL;
    return new Thing(outer);
}

const dsb::CFactoryTemplate kTable[] = {
    {L"good", &kGood, &MakeGood, nullptr},
    {L"failing", &kFailing, &MakeFailing, nullptr},
};

// The caller owns the returned reference. The literal 2 is the number of rows in kTable and has to
// change with it.
IClassFactory *Factory(const CLSID &clsid, HRESULT *hr)
{
    IClassFactory *f = nullptr;
    *hr = dsb::GetClassObject(kTable, 2, clsid, IID_IClassFactory, reinterpret_cast<void **>(&f));
    return f;
}

// An outer object that counts the calls its inner object forwards to it.
struct Outer final : IUnknown {
    // refs starts at 1 for the test itself. Nothing is deleted at 0, because the object lives on
    // the stack.
    LONG refs = 1, queries = 0;
    STDMETHODIMP QueryInterface(REFIID, void **ppv) override { return ++queries, *ppv = nullptr, E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
};

TEST(ClassFactory, CreatesCountsAndReleasesObjects)
{
    LONG base = dsb::ModuleObjectCount();
    HRESULT hr;
    IClassFactory *f = Factory(kGood, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_FALSE(dsb::ModuleCanUnload()) << "a live factory keeps the module";
    IUnknown *obj = nullptr;
    ASSERT_EQ(f->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(&obj)), S_OK);
    // base was read before the factory existed, so the factory is not part of this count, although
    // it blocks unloading.
    EXPECT_EQ(dsb::ModuleObjectCount(), base + 1);
    IUnknown *none = nullptr;
    EXPECT_EQ(f->CreateInstance(nullptr, IID_IClassFactory, reinterpret_cast<void **>(&none)), E_NOINTERFACE);
    EXPECT_EQ(dsb::ModuleObjectCount(), base + 1) << "the refused object was not destroyed";
    EXPECT_EQ(obj->Release(), 0u);
    EXPECT_EQ(dsb::ModuleObjectCount(), base);
    f->Release();
    EXPECT_TRUE(dsb::ModuleCanUnload());
}

TEST(ClassFactory, AggregationAndFailuresFollowComRules)
{
    LONG base = dsb::ModuleObjectCount();
    HRESULT hr;
    IClassFactory *f = Factory(kGood, &hr);
    Outer outer;
    IUnknown *inner = nullptr;
    // While aggregating, only IUnknown may be requested, since the outer object needs the inner's
    // own IUnknown.
    EXPECT_EQ(f->CreateInstance(&outer, IID_IClassFactory, reinterpret_cast<void **>(&inner)), E_NOINTERFACE);
    EXPECT_EQ(inner, nullptr);
    ASSERT_EQ(f->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void **>(&inner)), S_OK);
    EXPECT_EQ(outer.refs, 1) << "creating the inner object must not hold the outer";
    // This is the inner object's own IUnknown, so the call destroys it and is not forwarded to
    // outer.
    EXPECT_EQ(inner->Release(), 0u);
    f->Release();

    IClassFactory *bad = Factory(kFailing, &hr);
    // Starts non-null to prove that CreateInstance clears it on failure.
    IUnknown *obj = reinterpret_cast<IUnknown *>(1);
    EXPECT_EQ(bad->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void **>(&obj)), E_FAIL);
    EXPECT_EQ(obj, nullptr);
    EXPECT_EQ(dsb::ModuleObjectCount(), base) << "a failed construction is deleted";
    bad->Release();

    EXPECT_EQ(Factory(kMissing, &hr), nullptr);
    EXPECT_EQ(hr, CLASS_E_CLASSNOTAVAILABLE);
}

}  // namespace
