// In-process COM server plumbing: the table of creatable classes, their class
// factory, and registration of classes and filters.
#pragma once
#include "unknown.h"

#include <strmif.h>

namespace dsb {

// The base layer's setup records are the filter mapper's own pin records.
using AMOVIESETUP_MEDIATYPE = REGPINTYPES;
using AMOVIESETUP_PIN = REGFILTERPINS;
struct AMOVIESETUP_FILTER {
    const CLSID *clsID;
    const wchar_t *strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN *lpPin;
};

using CreateFn = CUnknown *(*)(IUnknown *outer, HRESULT *hr);

struct CFactoryTemplate {
    const wchar_t *name;
    const CLSID *clsid;
    CreateFn create;
    const AMOVIESETUP_FILTER *setup;  // null: a plain COM class (e.g. a property page)
};

// The module's handle, set from DllMain; used for the registered server path.
void SetModuleInstance(HINSTANCE instance);
HINSTANCE ModuleInstance();

HRESULT GetClassObject(const CFactoryTemplate *templates, int count, REFCLSID clsid, REFIID riid, void **ppv);

// Registers (or removes) every class of the table as an in-process server of this
// module and every filter with the filter mapper under the DirectShow category.
HRESULT RegisterServer(const CFactoryTemplate *templates, int count, bool reg);

class CClassFactory final : public IClassFactory {
public:
    explicit CClassFactory(const CFactoryTemplate *t);
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP CreateInstance(IUnknown *outer, REFIID riid, void **ppv) override;
    STDMETHODIMP LockServer(BOOL lock) override;

private:
    ~CClassFactory() = default;
    volatile LONG refs_ = 1;
    const CFactoryTemplate *template_;
};

}  // namespace dsb
