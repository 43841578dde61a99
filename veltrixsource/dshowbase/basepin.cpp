/*
 * Connects pins, agrees on a media type and an allocator, and passes samples and stream control
 * from an output pin to its peer. Connect tries candidate types one by one; each attempt checks
 * the peer and the type, calls the peer's ReceiveConnection, then CompleteConnect, where the
 * output pin settles the allocator. A failed attempt is undone through BreakConnect, so the next
 * one starts without leftovers. Pins forward their reference counts to the filter and thus share
 * its lifetime. Connections change only while the filter is stopped.
 */
#include "basepin.h"

#include "basefilter.h"
#include "memallocator.h"

#include <cstring>
#include <cwchar>
#include <new>
#include <uuids.h>
#include <vfwmsgs.h>

namespace dsb {

namespace {

// A null name is copied as an empty string. The length includes the terminator, so "Out" takes 4
// characters. Returns null when memory runs out, which the constructor reports.
wchar_t *CopyName(const wchar_t *name)
{
    size_t n = std::wcslen(name ? name : L"") + 1;
    auto *p = new (std::nothrow) wchar_t[n];
    if (p)
        std::wmemcpy(p, name ? name : L"", n);
    return p;
}

}  // namespace

CBasePin::CBasePin(const wchar_t *name, CBaseFilter *filter, CCritSec *lock, HRESULT *hr, PIN_DIRECTION dir)
    : CUnknown(nullptr), lock_(lock), filter_(filter), dir_(dir), name_(CopyName(name))
{
    // The result is written only on failure, so the caller must set it to a success code
    // beforehand.
    if (!name_ && hr)
        *hr = E_OUTOFMEMORY;
}

CBasePin::~CBasePin()
{
    if (connected_)
        connected_->Release();
    delete[] name_;
}

HRESULT STDMETHODCALLTYPE CBasePin::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IPin)
        return GetInterface(static_cast<IPin *>(this), ppv);
    if (riid == IID_IQualityControl)
        return GetInterface(static_cast<IQualityControl *>(this), ppv);
    // A pin answers IUnknown itself, so it has its own COM identity although its references are
    // counted on the filter.
    if (riid == IID_IUnknown)
        return GetInterface(static_cast<IPin *>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// A reference to a pin keeps the whole filter alive; the pin object itself is freed by its owner,
// not by its count.
ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingAddRef() { return filter_->AddRef(); }
ULONG STDMETHODCALLTYPE CBasePin::NonDelegatingRelease() { return filter_->Release(); }

bool CBasePin::IsStopped() const { return filter_->IsStopped(); }

// The enumerator ends at the first result other than S_OK, so a pin that does not override this
// offers an empty type list.
HRESULT CBasePin::GetMediaType(int, CMediaType *) { return E_UNEXPECTED; }

HRESULT CBasePin::SetMediaType(const CMediaType *mt)
{
    mt_ = *mt;
    return S_OK;
}

HRESULT CBasePin::CheckConnect(IPin *pin)
{
    PIN_DIRECTION other;
    HRESULT hr = pin->QueryDirection(&other);
    if (FAILED(hr))
        return hr;
    return other == dir_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::BreakConnect() { return S_OK; }
HRESULT CBasePin::CompleteConnect(IPin *) { return S_OK; }

HRESULT CBasePin::AttemptConnection(IPin *receive, const CMediaType *mt)
{
    HRESULT hr = CheckConnect(receive);
    if (SUCCEEDED(hr))
        hr = CheckMediaType(mt);
    // Only S_OK accepts the type. S_FALSE from CheckMediaType is a success code but still means
    // no, and becomes VFW_E_TYPE_NOT_ACCEPTED below.
    if (hr == S_OK) {
        // The peer is stored before SetMediaType and CompleteConnect, so overrides of both can
        // already use connected_.
        connected_ = receive;
        connected_->AddRef();
        hr = SetMediaType(mt);
        if (SUCCEEDED(hr))
            hr = receive->ReceiveConnection(static_cast<IPin *>(this), mt);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(receive);
            if (SUCCEEDED(hr))
                return hr;
            // The peer already regards itself as connected at this point, so it has to be told to
            // let go as well.
            receive->Disconnect();
        }
    } else if (SUCCEEDED(hr)) {
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Runs even when CheckConnect or the type check failed, because an output pin's CheckConnect
    // may already have taken a reference to the peer's input interface. It comes before connected_
    // is released, so overrides still see the peer.
    BreakConnect();
    if (connected_) {
        connected_->Release();
        connected_ = nullptr;
    }
    mt_.Clear();
    return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CBasePin::TryMediaTypes(IPin *receive, const CMediaType *partial, IEnumMediaTypes *types)
{
    HRESULT first = VFW_E_NO_ACCEPTABLE_TYPES;
    types->Reset();
    for (;;) {
        AM_MEDIA_TYPE *raw = nullptr;
        ULONG got = 0;
        if (types->Next(1, &raw, &got) != S_OK || got != 1)
            break;
        // The type is copied so that the enumerator's allocation can be freed at once, whichever
        // way this pass ends.
        CMediaType mt(*raw);
        DeleteMediaType(raw);
        // GUID_NULL in the partial type matches anything: with a major type of video and a null
        // subtype, every video subtype is tried and audio types are skipped.
        bool fits = !partial || !partial->IsValid() ||
                    ((partial->majortype == GUID_NULL || partial->majortype == mt.majortype) &&
                     (partial->subtype == GUID_NULL || partial->subtype == mt.subtype));
        if (!fits)
            continue;
        HRESULT hr = AttemptConnection(receive, &mt);
        if (SUCCEEDED(hr))
            return hr;
        // Keeps the first error that says more than a refused type. If the attempts give
        // VFW_E_TYPE_NOT_ACCEPTED, E_NOINTERFACE and E_FAIL, E_NOINTERFACE is returned; if all
        // types are merely refused, it stays VFW_E_NO_ACCEPTABLE_TYPES.
        if (first == VFW_E_NO_ACCEPTABLE_TYPES && hr != VFW_E_TYPE_NOT_ACCEPTED)
            first = hr;
    }
    return first;
}

HRESULT CBasePin::AgreeMediaType(IPin *receive, const CMediaType *partial)
{
    // A complete type is tried as it stands.
    if (partial && partial->IsValid() && partial->subtype != GUID_NULL && partial->formattype != GUID_NULL)
        return AttemptConnection(receive, partial);
    HRESULT result = VFW_E_NO_ACCEPTABLE_TYPES;
    // The receiver's types first, then ours.
    for (int round = 0; round < 2; ++round) {
        IEnumMediaTypes *types = nullptr;
        HRESULT hr = round == 0 ? receive->EnumMediaTypes(&types) : EnumMediaTypes(&types);
        if (SUCCEEDED(hr) && types) {
            hr = TryMediaTypes(receive, partial, types);
            types->Release();
            if (SUCCEEDED(hr))
                return hr;
            // A specific error from the second round replaces one from the first. A side that
            // cannot enumerate its types is passed over without changing the result.
            if (hr != VFW_E_NO_ACCEPTABLE_TYPES)
                result = hr;
        }
    }
    return result;
}

STDMETHODIMP CBasePin::Connect(IPin *receive, const AM_MEDIA_TYPE *mt)
{
    if (!receive)
        return E_POINTER;
    CAutoLock lock(lock_);
    if (connected_)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    if (mt) {
        CMediaType partial(*mt);
        return AgreeMediaType(receive, &partial);
    }
    return AgreeMediaType(receive, nullptr);
}

STDMETHODIMP CBasePin::ReceiveConnection(IPin *connector, const AM_MEDIA_TYPE *mt)
{
    if (!connector || !mt)
        return E_POINTER;
    CAutoLock lock(lock_);
    if (connected_)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(connector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType type(*mt);
    hr = CheckMediaType(&type);
    // As in AttemptConnection, any success code other than S_OK is a refusal and must be turned
    // into an error, or the connecting pin would take it for a connection.
    if (hr != S_OK) {
        BreakConnect();
        return SUCCEEDED(hr) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    // An input pin has no agreed allocator yet: the output pin calls NotifyAllocator from its own
    // CompleteConnect, after this method has returned.
    connected_ = connector;
    connected_->AddRef();
    hr = SetMediaType(&type);
    if (SUCCEEDED(hr))
        hr = CompleteConnect(connector);
    if (FAILED(hr)) {
        connected_->Release();
        connected_ = nullptr;
        BreakConnect();
        mt_.Clear();
    }
    return hr;
}

STDMETHODIMP CBasePin::Disconnect()
{
    CAutoLock lock(lock_);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    if (!connected_)
        return S_FALSE;
    // When BreakConnect fails, the peer and the media type are kept, so the pin stays connected.
    HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    connected_->Release();
    connected_ = nullptr;
    mt_.Clear();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin **pin)
{
    if (!pin)
        return E_POINTER;
    CAutoLock lock(lock_);
    *pin = connected_;
    if (!connected_)
        return VFW_E_NOT_CONNECTED;
    connected_->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE *mt)
{
    if (!mt)
        return E_POINTER;
    CAutoLock lock(lock_);
    if (!connected_) {
        CMediaType empty;
        *mt = empty;
        // The assignment copies the format pointer of a local object that is destroyed on return,
        // so the caller must not receive it.
        mt->pbFormat = nullptr;
        mt->cbFormat = 0;
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(mt, &mt_);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO *info)
{
    if (!info)
        return E_POINTER;
    info->pFilter = filter_;
    filter_->AddRef();
    wcsncpy(info->achName, name_, MAX_PIN_NAME - 1);
    info->achName[MAX_PIN_NAME - 1] = 0;
    info->dir = dir_;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION *dir)
{
    if (!dir)
        return E_POINTER;
    *dir = dir_;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR *id)
{
    if (!id)
        return E_POINTER;
    // Size in bytes with the terminator: "In" needs (2 + 1) * 2 = 6. The caller frees the string
    // with CoTaskMemFree.
    size_t bytes = (std::wcslen(name_) + 1) * sizeof(wchar_t);
    *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*id)
        return E_OUTOFMEMORY;
    std::memcpy(*id, name_, bytes);
    return S_OK;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE *mt)
{
    if (!mt)
        return E_POINTER;
    CMediaType type(*mt);
    HRESULT hr = CheckMediaType(&type);
    // Errors from CheckMediaType are folded into S_FALSE; the caller learns only yes or no.
    return hr == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes **out)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    return *out ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    segStart_ = start;
    segStop_ = stop;
    segRate_ = rate;
    return S_OK;
}

// ---- media type enumerator ----

CEnumMediaTypes::CEnumMediaTypes(CBasePin *pin, CEnumMediaTypes *from)
    : CEnumBase(pin, from ? from->pos_ : 0, from ? from->version_ : pin->GetMediaTypeVersion())
{
}

STDMETHODIMP CEnumMediaTypes::Next(ULONG count, AM_MEDIA_TYPE **types, ULONG *fetched)
{
    HRESULT hr = BeginNext(count, types, fetched);
    if (hr != S_OK)
        return hr;
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG got = 0;
    while (got < count) {
        CMediaType mt;
        // The number of types is not known in advance; positions are asked for in turn until the
        // pin answers with something other than S_OK.
        if (owner_->GetMediaType(pos_, &mt) != S_OK)
            break;
        ++pos_;
        types[got] = CreateMediaType(&mt);
        if (!types[got])
            break;
        ++got;
    }
    return EndNext(got, count, fetched);
}

STDMETHODIMP CEnumMediaTypes::Skip(ULONG count)
{
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    while (count > 0) {
        CMediaType mt;
        // Unlike CEnumPins::Skip, a skip past the end still moves: with 3 types and pos_ at 1,
        // Skip(5) stops at 3 and returns S_FALSE.
        if (owner_->GetMediaType(pos_, &mt) != S_OK)
            return S_FALSE;
        ++pos_;
        --count;
    }
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Reset()
{
    pos_ = 0;
    version_ = owner_->GetMediaTypeVersion();
    return S_OK;
}

STDMETHODIMP CEnumMediaTypes::Clone(IEnumMediaTypes **out)
{
    if (!out)
        return E_POINTER;
    if (OutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    *out = new (std::nothrow) CEnumMediaTypes(owner_, this);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// ---- output pin ----

CBaseOutputPin::CBaseOutputPin(const wchar_t *name, CBaseFilter *filter, CCritSec *lock, HRESULT *hr)
    : CBasePin(name, filter, lock, hr, PINDIR_OUTPUT)
{
}

HRESULT CBaseOutputPin::CheckConnect(IPin *pin)
{
    HRESULT hr = CBasePin::CheckConnect(pin);
    if (FAILED(hr))
        return hr;
    // The reference in input_ is held for the whole connection and given back by BreakConnect, so
    // each path that gives up after this check has to call it.
    if (FAILED(pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&input_))) || !input_) {
        input_ = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect()
{
    if (allocator_) {
        // The input pin may hold the same allocator, so releasing our reference alone would not
        // take it out of service.
        allocator_->Decommit();
        allocator_->Release();
        allocator_ = nullptr;
    }
    if (input_) {
        input_->Release();
        input_ = nullptr;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin *) { return DecideAllocator(input_, &allocator_); }

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator **alloc) { return CMemAllocator::Create(alloc); }

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin *pin, IMemAllocator **alloc)
{
    *alloc = nullptr;
    ALLOCATOR_PROPERTIES props = {};
    // The result is ignored because a pin may have no requirements; props then stays zeroed and
    // only the alignment is raised to 1.
    pin->GetAllocatorRequirements(&props);
    if (props.cbAlign == 0)
        props.cbAlign = 1;
    // The input pin's allocator first, then a standard memory allocator.
    HRESULT hr = pin->GetAllocator(alloc);
    if (SUCCEEDED(hr)) {
        hr = DecideBufferSize(*alloc, &props);
        if (SUCCEEDED(hr)) {
            hr = pin->NotifyAllocator(*alloc, FALSE);
            if (SUCCEEDED(hr))
                return S_OK;
        }
    }
    // Released before the second attempt, since InitAllocator writes to the same pointer and would
    // lose this reference.
    if (*alloc) {
        (*alloc)->Release();
        *alloc = nullptr;
    }
    hr = InitAllocator(alloc);
    if (SUCCEEDED(hr)) {
        hr = DecideBufferSize(*alloc, &props);
        if (SUCCEEDED(hr)) {
            hr = pin->NotifyAllocator(*alloc, FALSE);
            if (SUCCEEDED(hr))
                return S_OK;
        }
    }
    // The caller's pointer is null again on failure, so BreakConnect finds nothing to release; the
    // error is that of the second attempt.
    if (*alloc) {
        (*alloc)->Release();
        *alloc = nullptr;
    }
    return hr;
}

HRESULT CBaseOutputPin::Active()
{
    if (!allocator_)
        return VFW_E_NO_ALLOCATOR;
    // Buffers can be obtained only from a committed allocator, so this has to happen before the
    // filter starts to deliver.
    return allocator_->Commit();
}

HRESULT CBaseOutputPin::Inactive()
{
    if (!allocator_)
        return VFW_E_NO_ALLOCATOR;
    // Decommitting also makes a GetBuffer call that is waiting for a free sample return with an
    // error, so a delivering thread does not stay blocked.
    return allocator_->Decommit();
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample **sample, REFERENCE_TIME *start, REFERENCE_TIME *stop,
                                          DWORD flags)
{
    if (!allocator_)
        return VFW_E_NO_ALLOCATOR;
    return allocator_->GetBuffer(sample, start, stop, flags);
}

// Runs the peer's Receive on the calling thread and hands back its result. S_FALSE, as
// CBaseInputPin returns while flushing, tells the sender to stop.
HRESULT CBaseOutputPin::Deliver(IMediaSample *sample)
{
    if (!input_)
        return VFW_E_NOT_CONNECTED;
    return input_->Receive(sample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    if (!connected_)
        return VFW_E_NOT_CONNECTED;
    return connected_->EndOfStream();
}

// Flush, segment and end-of-stream calls go to the peer's IPin in connected_, while samples go
// through input_.
HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    if (!connected_)
        return VFW_E_NOT_CONNECTED;
    return connected_->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    if (!connected_)
        return VFW_E_NOT_CONNECTED;
    return connected_->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    if (!connected_)
        return VFW_E_NOT_CONNECTED;
    return connected_->NewSegment(start, stop, rate);
}

// ---- input pin ----

CBaseInputPin::CBaseInputPin(const wchar_t *name, CBaseFilter *filter, CCritSec *lock, HRESULT *hr)
    : CBasePin(name, filter, lock, hr, PINDIR_INPUT)
{
}

CBaseInputPin::~CBaseInputPin()
{
    if (allocator_)
        allocator_->Release();
}

HRESULT STDMETHODCALLTYPE CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IMemInputPin)
        return GetInterface(static_cast<IMemInputPin *>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator **alloc)
{
    if (!alloc)
        return E_POINTER;
    CAutoLock lock(lock_);
    // Created on first request and kept, so repeated calls return the same allocator until it is
    // replaced or the connection is broken.
    if (!allocator_) {
        HRESULT hr = CMemAllocator::Create(&allocator_);
        if (FAILED(hr))
            return hr;
    }
    *alloc = allocator_;
    allocator_->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator *alloc, BOOL)
{
    if (!alloc)
        return E_POINTER;
    CAutoLock lock(lock_);
    // The new allocator is often the very one GetAllocator handed out, so it is referenced before
    // the old reference is released.
    alloc->AddRef();
    if (allocator_)
        allocator_->Release();
    allocator_ = alloc;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample *sample)
{
    if (!sample)
        return E_POINTER;
    // Checked before the state, so a sample arriving during a flush gets S_FALSE rather than an
    // error, even on a stopped filter.
    if (flushing_)
        return S_FALSE;
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample **samples, long count, long *done)
{
    if (!samples || !done)
        return E_POINTER;
    HRESULT hr = S_OK;
    *done = 0;
    while (*done < count) {
        hr = Receive(samples[*done]);
        // Stops at the first sample not taken with S_OK. If the second of 3 returns S_FALSE, done
        // is 1 and S_FALSE is returned; a count of 0 gives S_OK.
        if (hr != S_OK)
            break;
        ++*done;
    }
    return hr;
}

STDMETHODIMP CBaseInputPin::BeginFlush()
{
    flushing_ = true;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush()
{
    flushing_ = false;
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect()
{
    if (allocator_) {
        allocator_->Release();
        allocator_ = nullptr;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive()
{
    // A stop in the middle of a flush must not leave the flag set, or Receive would refuse samples
    // after the next start.
    flushing_ = false;
    // Having no allocator is no error here, unlike on the output pin.
    if (allocator_)
        allocator_->Decommit();
    return S_OK;
}

}  // namespace dsb
