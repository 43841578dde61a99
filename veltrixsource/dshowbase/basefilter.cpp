/*
 * Implements a filter that moves its connected pins between stopped, paused and running, and keeps
 * its clock, graph and name. State changes walk the derived class's pins under the filter lock:
 * Pause activates them, Run passes on the start time, Stop deactivates them. The graph and its
 * event sink are held without references, while a clock is counted unless it is the filter's own.
 * Pin enumerators compare a saved version with the filter's and refuse to go on once the two
 * differ.
 */
#include "basefilter.h"

#include "basepin.h"

#include <cwchar>
#include <new>
#include <vfwmsgs.h>
#include <evcode.h>

namespace dsb {

CBaseFilter::CBaseFilter(const wchar_t *name, IUnknown *outer, CCritSec *lock, REFCLSID clsid)
    : CUnknown(outer), lock_(lock), clsid_(clsid)
{
    (void)name;
}

// By now the derived part is gone, so IsOwnClock resolves to the base version and returns false. A
// filter with its own clock must have called ReleaseClock earlier; the pointer is then null and
// this call does nothing.
CBaseFilter::~CBaseFilter() { ReleaseClock(); }

void CBaseFilter::ReleaseClock()
{
    if (clock_ && !IsOwnClock(clock_))
        clock_->Release();
    clock_ = nullptr;
}

HRESULT STDMETHODCALLTYPE CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IBaseFilter)
        return GetInterface(static_cast<IBaseFilter *>(this), ppv);
    if (riid == IID_IMediaFilter)
        return GetInterface(static_cast<IMediaFilter *>(this), ppv);
    if (riid == IID_IPersist)
        return GetInterface(static_cast<IPersist *>(this), ppv);
    if (riid == IID_IAMovieSetup)
        return GetInterface(static_cast<IAMovieSetup *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID *clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Stop()
{
    CAutoLock lock(lock_);
    HRESULT result = S_OK;
    if (state_ != State_Stopped) {
        for (int i = 0, n = GetPinCount(); i < n; ++i) {
            CBasePin *pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Inactive();
                // One failing pin does not keep the others active: the loop goes on, the first
                // error is returned, and the state still becomes stopped.
                if (FAILED(hr) && SUCCEEDED(result))
                    result = hr;
            }
        }
    }
    state_ = State_Stopped;
    return result;
}

STDMETHODIMP CBaseFilter::Pause()
{
    CAutoLock lock(lock_);
    // Pins are activated only when coming from stopped; from running, just the state changes.
    if (state_ == State_Stopped) {
        for (int i = 0, n = GetPinCount(); i < n; ++i) {
            CBasePin *pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Active();
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    state_ = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(lock_);
    if (state_ == State_Stopped) {
        // Pause takes lock_ again on this thread, so the lock must allow nested entry. It leaves
        // state_ at paused, which lets the block below run the pins.
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    // Stored before the pins run, so that their Run can already read StartTime. A call while
    // already running updates this value but does not reach the pins.
    tStart_ = tStart;
    if (state_ == State_Paused) {
        for (int i = 0, n = GetPinCount(); i < n; ++i) {
            CBasePin *pin = GetPin(i);
            if (pin && pin->IsConnected()) {
                HRESULT hr = pin->Run(tStart);
                if (FAILED(hr))
                    return hr;
            }
        }
    }
    state_ = State_Running;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE *state)
{
    if (!state)
        return E_POINTER;
    *state = state_;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock *clock)
{
    CAutoLock lock(lock_);
    // The new clock is referenced before the old one is released, so setting the same clock again
    // cannot drop its last reference in between.
    if (clock && !IsOwnClock(clock))
        clock->AddRef();
    if (clock_ && !IsOwnClock(clock_))
        clock_->Release();
    clock_ = clock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock **clock)
{
    if (!clock)
        return E_POINTER;
    CAutoLock lock(lock_);
    *clock = clock_;
    if (clock_)
        clock_->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins **pins)
{
    if (!pins)
        return E_POINTER;
    *pins = new (std::nothrow) CEnumPins(this, nullptr);
    return *pins ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR id, IPin **pin)
{
    if (!id || !pin)
        return E_POINTER;
    CAutoLock lock(lock_);
    for (int i = 0, n = GetPinCount(); i < n; ++i) {
        CBasePin *p = GetPin(i);
        // Ids are pin names, the same text CBasePin::QueryId hands out; the match is
        // case-sensitive and the first one wins.
        if (p && std::wcscmp(p->Name(), id) == 0)
            return GetInterface(static_cast<IPin *>(p), reinterpret_cast<void **>(pin));
    }
    *pin = nullptr;
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO *info)
{
    if (!info)
        return E_POINTER;
    wcsncpy(info->achName, name_, MAX_FILTER_NAME - 1);
    info->achName[MAX_FILTER_NAME - 1] = 0;
    info->pGraph = graph_;
    if (graph_)
        graph_->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph *graph, LPCWSTR name)
{
    CAutoLock lock(lock_);
    graph_ = graph;
    sink_ = nullptr;
    if (graph) {
        // Weak pointer: QI adds a reference to the graph, which we give back at once
        // so the graph and the filter do not keep each other alive.
        IMediaEventSink *sink = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void **>(&sink))) && sink) {
            sink_ = sink;
            sink->Release();
        }
    }
    name_[0] = 0;
    if (name) {
        wcsncpy(name_, name, MAX_FILTER_NAME - 1);
        name_[MAX_FILTER_NAME - 1] = 0;
    }
    return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR *) { return E_NOTIMPL; }

HRESULT CBaseFilter::NotifyEvent(long code, LONG_PTR p1, LONG_PTR p2)
{
    IMediaEventSink *sink = sink_;
    if (!sink)
        return E_NOTIMPL;
    if (code == EC_COMPLETE)
        p2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter *>(this));
    return sink->Notify(code, p1, p2);
}

CEnumPins::CEnumPins(CBaseFilter *filter, CEnumPins *from)
    : CEnumBase(filter, from ? from->pos_ : 0, from ? from->version_ : filter->GetPinVersion())
{
}

STDMETHODIMP CEnumPins::Next(ULONG count, IPin **pins, ULONG *fetched)
{
    HRESULT hr = BeginNext(count, pins, fetched);
    if (hr != S_OK)
        return hr;
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG got = 0;
    int total = owner_->GetPinCount();
    while (got < count && pos_ < total) {
        CBasePin *pin = owner_->GetPin(pos_++);
        // An empty slot uses up a position but no output entry: with pins only at 0 and 2, Next(2)
        // fills both entries and leaves pos_ at 3.
        if (!pin)
            continue;
        pins[got] = pin;
        pin->AddRef();
        ++got;
    }
    return EndNext(got, count, fetched);
}

STDMETHODIMP CEnumPins::Skip(ULONG count)
{
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    int left = owner_->GetPinCount() - pos_;
    // With 3 pins and pos_ at 1, left is 2: Skip(2) moves to the end, while Skip(3) returns
    // S_FALSE and leaves pos_ at 1.
    if (static_cast<int>(count) > left)
        return S_FALSE;
    pos_ += static_cast<int>(count);
    return S_OK;
}

STDMETHODIMP CEnumPins::Reset()
{
    version_ = owner_->GetPinVersion();
    pos_ = 0;
    return S_OK;
}

STDMETHODIMP CEnumPins::Clone(IEnumPins **out)
{
    if (!out)
        return E_POINTER;
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    *out = new (std::nothrow) CEnumPins(owner_, this);
    return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace dsb
