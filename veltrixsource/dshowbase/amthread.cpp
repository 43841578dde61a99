#include "amthread.h"

namespace dsb {

CAMThread::CAMThread() = default;

CAMThread::~CAMThread() { Close(); }

DWORD WINAPI CAMThread::Entry(void *self) { return static_cast<CAMThread *>(self)->ThreadProc(); }

bool CAMThread::Create()
{
    CAutoLock lock(&accessLock_);
    if (ThreadExists())
        return false;
    DWORD id = 0;
    InterlockedExchange(&pending_, 0);
    thread_ = CreateThread(nullptr, 0, &CAMThread::Entry, this, 0, &id);
    return thread_ != nullptr;
}

DWORD CAMThread::CallWorker(DWORD request)
{
    CAutoLock lock(&accessLock_);
    if (!ThreadExists())
        return static_cast<DWORD>(E_FAIL);
    request_ = request;
    InterlockedExchange(&pending_, 1);
    requestEvent_.Set();
    NotifyWaiter(false);
    HANDLE both[2] = {replyEvent_.Handle(), thread_};
    // A worker that ends without replying must not hang the caller.
    if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0) {
        InterlockedExchange(&pending_, 0);
        return static_cast<DWORD>(E_FAIL);
    }
    return reply_;
}

DWORD CAMThread::GetRequest()
{
    requestEvent_.Wait();
    return request_;
}

bool CAMThread::CheckRequest(DWORD *request)
{
    // The flag spares the delivery loop's check on every frame its wait on the event;
    // it is raised before the event is set and lowered only by the Reply, so the event
    // stays the one record of a request.
    if (!pending_)
        return false;
    if (!requestEvent_.Check())
        return false;
    if (request)
        *request = request_;
    // Leave the request pending for GetRequest; the event is auto-reset, so set it again.
    requestEvent_.Set();
    return true;
}

void CAMThread::NotifyWaiter(bool wake)
{
    // Taken after the state changed, so a waiter either sees it or is asleep and woken.
    AcquireSRWLockExclusive(&wakeLock_);
    if (wake)
        woken_ = true;
    ReleaseSRWLockExclusive(&wakeLock_);
    WakeConditionVariable(&wakeCondition_);
}

void CAMThread::Wake() { NotifyWaiter(true); }

CAMThread::WaitResult CAMThread::WaitForRequestOrWake(DWORD ms)
{
    const DWORD begin = GetTickCount();
    WaitResult result;
    AcquireSRWLockExclusive(&wakeLock_);
    for (;;) {
        if (pending_) {
            result = kWaitRequest;
            break;
        }
        if (woken_) {
            woken_ = false;
            result = kWaitWoken;
            break;
        }
        DWORD waited = GetTickCount() - begin;
        if (waited >= ms) {
            result = kWaitTimeout;
            break;
        }
        SleepConditionVariableSRW(&wakeCondition_, &wakeLock_, ms - waited, 0);
    }
    ReleaseSRWLockExclusive(&wakeLock_);
    return result;
}

void CAMThread::Reply(DWORD result)
{
    // Consume the pending request (CheckRequest re-armed it).
    requestEvent_.Check();
    InterlockedExchange(&pending_, 0);
    reply_ = result;
    replyEvent_.Set();
}

HANDLE CAMThread::DetachHandle()
{
    return static_cast<HANDLE>(InterlockedExchangePointer(reinterpret_cast<PVOID volatile *>(&thread_), nullptr));
}

void CAMThread::Close()
{
    HANDLE h = DetachHandle();
    if (h) {
        WaitForSingleObject(h, INFINITE);
        CloseHandle(h);
    }
}

}  // namespace dsb
