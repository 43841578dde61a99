#include "unknown.h"

namespace dsb {

namespace {
volatile LONG g_objects = 0;
volatile LONG g_locks = 0;
}  // namespace

LONG ModuleObjectCount() { return g_objects; }
void ModuleLock(bool lock) { lock ? InterlockedIncrement(&g_locks) : InterlockedDecrement(&g_locks); }
bool ModuleCanUnload() { return g_objects == 0 && g_locks == 0; }

CUnknown::CUnknown(IUnknown *outer)
    : owner_(outer ? outer : reinterpret_cast<IUnknown *>(static_cast<INonDelegatingUnknown *>(this)))
{
    // Without an outer object the non-delegating table is our IUnknown: its first
    // three slots are QueryInterface, AddRef and Release in COM order.
    InterlockedIncrement(&g_objects);
}

CUnknown::~CUnknown() { InterlockedDecrement(&g_objects); }

HRESULT STDMETHODCALLTYPE CUnknown::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown)
        return GetInterface(reinterpret_cast<IUnknown *>(static_cast<INonDelegatingUnknown *>(this)), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingAddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

ULONG STDMETHODCALLTYPE CUnknown::NonDelegatingRelease()
{
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) {
        // Guard against re-entry: a destructor that briefly AddRefs/Releases itself
        // must not delete twice.
        refs_ = 1;
        delete this;
        return 0;
    }
    return static_cast<ULONG>(n);
}

HRESULT GetInterface(IUnknown *p, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = p;
    p->AddRef();
    return S_OK;
}

}  // namespace dsb
