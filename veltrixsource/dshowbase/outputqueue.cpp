/*
 * Feeds a downstream input pin. Receive, EOS and NewSegment wrap their work in an Item for Push,
 * which either calls Send at once or appends to items_, guarded by lock_, for ThreadLoop to send.
 * BeginFlush and EndFlush bypass the queue and must be paired: in between, Receive refuses
 * samples, and EndFlush clears the result. hr_ carries what the receiver answered back to later
 * callers.
 */
#include "outputqueue.h"

namespace dsb {

COutputQueue::COutputQueue(IPin *input, HRESULT *hr, bool autoDecide, bool queue, LONG, bool, LONG, int priority)
    : pin_(input)
{
    if (!input || FAILED(input->QueryInterface(IID_IMemInputPin, reinterpret_cast<void **>(&input_)))) {
        input_ = nullptr;
        if (hr)
            *hr = E_NOINTERFACE;
        return;
    }
    pin_->AddRef();
    bool threaded = autoDecide ? input_->ReceiveCanBlock() == S_OK : queue;
    idle_.Set();
    if (threaded) {
        DWORD id = 0;
        thread_ = CreateThread(nullptr, 0, &COutputQueue::Entry, this, 0, &id);
        if (!thread_) {
            if (hr)
                *hr = E_OUTOFMEMORY;
            return;
        }
        SetThreadPriority(thread_, priority);
    }
}

COutputQueue::~COutputQueue()
{
    if (thread_) {
        terminate_ = true;
        wake_.Set();
        WaitForSingleObject(thread_, INFINITE);
        CloseHandle(thread_);
    }
    DropQueued();
    if (input_)
        input_->Release();
    if (pin_)
        pin_->Release();
}

DWORD WINAPI COutputQueue::Entry(void *self)
{
    static_cast<COutputQueue *>(self)->ThreadLoop();
    return 0;
}

void COutputQueue::ThreadLoop()
{
    for (;;) {
        Item item{};
        bool have = false;
        {
            CAutoLock lock(&lock_);
            if (!items_.empty()) {
                item = items_.front();
                items_.pop_front();
                have = true;
            } else {
                // Set under lock_, like the Reset in Push, so it cannot hide an item pushed
                // meanwhile. The item taken last has already been through Send, so idle_ also
                // means that no delivery is under way.
                idle_.Set();
            }
        }
        if (have) {
            Send(item);
            continue;
        }
        // Tested only when the queue is empty, so items still queued at destruction go out before
        // the thread ends.
        if (terminate_)
            return;
        wake_.Wait();
    }
}

void COutputQueue::Send(const Item &item)
{
    switch (item.kind) {
    case Kind::Sample: {
        HRESULT hr = flushing_ ? S_FALSE : input_->Receive(item.sample);
        item.sample->Release();
        // A failure sticks until EndFlush. S_FALSE can still give way to a later failure code.
        if (hr != S_OK && SUCCEEDED(hr_))
            hr_ = hr == S_FALSE ? S_FALSE : hr;
        break;
    }
    case Kind::EndOfStream:
        if (!flushing_)
            pin_->EndOfStream();
        break;
    case Kind::Segment: pin_->NewSegment(item.start, item.stop, item.rate); break;
    }
}

void COutputQueue::Push(const Item &item)
{
    if (!thread_) {
        Send(item);
        return;
    }
    {
        CAutoLock lock(&lock_);
        items_.push_back(item);
        idle_.Reset();
    }
    wake_.Set();
}

HRESULT COutputQueue::Receive(IMediaSample *sample)
{
    if (!sample)
        return E_POINTER;
    if (!input_ || flushing_ || hr_ != S_OK) {
        // The caller's reference was handed over, so a refused sample is released here too.
        sample->Release();
        return input_ ? hr_ : E_FAIL;
    }
    Push({Kind::Sample, sample, 0, 0, 0.0});
    // With a thread this reflects earlier deliveries, as the sample may still be queued; without
    // one it includes this sample.
    return hr_;
}

void COutputQueue::EOS()
{
    if (input_)
        Push({Kind::EndOfStream, nullptr, 0, 0, 0.0});
}

void COutputQueue::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    if (input_)
        Push({Kind::Segment, nullptr, start, stop, rate});
}

void COutputQueue::DropQueued()
{
    CAutoLock lock(&lock_);
    for (auto &item : items_)
        if (item.sample)
            item.sample->Release();
    items_.clear();
}

void COutputQueue::BeginFlush()
{
    if (!input_)
        return;
    // Flush goes straight through: the receiver must unblock now, not after the queue.
    flushing_ = true;
    DropQueued();
    pin_->BeginFlush();
}

void COutputQueue::EndFlush()
{
    if (!input_)
        return;
    // Lets a Send that was under way at BeginFlush finish, so no old sample reaches the pin after
    // its EndFlush.
    if (thread_)
        idle_.Wait();
    pin_->EndFlush();
    flushing_ = false;
    hr_ = S_OK;
}

}  // namespace dsb
