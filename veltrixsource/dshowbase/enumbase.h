// Shared plumbing of the pin and media-type enumerators: reference counting, the
// owner they keep alive, and the argument rules of Next.
#pragma once
#include "unknown.h"

#include <vfwmsgs.h>

namespace dsb {

template <typename Itf, typename Owner>
class CEnumBase : public Itf {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == __uuidof(Itf))
            return GetInterface(this, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        LONG n = InterlockedDecrement(&refs_);
        if (n == 0)
            delete this;
        return static_cast<ULONG>(n);
    }

protected:
    CEnumBase(Owner *owner, int pos, LONG version) : owner_(owner), pos_(pos), version_(version) { owner_->AddRef(); }
    virtual ~CEnumBase() { owner_->Release(); }

    // Checks Next's arguments; S_OK to go on.
    static HRESULT BeginNext(ULONG count, const void *items, ULONG *fetched)
    {
        if (!items)
            return E_POINTER;
        if (fetched)
            *fetched = 0;
        else if (count > 1)
            return E_INVALIDARG;
        return S_OK;
    }
    static HRESULT EndNext(ULONG got, ULONG count, ULONG *fetched)
    {
        if (fetched)
            *fetched = got;
        return got == count ? S_OK : S_FALSE;
    }

    Owner *owner_;
    int pos_;
    LONG version_;

private:
    volatile LONG refs_ = 1;
};

}  // namespace dsb
