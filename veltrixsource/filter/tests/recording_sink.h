// A renderer of our own for the graph tests: accepts any media type and records
// every sample (times, size, bytes), end of stream and the connection type.
// With keepBytes off it records times and sizes only (for measuring the filter).
// Its Receive never waits; it says it may block (as a renderer does, so the
// filter delivers through its output queue's thread) unless receiveCanBlock is off.
#pragma once
#include "basefilter.h"
#include "basepin.h"

#include <string>
#include <vector>

namespace testsink {

// {6F0B3E52-3C1A-4D8B-8E2F-5A7C9D1B2E40}
extern const GUID CLSID_RecordingSink;

struct Sample {
    REFERENCE_TIME start = 0, stop = 0;
    bool sync = false;
    size_t size = 0;
    LONGLONG arrival = 0;  // QueryPerformanceCounter when the pin delivered it
    std::string bytes;     // empty when the sink does not keep bytes
};

class RecordingSink;

class RecordingPin final : public dsb::CBaseInputPin {
public:
    RecordingPin(RecordingSink *sink, dsb::CCritSec *lock, HRESULT *hr);
    HRESULT CheckMediaType(const dsb::CMediaType *mt) override;
    STDMETHODIMP Receive(IMediaSample *sample) override;
    STDMETHODIMP ReceiveCanBlock() override;
    STDMETHODIMP EndOfStream() override;

private:
    RecordingSink *sink_;
};

class RecordingSink final : public dsb::CBaseFilter, public IAMFilterMiscFlags {
public:
    RecordingSink();
    ~RecordingSink() override;
    DSB_DECLARE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override;
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }
    int GetPinCount() override { return 1; }
    dsb::CBasePin *GetPin(int n) override { return n == 0 ? pin_ : nullptr; }

    // Waits until `count` samples arrived (or end of stream); false on timeout.
    bool WaitSamples(size_t count, DWORD ms);
    bool WaitEndOfStream(DWORD ms) { return eos_.Wait(ms); }
    std::vector<Sample> Samples();
    // QueryPerformanceCounter when the first sample arrived; 0 before.
    LONGLONG FirstArrival();
    // Signalled (and left so) once the first sample has arrived.
    HANDLE FirstSampleEvent() const { return first_.Handle(); }
    int EndOfStreamCount() const { return eosCount_; }
    IPin *InputPin() { return pin_; }

    static volatile LONG live;  // sinks alive in this process
    // Keeps every sample it receives (the allocator runs dry) until ReleaseHeld.
    volatile bool holdSamples = false;
    volatile bool keepBytes = true;
    volatile bool receiveCanBlock = true;
    void ReleaseHeld();

private:
    friend class RecordingPin;
    void Record(Sample s);
    void RecordEndOfStream();

    dsb::CCritSec filterLock_;
    dsb::CCritSec dataLock_;
    RecordingPin *pin_ = nullptr;
    std::vector<Sample> samples_;
    LONGLONG firstArrival_ = 0;
    std::vector<IMediaSample *> held_;
    dsb::CAMEvent arrived_;
    volatile LONG waiting_ = 0;  // a WaitSamples is waiting for arrived_
    dsb::CAMEvent first_{true};
    dsb::CAMEvent eos_{true};
    volatile LONG eosCount_ = 0;
};

}  // namespace testsink
