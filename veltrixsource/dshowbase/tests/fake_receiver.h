// A downstream input pin that logs what reaches it, for the queue and pin tests.
#pragma once
#include "unknown.h"

#include <strmif.h>
#include <vfwmsgs.h>

#include <string>
#include <vector>

namespace fake {

// Plays a connected input pin and records samples, end of stream, flushes and segments as short
// strings, each with the thread that delivered it. A test sets the result, delay and blocking
// fields first, lets the code under test deliver, then reads Log(). Both interfaces feed Add,
// which appends to log and threads under one lock, so entries at the same index belong to the same
// call. Negotiation and information queries give fixed answers and are not logged.
class Receiver final : public IPin, public IMemInputPin {
public:
    HRESULT canBlock = S_OK;
    HRESULT receiveResult = S_OK;
    DWORD receiveDelayMs = 0;
    std::vector<std::string> log;
    std::vector<DWORD> threads;
    dsb::CCritSec lock;
    // Reaching 0 deletes nothing: the test owns the object and must keep it alive while others
    // hold pointers to it.
    LONG refs = 1;

    // Returns a copy made under the lock, so a test can compare it while another thread is still
    // delivering.
    std::vector<std::string> Log()
    {
        dsb::CAutoLock l(&lock);
        return log;
    }

    STDMETHODIMP QueryInterface(REFIID riid, void **ppv) override
    {
        // IUnknown is reachable through both bases. Answering it through IPin each time keeps a
        // single COM identity.
        if (riid == IID_IUnknown || riid == IID_IPin)
            *ppv = static_cast<IPin *>(this);
        else if (riid == IID_IMemInputPin)
            *ppv = static_cast<IMemInputPin *>(this);
        else
            return *ppv = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return InterlockedIncrement(&refs); }
    STDMETHODIMP_(ULONG) Release() override { return InterlockedDecrement(&refs); }

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator **) override { return VFW_E_NO_ALLOCATOR; }
    STDMETHODIMP NotifyAllocator(IMemAllocator *, BOOL) override { return S_OK; }
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES *) override { return E_NOTIMPL; }
    STDMETHODIMP Receive(IMediaSample *s) override
    {
        // Sleeps before logging and outside the lock, so a slow delivery does not hold up Log().
        if (receiveDelayMs)
            Sleep(receiveDelayMs);
        // A sample with 40 bytes of data is logged as S40, even when receiveResult is a failure.
        Add("S" + std::to_string(s->GetActualDataLength()));
        return receiveResult;
    }
    STDMETHODIMP ReceiveMultiple(IMediaSample **, long, long *) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveCanBlock() override { return canBlock; }

    // IPin
    STDMETHODIMP Connect(IPin *, const AM_MEDIA_TYPE *) override { return E_NOTIMPL; }
    STDMETHODIMP ReceiveConnection(IPin *, const AM_MEDIA_TYPE *) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect() override { return E_NOTIMPL; }
    STDMETHODIMP ConnectedTo(IPin **) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE *) override { return E_NOTIMPL; }
    STDMETHODIMP QueryPinInfo(PIN_INFO *) override { return E_NOTIMPL; }
    STDMETHODIMP QueryDirection(PIN_DIRECTION *d) override { return *d = PINDIR_INPUT, S_OK; }
    STDMETHODIMP QueryId(LPWSTR *) override { return E_NOTIMPL; }
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE *) override { return S_OK; }
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes **) override { return E_NOTIMPL; }
    STDMETHODIMP QueryInternalConnections(IPin **, ULONG *) override { return E_NOTIMPL; }
    STDMETHODIMP EndOfStream() override { return Add("EOS"), S_OK; }
    STDMETHODIMP BeginFlush() override { return Add("BF"), S_OK; }
    STDMETHODIMP EndFlush() override { return Add("EF"), S_OK; }
    STDMETHODIMP NewSegment(REFERENCE_TIME a, REFERENCE_TIME b, double) override
    {
        // Times 0 and 100 give SEG0-100. The rate is not recorded.
        return Add("SEG" + std::to_string(a) + "-" + std::to_string(b)), S_OK;
    }

private:
    void Add(const std::string &s)
    {
        dsb::CAutoLock l(&lock);
        log.push_back(s);
        threads.push_back(GetCurrentThreadId());
    }
};

}  // namespace fake
