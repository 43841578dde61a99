/*
 * Hands out a fixed set of media samples whose buffers are slices of one VirtualAlloc region. The
 * allocator's SetProperties fixes count, size and alignment, Commit creates region and samples,
 * and GetBuffer takes a sample from the free list. The sample's last Release sends it back through
 * ReleaseBuffer instead of deleting it. Decommit makes GetBuffer fail, but the region stays until
 * the last sample is back. One SRW lock guards the allocator's state; a sample's own fields have
 * no lock.
 */
#include "memallocator.h"

#include "mediatype.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vfwmsgs.h>

namespace dsb {

namespace {

// VirtualAlloc's regions start on this boundary; a larger alignment is made by
// allocating more and starting later.
constexpr LONG kRegionAlign = 65536;

}  // namespace

// ---- media sample ----

CMediaSample::CMediaSample(CMemAllocator *owner, BYTE *buffer, LONG size)
    : owner_(owner), buffer_(buffer), size_(size), actual_(size)
{
}

// Frees an attached media type; the buffer is part of the allocator's region and is not the
// sample's to free.
CMediaSample::~CMediaSample() { Reset(); }

STDMETHODIMP CMediaSample::QueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    // IMediaSample2 derives from IMediaSample, so one pointer serves all three interfaces.
    if (riid == IID_IUnknown || riid == IID_IMediaSample || riid == IID_IMediaSample2) {
        *ppv = static_cast<IMediaSample2 *>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CMediaSample::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }

STDMETHODIMP_(ULONG) CMediaSample::Release()
{
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0) {
        // The allocator may delete this sample (a decommitted allocator frees its
        // memory with the last sample): nothing of it is touched afterwards.
        owner_->ReleaseBuffer(this);
        return 0;
    }
    return static_cast<ULONG>(n);
}

// Restores the state of a new sample, so that times, flags and type do not leak into the next use.
// The data length goes back to the full buffer size.
void CMediaSample::Reset()
{
    if (type_) {
        DeleteMediaType(type_);
        type_ = nullptr;
    }
    flags_ = 0;
    typeFlags_ = 0;
    streamId_ = AM_STREAM_MEDIA;
    start_ = stop_ = 0;
    mediaStart_ = mediaStop_ = 0;
    mediaTimeSet_ = false;
    actual_ = size_;
}

HRESULT CMediaSample::SetFlag(DWORD flag, BOOL on)
{
    flags_ = on ? (flags_ | flag) : (flags_ & ~flag);
    return S_OK;
}

STDMETHODIMP CMediaSample::GetPointer(BYTE **buffer)
{
    if (!buffer)
        return E_POINTER;
    *buffer = buffer_;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetTime(REFERENCE_TIME *start, REFERENCE_TIME *stop)
{
    if (!start || !stop)
        return E_POINTER;
    if (!(flags_ & AM_SAMPLE_TIMEVALID))
        return VFW_E_SAMPLE_TIME_NOT_SET;
    *start = start_;
    // Without a stop time the sample is reported as one unit long, and the success code
    // VFW_S_NO_STOP_TIME tells the caller that the stop was made up.
    if (flags_ & AM_SAMPLE_STOPVALID) {
        *stop = stop_;
        return S_OK;
    }
    *stop = start_ + 1;
    return VFW_S_NO_STOP_TIME;
}

STDMETHODIMP CMediaSample::SetTime(REFERENCE_TIME *start, REFERENCE_TIME *stop)
{
    // Both flags are cleared first, so setting only a start also drops an earlier stop time.
    flags_ &= ~(AM_SAMPLE_TIMEVALID | AM_SAMPLE_STOPVALID);
    if (!start)
        return S_OK;  // no time: a stop alone means nothing
    start_ = *start;
    flags_ |= AM_SAMPLE_TIMEVALID;
    if (stop) {
        stop_ = *stop;
        flags_ |= AM_SAMPLE_STOPVALID;
    }
    return S_OK;
}

STDMETHODIMP CMediaSample::SetActualDataLength(LONG length)
{
    if (length < 0 || length > size_)
        return VFW_E_BUFFER_OVERFLOW;
    actual_ = length;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetMediaType(AM_MEDIA_TYPE **type)
{
    if (!type)
        return E_POINTER;
    *type = nullptr;
    // No attached type means that the format has not changed; S_FALSE with a null pointer says so.
    // Otherwise the caller gets a copy, to be freed with DeleteMediaType.
    if (!type_)
        return S_FALSE;
    *type = CreateMediaType(type_);
    return *type ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CMediaSample::SetMediaType(AM_MEDIA_TYPE *type)
{
    AM_MEDIA_TYPE *copy = nullptr;
    if (type) {
        // Copied before the old type is deleted, so running out of memory leaves the sample as it
        // was. It also allows type to be the sample's own type_.
        copy = CreateMediaType(type);
        if (!copy)
            return E_OUTOFMEMORY;
    }
    if (type_)
        DeleteMediaType(type_);
    type_ = copy;
    return SetFlag(AM_SAMPLE_TYPECHANGED, copy != nullptr);
}

STDMETHODIMP CMediaSample::GetMediaTime(LONGLONG *start, LONGLONG *stop)
{
    if (!start || !stop)
        return E_POINTER;
    if (!mediaTimeSet_)
        return VFW_E_MEDIA_TIME_NOT_SET;
    *start = mediaStart_;
    *stop = mediaStop_;
    return S_OK;
}

STDMETHODIMP CMediaSample::SetMediaTime(LONGLONG *start, LONGLONG *stop)
{
    // Two nulls clear the media time, while a single null is an error that leaves the old values
    // alone.
    if (!start && !stop) {
        mediaTimeSet_ = false;
        return S_OK;
    }
    if (!start || !stop)
        return E_POINTER;
    mediaStart_ = *start;
    mediaStop_ = *stop;
    mediaTimeSet_ = true;
    return S_OK;
}

STDMETHODIMP CMediaSample::GetProperties(DWORD size, BYTE *properties)
{
    if (!properties)
        return E_POINTER;
    AM_SAMPLE2_PROPERTIES p = {};
    // A smaller size gets only the leading part of the structure, and cbData says how many bytes
    // were filled.
    p.cbData = std::min<DWORD>(size, sizeof p);
    p.dwTypeSpecificFlags = typeFlags_;
    p.dwSampleFlags = flags_;
    p.lActual = actual_;
    p.tStart = start_;
    p.tStop = stop_;
    p.dwStreamId = streamId_;
    // Lent, not copied: the pointer is valid only as long as the sample keeps this type, and the
    // caller must not free it.
    p.pMediaType = type_;
    p.pbBuffer = buffer_;
    p.cbBuffer = size_;
    std::memcpy(properties, &p, p.cbData);
    return S_OK;
}

STDMETHODIMP CMediaSample::SetProperties(DWORD size, const BYTE *properties)
{
    if (!properties)
        return E_POINTER;
    // The fields the caller's size covers are set, the others kept; a size that
    // ends inside a field, or a cbData that disagrees with it, is refused.
    static const DWORD kEnds[] = {offsetof(AM_SAMPLE2_PROPERTIES, dwTypeSpecificFlags),
                                  offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags),
                                  offsetof(AM_SAMPLE2_PROPERTIES, lActual),
                                  offsetof(AM_SAMPLE2_PROPERTIES, tStart),
                                  offsetof(AM_SAMPLE2_PROPERTIES, tStop),
                                  offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId),
                                  offsetof(AM_SAMPLE2_PROPERTIES, pMediaType),
                                  offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer),
                                  offsetof(AM_SAMPLE2_PROPERTIES, cbBuffer),
                                  sizeof(AM_SAMPLE2_PROPERTIES)};
    // For example, 16 is the offset of tStart, so it covers the two flag fields and lActual and is
    // accepted; 18 would end inside tStart and is refused.
    if (size < sizeof(DWORD) || std::find(std::begin(kEnds), std::end(kEnds), size) == std::end(kEnds))
        return E_INVALIDARG;
    AM_SAMPLE2_PROPERTIES p;
    // Starts from the current values, so fields beyond size pass the checks below and are written
    // back unchanged. cbData is within even the smallest size and always comes from the caller.
    GetProperties(sizeof p, reinterpret_cast<BYTE *>(&p));
    std::memcpy(&p, properties, size);
    if (p.cbData != size)
        return E_INVALIDARG;
    if (p.pbBuffer != buffer_ || p.cbBuffer != size_)
        return E_INVALIDARG;  // the buffer is the allocator's
    if (p.lActual < 0 || p.lActual > size_)
        return VFW_E_BUFFER_OVERFLOW;
    // The one step that can still fail comes before the plain assignments, so an error leaves the
    // sample unchanged. A pointer equal to type_ means that the type is kept.
    if (p.pMediaType != type_) {
        HRESULT hr = SetMediaType(p.pMediaType);
        if (FAILED(hr))
            return hr;
    }
    typeFlags_ = p.dwTypeSpecificFlags;
    // The type-changed bit follows what SetMediaType recorded; the caller's value for it is
    // ignored.
    flags_ = (p.dwSampleFlags & ~AM_SAMPLE_TYPECHANGED) | (flags_ & AM_SAMPLE_TYPECHANGED);
    actual_ = p.lActual;
    start_ = p.tStart;
    stop_ = p.tStop;
    streamId_ = p.dwStreamId;
    return S_OK;
}

// ---- allocator ----

CMemAllocator::CMemAllocator() : CUnknown(nullptr) {}

CMemAllocator::~CMemAllocator()
{
    // Every sample handed out holds a reference: all are free here.
    AcquireSRWLockExclusive(&lock_);
    // Needed when the allocator goes away while still committed, with its region allocated.
    FreeLocked();
    ReleaseSRWLockExclusive(&lock_);
}

HRESULT CMemAllocator::Create(IMemAllocator **out)
{
    if (!out)
        return E_POINTER;
    auto *a = new (std::nothrow) CMemAllocator();
    *out = a;
    if (!a)
        return E_OUTOFMEMORY;
    // Gives the caller a reference of its own.
    a->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE CMemAllocator::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IMemAllocator)
        return GetInterface(static_cast<IMemAllocator *>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES *request, ALLOCATOR_PROPERTIES *actual)
{
    if (!request || !actual)
        return E_POINTER;
    const LONG align = request->cbAlign;
    // A power of two has a single bit set, so align & (align - 1) is zero: 16 & 15 is 0, but 24 &
    // 23 is 16.
    if (align <= 0 || (align & (align - 1)) != 0)
        return VFW_E_BADALIGN;
    if (request->cBuffers < 0 || request->cbBuffer < 0 || request->cbPrefix < 0)
        return E_INVALIDARG;
    // Prefix and buffer together are a whole number of alignments, so every
    // buffer's prefix starts aligned.
    long long whole = static_cast<long long>(request->cbBuffer) + request->cbPrefix + align - 1;
    // With a buffer of 1000, a prefix of 4 and an alignment of 16, the sum is 1019 and is cut to
    // 1008. The buffer then becomes 1004 bytes, 4 more than requested.
    whole -= whole % align;
    // The first test bounds whole by LONG_MAX, so the product in the second stays below 2^62 and
    // cannot overflow.
    if (whole > LONG_MAX || whole * request->cBuffers > static_cast<long long>(SIZE_MAX / 2))
        return E_OUTOFMEMORY;
    AcquireSRWLockExclusive(&lock_);
    HRESULT hr = S_OK;
    // Sizes may change only while no region exists, because living samples were cut to the old
    // ones.
    if (committed_) {
        hr = VFW_E_ALREADY_COMMITTED;
    } else if (memory_) {
        hr = VFW_E_BUFFERS_OUTSTANDING;  // decommitted, but samples are still out
    } else {
        props_.cBuffers = request->cBuffers;
        props_.cbBuffer = static_cast<LONG>(whole) - request->cbPrefix;
        props_.cbAlign = align;
        props_.cbPrefix = request->cbPrefix;
        propsSet_ = true;
        *actual = props_;
    }
    ReleaseSRWLockExclusive(&lock_);
    return hr;
}

STDMETHODIMP CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES *props)
{
    if (!props)
        return E_POINTER;
    AcquireSRWLockShared(&lock_);
    *props = props_;
    ReleaseSRWLockShared(&lock_);
    return S_OK;
}

STDMETHODIMP CMemAllocator::Commit()
{
    AcquireSRWLockExclusive(&lock_);
    HRESULT hr = S_OK;
    if (committed_) {
        // Nothing to do.
    } else if (!propsSet_ || props_.cBuffers == 0 || props_.cbBuffer + props_.cbPrefix == 0) {
        hr = VFW_E_SIZENOTSET;
    } else if (memory_) {
        // Nothing is allocated: samples already free can be handed out at once, and those still
        // out rejoin the list when released.
        committed_ = true;  // the samples of before the decommit are still there
    } else {
        const size_t stride = static_cast<size_t>(props_.cbBuffer) + props_.cbPrefix;
        // Smaller alignments are powers of two that divide the region boundary, so the region's
        // start already satisfies them.
        const size_t extra = props_.cbAlign > kRegionAlign ? props_.cbAlign : 0;
        memory_ = static_cast<BYTE *>(
            VirtualAlloc(nullptr, stride * props_.cBuffers + extra, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        if (!memory_) {
            hr = E_OUTOFMEMORY;
        } else {
            BYTE *at = memory_;
            // Moves to the next aligned address: with an alignment of 131072 and a remainder of
            // 65536, it skips 65536 bytes. The outer modulo makes the skip zero when the start is
            // already aligned. The skip is always less than extra, so the last buffer still fits.
            if (extra)
                at += (props_.cbAlign - reinterpret_cast<uintptr_t>(at) % props_.cbAlign) % props_.cbAlign;
            // Reserving for all samples here means that later push_back calls, including the one
            // in ReleaseBuffer, do not reallocate.
            samples_.reserve(props_.cBuffers);
            free_.reserve(props_.cBuffers);
            for (LONG i = 0; i < props_.cBuffers && hr == S_OK; ++i, at += stride) {
                auto *s = new (std::nothrow) CMediaSample(this, at + props_.cbPrefix, props_.cbBuffer);
                if (!s) {
                    hr = E_OUTOFMEMORY;
                    break;
                }
                samples_.push_back(s);
                free_.push_back(s);
            }
            if (hr == S_OK)
                committed_ = true;
            else
                FreeLocked();
        }
    }
    ReleaseSRWLockExclusive(&lock_);
    return hr;
}

STDMETHODIMP CMemAllocator::Decommit()
{
    AcquireSRWLockExclusive(&lock_);
    if (committed_) {
        committed_ = false;
        // Samples still out free the memory when the last of them comes back.
        if (free_.size() == samples_.size())
            FreeLocked();
        // Wakes all waiters, since no sample may ever come for them. Each checks committed_ again
        // and leaves with VFW_E_NOT_COMMITTED, unless a new Commit got the lock first.
        if (waiters_)
            WakeAllConditionVariable(&freed_);
    }
    ReleaseSRWLockExclusive(&lock_);
    return S_OK;
}

STDMETHODIMP CMemAllocator::GetBuffer(IMediaSample **sample, REFERENCE_TIME *, REFERENCE_TIME *, DWORD flags)
{
    if (!sample)
        return E_POINTER;
    *sample = nullptr;
    AcquireSRWLockExclusive(&lock_);
    HRESULT hr = S_OK;
    // Every wake-up starts the checks afresh: it may be spurious, another thread may have taken
    // the sample, or the allocator may have been decommitted meanwhile.
    for (;;) {
        if (!committed_) {
            hr = VFW_E_NOT_COMMITTED;
            break;
        }
        if (!free_.empty()) {
            // The sample returned last is reused first.
            CMediaSample *s = free_.back();
            free_.pop_back();
            // A plain write is enough, as nobody else holds a free sample. The count becomes the
            // caller's reference.
            s->refs_ = 1;
            *sample = s;
            break;
        }
        if (flags & AM_GBF_NOWAIT) {
            hr = VFW_E_TIMEOUT;
            break;
        }
        ++waiters_;
        // Gives up the lock while asleep, so ReleaseBuffer and Decommit can get in, and holds it
        // again on return.
        SleepConditionVariableSRW(&freed_, &lock_, INFINITE, 0);
        --waiters_;
    }
    ReleaseSRWLockExclusive(&lock_);
    // Each sample out keeps its allocator alive.
    if (hr == S_OK)
        AddRef();
    return hr;
}

STDMETHODIMP CMemAllocator::ReleaseBuffer(IMediaSample *sample)
{
    if (!sample)
        return E_POINTER;
    AcquireSRWLockExclusive(&lock_);
    // Only a sample of ours whose last reference is gone and that is not free yet.
    auto it = std::find_if(samples_.begin(), samples_.end(),
                           [sample](CMediaSample *s) { return static_cast<IMediaSample *>(s) == sample; });
    // A sample already returned has a zero count too, so only the search of the free list catches
    // a second return.
    if (it == samples_.end() || (*it)->refs_ != 0 || std::find(free_.begin(), free_.end(), *it) != free_.end()) {
        ReleaseSRWLockExclusive(&lock_);
        return E_INVALIDARG;
    }
    CMediaSample *s = *it;
    s->Reset();
    free_.push_back(s);
    // The last sample back after a Decommit frees the region, and s is gone from then on.
    // Otherwise one waiter is woken, because one sample became free.
    if (!committed_ && free_.size() == samples_.size())
        FreeLocked();
    else if (waiters_)
        WakeConditionVariable(&freed_);
    ReleaseSRWLockExclusive(&lock_);
    // Must follow the unlock: the destructor takes the same lock, and the lock disappears with the
    // allocator.
    Release();  // GetBuffer's reference; may delete the allocator
    return S_OK;
}

// The caller holds the lock exclusively and no sample may be out, since all are deleted here.
// Clearing memory_ is what lets SetProperties accept new sizes and makes the next Commit allocate
// again.
void CMemAllocator::FreeLocked()
{
    for (CMediaSample *s : samples_)
        delete s;
    samples_.clear();
    free_.clear();
    if (memory_)
        VirtualFree(memory_, 0, MEM_RELEASE);
    memory_ = nullptr;
}

}  // namespace dsb
