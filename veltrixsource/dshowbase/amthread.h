// A worker thread driven by request/reply commands: the caller posts one command
// and waits for the worker's reply; the worker polls or waits for commands.
#pragma once
#include "unknown.h"

namespace dsb {

class CAMThread {
public:
    CAMThread();
    virtual ~CAMThread();
    CAMThread(const CAMThread &) = delete;
    CAMThread &operator=(const CAMThread &) = delete;

    // Starts the thread; false when it already exists or cannot be started.
    bool Create();
    // Posts `request` and waits for the worker's Reply (E_FAIL without a thread).
    DWORD CallWorker(DWORD request);
    // Worker side.
    DWORD GetRequest();
    // Whether a request is pending (it stays pending for GetRequest); no wait on the
    // event when none is.
    bool CheckRequest(DWORD *request);
    // Waits until a request is pending, Wake was called or `ms` have passed:
    // kWaitRequest, kWaitWoken or kWaitTimeout. A request stays pending; a wake is
    // kept for the next wait when none is in progress, and taken by the wait that
    // reports it. No kernel object: under wine neither side asks the server.
    enum WaitResult { kWaitRequest, kWaitWoken, kWaitTimeout };
    WaitResult WaitForRequestOrWake(DWORD ms);
    // Any thread.
    void Wake();
    void Reply(DWORD result);

    bool ThreadExists() const { return thread_ != nullptr; }
    // Takes the thread handle out (atomically) so exactly one caller joins it.
    HANDLE DetachHandle();
    // Waits for the thread to end and closes its handle.
    void Close();

protected:
    virtual DWORD ThreadProc() = 0;

private:
    static DWORD WINAPI Entry(void *self);
    void NotifyWaiter(bool wake);

    HANDLE volatile thread_ = nullptr;
    CAMEvent requestEvent_;
    CAMEvent replyEvent_;
    CCritSec accessLock_;
    DWORD request_ = 0;
    DWORD reply_ = 0;
    volatile LONG pending_ = 0;  // from CallWorker's post to the worker's Reply
    SRWLOCK wakeLock_ = SRWLOCK_INIT;
    CONDITION_VARIABLE wakeCondition_ = CONDITION_VARIABLE_INIT;
    bool woken_ = false;  // under wakeLock_
};

}  // namespace dsb
