// COM identity for the base layer: a non-delegating IUnknown that supports
// aggregation, a module-wide count of live objects (for DllCanUnloadNow) and the
// small lock and event wrappers every other class uses.
#pragma once
#include <windows.h>
#include <unknwn.h>

namespace dsb {

// The inner IUnknown of an object that may be aggregated. Pure virtual only, so the
// layout matches a COM vtable.
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID, void **) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

// Number of base-layer objects alive in this module, and the server lock count.
LONG ModuleObjectCount();
void ModuleLock(bool lock);
bool ModuleCanUnload();

class CUnknown : public INonDelegatingUnknown {
public:
    explicit CUnknown(IUnknown *outer);
    virtual ~CUnknown();
    CUnknown(const CUnknown &) = delete;
    CUnknown &operator=(const CUnknown &) = delete;

    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
    ULONG STDMETHODCALLTYPE NonDelegatingAddRef() override;
    ULONG STDMETHODCALLTYPE NonDelegatingRelease() override;

    IUnknown *GetOwner() const { return owner_; }

protected:
    volatile LONG refs_ = 0;

private:
    IUnknown *owner_;
};

// Hands out `p` as the interface asked for, with a reference added.
HRESULT GetInterface(IUnknown *p, void **ppv);

// IUnknown of every interface of a class, forwarded to its owner (outer or self).
#define DSB_DECLARE_IUNKNOWN                                                                                        \
    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override { return GetOwner()->QueryInterface(riid, ppv); } \
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }                                         \
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }

class CCritSec {
public:
    CCritSec() { InitializeCriticalSection(&cs_); }
    ~CCritSec() { DeleteCriticalSection(&cs_); }
    CCritSec(const CCritSec &) = delete;
    CCritSec &operator=(const CCritSec &) = delete;
    void Lock() { EnterCriticalSection(&cs_); }
    void Unlock() { LeaveCriticalSection(&cs_); }

private:
    CRITICAL_SECTION cs_;
};

class CAutoLock {
public:
    explicit CAutoLock(CCritSec *cs) : cs_(cs) { cs_->Lock(); }
    ~CAutoLock() { cs_->Unlock(); }
    CAutoLock(const CAutoLock &) = delete;
    CAutoLock &operator=(const CAutoLock &) = delete;

private:
    CCritSec *cs_;
};

class CAMEvent {
public:
    explicit CAMEvent(bool manualReset = false) : h_(CreateEventW(nullptr, manualReset, FALSE, nullptr)) {}
    ~CAMEvent()
    {
        if (h_)
            CloseHandle(h_);
    }
    CAMEvent(const CAMEvent &) = delete;
    CAMEvent &operator=(const CAMEvent &) = delete;
    void Set() { SetEvent(h_); }
    void Reset() { ResetEvent(h_); }
    bool Wait(DWORD ms = INFINITE) { return WaitForSingleObject(h_, ms) == WAIT_OBJECT_0; }
    bool Check() { return Wait(0); }
    HANDLE Handle() const { return h_; }

private:
    HANDLE h_;
};

}  // namespace dsb
