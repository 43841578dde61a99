// Proves the win64 lane end to end: a COM object built with mingw-w64 runs under
// wine64 with COM initialised, answers QueryInterface by IID and dies on its last Release.
#include <windows.h>
#include <objbase.h>
#include <unknwn.h>

#include <gtest/gtest.h>

namespace {

// Counter objects now alive; lets the test see that the destructor really ran.
int g_live = 0;

class Counter final : public IUnknown {
public:
    Counter() { ++g_live; }
    ~Counter() { --g_live; }
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown *>(this);
            // The caller receives its own reference and must release it.
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs_); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The result is kept in a local because refs_ is gone once the object has deleted itself.
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0)
            delete this;
        return n;
    }

private:
    // Starts at 1 for the creator. In the test it rises to 2 with QueryInterface, then falls to 1
    // and 0 with the two releases.
    LONG refs_ = 1;
};

TEST(ComSmoke, IdentityAndLifetime)
{
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    auto *obj = new Counter;
    IUnknown *again = nullptr;
    EXPECT_EQ(obj->QueryInterface(IID_IUnknown, reinterpret_cast<void **>(&again)), S_OK);
    EXPECT_EQ(again, static_cast<IUnknown *>(obj));
    // A non-null start value, so the null check below proves that the failed query cleared the
    // pointer.
    IUnknown *none = reinterpret_cast<IUnknown *>(1);
    EXPECT_EQ(obj->QueryInterface(IID_IClassFactory, reinterpret_cast<void **>(&none)), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(obj->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    again->Release();
    EXPECT_EQ(g_live, 1);
    obj->Release();
    EXPECT_EQ(g_live, 0);
    CoUninitialize();
}

}  // namespace
