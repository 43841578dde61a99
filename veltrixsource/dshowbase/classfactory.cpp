/*
 * Creates the module's COM classes from a table and writes or removes their registration.
 * GetClassObject finds a table entry by CLSID and wraps it in a CClassFactory, whose
 * CreateInstance calls the entry's create function. RegisterServer walks the same table, writing
 * registry keys for each class and passing entries with filter setup data to the filter mapper.
 * The table must outlive the factories, since each keeps a pointer into it. SetModuleInstance has
 * to run before RegisterServer, which derives the server path from that handle.
 */
#include "classfactory.h"

#include <cwchar>
#include <new>
#include <uuids.h>

namespace dsb {

namespace {

// While this is null, GetModuleFileNameW would give the path of the host executable instead of
// this module.
HINSTANCE g_instance = nullptr;

// Sets HKCR\CLSID\{clsid} to `name` with an InprocServer32 subkey naming `path`.
HRESULT RegisterClass(const CLSID &clsid, const wchar_t *name, const wchar_t *path)
{
    wchar_t guid[40];
    StringFromGUID2(clsid, guid, 40);
    // The prefix has 6 characters and the braced GUID 38, so the key takes 45 with its terminator.
    wchar_t key[80];
    swprintf(key, 80, L"CLSID\\%ls", guid);
    HKEY h = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    // REG_SZ sizes are in bytes and include the terminator: a four-letter name is (4 + 1) * 2 = 10
    // bytes.
    RegSetValueExW(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(name),
                   static_cast<DWORD>((std::wcslen(name) + 1) * sizeof(wchar_t)));
    HKEY server = nullptr;
    LONG rc = RegCreateKeyExW(h, L"InprocServer32", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &server, nullptr);
    // Closed before rc is examined, so the success and failure paths both give the parent key
    // back.
    RegCloseKey(h);
    if (rc != ERROR_SUCCESS)
        return E_FAIL;
    // "Both" lets COM create the object directly in single-threaded and multithreaded apartments,
    // so the classes must cope with calls from either.
    static const wchar_t model[] = L"Both";
    RegSetValueExW(server, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(path),
                   static_cast<DWORD>((std::wcslen(path) + 1) * sizeof(wchar_t)));
    RegSetValueExW(server, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE *>(model), sizeof(model));
    RegCloseKey(server);
    return S_OK;
}

HRESULT UnregisterClass(const CLSID &clsid)
{
    wchar_t guid[40];
    StringFromGUID2(clsid, guid, 40);
    wchar_t key[80];
    swprintf(key, 80, L"CLSID\\%ls", guid);
    // Deletes the whole tree, because InprocServer32 lies below the key. A missing key counts as
    // success, which makes repeated removal harmless.
    LONG rc = RegDeleteTreeW(HKEY_CLASSES_ROOT, key);
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND ? S_OK : E_FAIL;
}

HRESULT RegisterFilter(IFilterMapper2 *mapper, const AMOVIESETUP_FILTER &setup, bool reg)
{
    if (!reg) {
        HRESULT hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *setup.clsID);
        // Already gone is fine.
        return hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) ? S_OK : hr;
    }
    REGFILTER2 rf = {};
    // Version 1 selects the REGFILTER2 layout that reads cPins and rgPins.
    rf.dwVersion = 1;
    rf.dwMerit = setup.dwMerit;
    rf.cPins = setup.nPins;
    rf.rgPins = setup.lpPin;
    return mapper->RegisterFilter(*setup.clsID, setup.strName, nullptr, &CLSID_LegacyAmFilterCategory, nullptr, &rf);
}

}  // namespace

void SetModuleInstance(HINSTANCE instance) { g_instance = instance; }
HINSTANCE ModuleInstance() { return g_instance; }

HRESULT GetClassObject(const CFactoryTemplate *templates, int count, REFCLSID clsid, REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Checked before the table is searched, so an unsupported interface gives E_NOINTERFACE even
    // for an unknown class.
    if (riid != IID_IUnknown && riid != IID_IClassFactory)
        return E_NOINTERFACE;
    for (int i = 0; i < count; ++i) {
        if (*templates[i].clsid != clsid)
            continue;
        auto *factory = new (std::nothrow) CClassFactory(&templates[i]);
        if (!factory)
            return E_OUTOFMEMORY;
        *ppv = factory;
        // No AddRef is needed: the factory starts with a count of one, which now belongs to the
        // caller.
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT RegisterServer(const CFactoryTemplate *templates, int count, bool reg)
{
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(g_instance, path, MAX_PATH);
    // A result of MAX_PATH means the path was cut short, and a truncated path must not be
    // registered.
    if (n == 0 || n >= MAX_PATH)
        return E_FAIL;

    HRESULT result = S_OK;
    // Registration writes the class keys before the mapper entries. Removal runs the other way
    // round, with the class keys last.
    if (reg) {
        for (int i = 0; i < count && SUCCEEDED(result); ++i)
            result = RegisterClass(*templates[i].clsid, templates[i].name, path);
        if (FAILED(result))
            return result;
    }

    // Fails when the thread already runs COM in another mode. COM is usable then, but this call
    // added no initialization, so CoUninitialize must be skipped. S_FALSE counts as success and
    // does need the balancing call.
    bool comStarted = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    IFilterMapper2 *mapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void **>(&mapper));
    if (SUCCEEDED(hr)) {
        for (int i = 0; i < count && SUCCEEDED(hr); ++i)
            if (templates[i].setup)
                hr = RegisterFilter(mapper, *templates[i].setup, reg);
        // Released while COM is still initialized.
        mapper->Release();
    }
    if (comStarted)
        CoUninitialize();
    if (FAILED(hr))
        result = hr;

    // Runs even when the mapper failed, and goes on past a class that cannot be removed, so one
    // error does not leave the rest registered. The first error is the one returned.
    if (!reg)
        for (int i = 0; i < count; ++i) {
            HRESULT h = UnregisterClass(*templates[i].clsid);
            if (FAILED(h) && SUCCEEDED(result))
                result = h;
        }
    return result;
}

// A living factory holds a module lock, given back in Release.
CClassFactory::CClassFactory(const CFactoryTemplate *t) : template_(t) { ModuleLock(true); }

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory)
        return GetInterface(this, ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

STDMETHODIMP_(ULONG) CClassFactory::Release()
{
    // Kept in a local because the object no longer exists when the count is returned.
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) {
        delete this;
        ModuleLock(false);
    }
    return static_cast<ULONG>(n);
}

STDMETHODIMP CClassFactory::CreateInstance(IUnknown *outer, REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // An aggregated object can only hand its inner IUnknown to the outer.
    if (outer && riid != IID_IUnknown)
        return E_NOINTERFACE;
    HRESULT hr = S_OK;
    CUnknown *obj = template_->create(outer, &hr);
    if (!obj)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        // No reference has been taken yet, so the half-built object is deleted directly.
        delete obj;
        return hr;
    }
    // Holds the object during the query. On success the caller's reference remains after the
    // release; on failure nobody holds it. The non-delegating calls are essential, since under
    // aggregation the ordinary ones would go to the outer object.
    obj->NonDelegatingAddRef();
    hr = obj->NonDelegatingQueryInterface(riid, ppv);
    obj->NonDelegatingRelease();
    return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL lock)
{
    ModuleLock(lock != FALSE);
    return S_OK;
}

}  // namespace dsb
