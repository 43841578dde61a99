// Delivers samples, end-of-stream and segments to a downstream input pin in order,
// on its own thread when the receiver may block, else directly.
#pragma once
#include "unknown.h"

#include <deque>
#include <strmif.h>

namespace dsb {

class COutputQueue {
public:
    // autoDecide: use a thread exactly when the receiver's ReceiveCanBlock is S_OK;
    // otherwise `queue` decides. Batching and list size only tune the original
    // design's caches and are accepted for compatibility.
    COutputQueue(IPin *input, HRESULT *hr, bool autoDecide = true, bool queue = true, LONG batch = 1,
                 bool exact = false, LONG listSize = 10, int priority = THREAD_PRIORITY_NORMAL);
    ~COutputQueue();
    COutputQueue(const COutputQueue &) = delete;
    COutputQueue &operator=(const COutputQueue &) = delete;

    // Takes over the caller's reference; returns the first failure seen downstream.
    HRESULT Receive(IMediaSample *sample);
    void EOS();
    void NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);
    void BeginFlush();
    void EndFlush();
    bool IsQueued() const { return thread_ != nullptr; }
    HRESULT Result() const { return hr_; }

private:
    enum class Kind { Sample, EndOfStream, Segment };
    struct Item {
        Kind kind;
        IMediaSample *sample;
        REFERENCE_TIME start, stop;
        double rate;
    };

    static DWORD WINAPI Entry(void *self);
    void ThreadLoop();
    void Push(const Item &item);
    void Send(const Item &item);
    void DropQueued();

    IPin *pin_ = nullptr;
    IMemInputPin *input_ = nullptr;
    HANDLE thread_ = nullptr;
    CCritSec lock_;
    CAMEvent wake_;
    CAMEvent idle_{true};
    std::deque<Item> items_;
    volatile bool terminate_ = false;
    volatile bool flushing_ = false;
    volatile HRESULT hr_ = S_OK;
};

}  // namespace dsb
