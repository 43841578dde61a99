/*
 * Stores what an upstream filter delivers so that a test can inspect it from another thread. The
 * pin turns each accepted media sample into a Sample and hands it to the sink, which appends it
 * under dataLock_ and signals events for waiting tests. End of stream takes its own path: a count,
 * an event and EC_COMPLETE to the graph. Samples held back are references owned by the sink, given
 * up in ReleaseHeld or at the latest in the destructor.
 */
#include "recording_sink.h"

#include <evcode.h>
#include <vfwmsgs.h>

namespace testsink {

const GUID CLSID_RecordingSink = {0x6F0B3E52, 0x3C1A, 0x4D8B, {0x8E, 0x2F, 0x5A, 0x7C, 0x9D, 0x1B, 0x2E, 0x40}};
volatile LONG RecordingSink::live = 0;

RecordingPin::RecordingPin(RecordingSink *sink, dsb::CCritSec *lock, HRESULT *hr)
    : dsb::CBaseInputPin(L"In", sink, lock, hr), sink_(sink)
{
}

HRESULT RecordingPin::CheckMediaType(const dsb::CMediaType *mt) { return mt && mt->IsValid() ? S_OK : S_FALSE; }

STDMETHODIMP RecordingPin::Receive(IMediaSample *sample)
{
    HRESULT hr = dsb::CBaseInputPin::Receive(sample);
    // Success codes other than S_OK, such as S_FALSE, also leave here, so a sample the base class
    // did not take is not recorded.
    if (hr != S_OK)
        return hr;
    Sample s;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    s.arrival = now.QuadPart;
    sample->GetTime(&s.start, &s.stop);
    s.sync = sample->IsSyncPoint() == S_OK;
    s.size = static_cast<size_t>(sample->GetActualDataLength());
    if (sink_->keepBytes) {
        BYTE *p = nullptr;
        sample->GetPointer(&p);
        s.bytes.assign(reinterpret_cast<char *>(p), s.size);
    }
    if (sink_->holdSamples) {
        sample->AddRef();
        dsb::CAutoLock lock(&sink_->dataLock_);
        sink_->held_.push_back(sample);
    }
    // Recorded last, so a test woken by WaitSamples finds a held sample already in held_ and
    // ReleaseHeld covers it.
    sink_->Record(std::move(s));
    return S_OK;
}

STDMETHODIMP RecordingPin::ReceiveCanBlock() { return sink_->receiveCanBlock ? S_OK : S_FALSE; }

STDMETHODIMP RecordingPin::EndOfStream()
{
    sink_->RecordEndOfStream();
    return S_OK;
}

RecordingSink::RecordingSink() : dsb::CBaseFilter(L"sink", nullptr, &filterLock_, CLSID_RecordingSink)
{
    HRESULT hr = S_OK;
    pin_ = new RecordingPin(this, &filterLock_, &hr);
    InterlockedIncrement(&live);
}

void RecordingSink::ReleaseHeld()
{
    dsb::CAutoLock lock(&dataLock_);
    for (IMediaSample *s : held_)
        s->Release();
    held_.clear();
}

RecordingSink::~RecordingSink()
{
    ReleaseHeld();
    delete pin_;
    InterlockedDecrement(&live);
}

HRESULT STDMETHODCALLTYPE RecordingSink::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (riid == IID_IAMFilterMiscFlags)
        return dsb::GetInterface(static_cast<IAMFilterMiscFlags *>(this), ppv);
    return dsb::CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

void RecordingSink::Record(Sample s)
{
    bool first;
    {
        dsb::CAutoLock lock(&dataLock_);
        // Decided under the lock, so one sample only can count as the first and set firstArrival_.
        first = samples_.empty();
        if (first)
            firstArrival_ = s.arrival;
        samples_.push_back(std::move(s));
    }
    if (first)
        first_.Set();
    // Only a waiter is told: the sink costs the delivering thread nothing more per sample.
    if (InterlockedExchange(&waiting_, 0))
        arrived_.Set();
}

void RecordingSink::RecordEndOfStream()
{
    InterlockedIncrement(&eosCount_);
    eos_.Set();
    NotifyEvent(EC_COMPLETE, S_OK, 0);
}

bool RecordingSink::WaitSamples(size_t count, DWORD ms)
{
    // The sum may wrap; the signed difference below still holds. From 0xFFFFFFF0 with 100 ms the
    // limit is 0x54, and at tick 0x10 there are 68 ms left.
    DWORD until = GetTickCount() + ms;
    for (;;) {
        // Announced before the count is read, so a sample recorded after it sets the event.
        InterlockedExchange(&waiting_, 1);
        {
            dsb::CAutoLock lock(&dataLock_);
            if (samples_.size() >= count)
                return true;
        }
        DWORD now = GetTickCount();
        if (static_cast<LONG>(until - now) <= 0)
            return false;
        // A signal left over from an earlier wait costs just one more pass, because the count is
        // read again.
        arrived_.Wait(until - now);
    }
}

std::vector<Sample> RecordingSink::Samples()
{
    dsb::CAutoLock lock(&dataLock_);
    return samples_;
}

LONGLONG RecordingSink::FirstArrival()
{
    dsb::CAutoLock lock(&dataLock_);
    return firstArrival_;
}

}  // namespace testsink
