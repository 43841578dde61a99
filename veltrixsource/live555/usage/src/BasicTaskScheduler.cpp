#include "BasicUsageEnvironment.hh"
#include "NetCommon.h"
#include <algorithm>
#include <errno.h>
#ifdef _WIN32
#include <windows.h>
#endif

static int64_t nowMicroseconds() {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return (int64_t)tv.tv_sec * 1000000 + tv.tv_usec;
}

BasicTaskScheduler* BasicTaskScheduler::createNew() { return new BasicTaskScheduler; }

BasicTaskScheduler::BasicTaskScheduler() : fNextTaskId(1), fLastHandledSocket(-1), fLastError(0) {}

BasicTaskScheduler::~BasicTaskScheduler() {
  // The sockets may be closed by now, their numbers someone else's: only the
  // events go.
#ifdef _WIN32
  for (auto& h : fHandlers)
    if (h.event != NULL) CloseHandle((HANDLE)h.event);
#endif
}

TaskToken BasicTaskScheduler::scheduleDelayedTask(int64_t microseconds, TaskFunc* proc,
                                                  void* clientData) {
  if (microseconds < 0) microseconds = 0;
  uintptr_t id = fNextTaskId++;
  fDelayQueue.emplace(nowMicroseconds() + microseconds, Task{proc, clientData, id});
  return (TaskToken)id;
}

void BasicTaskScheduler::unscheduleDelayedTask(TaskToken& prevTask) {
  uintptr_t id = (uintptr_t)prevTask;
  prevTask = NULL;
  if (id == 0) return;
  for (auto it = fDelayQueue.begin(); it != fDelayQueue.end(); ++it) {
    if (it->second.id == id) {
      fDelayQueue.erase(it);
      return;
    }
  }
}

void BasicTaskScheduler::turnOnBackgroundReadHandling(int socketNum,
                                                      BackgroundHandlerProc* handlerProc,
                                                      void* clientData) {
  if (socketNum < 0) return;
  for (auto& h : fHandlers) {
    if (h.socketNum == socketNum) {
      h.proc = handlerProc;
      h.clientData = clientData;
      return;
    }
  }
  fHandlers.push_back(Handler{socketNum, handlerProc, clientData, NULL});
}

void BasicTaskScheduler::turnOffBackgroundReadHandling(int socketNum) {
  for (auto& h : fHandlers)
    if (h.socketNum == socketNum) dropSocketEvent(h);
  fHandlers.erase(std::remove_if(fHandlers.begin(), fHandlers.end(),
                                 [&](Handler const& h) { return h.socketNum == socketNum; }),
                  fHandlers.end());
}

void BasicTaskScheduler::useSocketEvent(int socketNum) {
#ifdef _WIN32
  for (auto& h : fHandlers) {
    if (h.socketNum != socketNum || h.event != NULL) continue;
    // Auto-reset: the wait that reports it takes the signal; a read re-arms it
    // while data is left.
    HANDLE event = CreateEventA(NULL, FALSE, FALSE, NULL);
    if (event == NULL) return;
    if (WSAEventSelect((SOCKET)socketNum, event, FD_READ | FD_CLOSE) != 0) {
      CloseHandle(event);
      return;
    }
    h.event = event;
  }
#else
  (void)socketNum;
#endif
}

void BasicTaskScheduler::stopSocketEvents() {
  for (auto& h : fHandlers) dropSocketEvent(h);
}

void BasicTaskScheduler::dropSocketEvent(Handler& h) {
#ifdef _WIN32
  if (h.event == NULL) return;
  // Back to blocking, as the socket was made (a socket already closed fails both).
  WSAEventSelect((SOCKET)h.socketNum, NULL, 0);
  u_long blocking = 0;
  ioctlsocket((SOCKET)h.socketNum, FIONBIO, &blocking);
  CloseHandle((HANDLE)h.event);
#endif
  h.event = NULL;
}

Boolean BasicTaskScheduler::runDueTasks() {
  // Tasks scheduled by a running task with no delay run in the next step, so
  // one step never loops forever.
  int64_t now = nowMicroseconds();
  uintptr_t lastIdAtStart = fNextTaskId;
  while (!fDelayQueue.empty()) {
    auto it = fDelayQueue.begin();
    if (it->first > now || it->second.id >= lastIdAtStart) break;
    Task task = it->second;
    fDelayQueue.erase(it);
    task.proc(task.clientData);
  }
  return True;
}

// The handlers in round-robin order: from the one after the socket handled last.
size_t BasicTaskScheduler::roundRobinStart() const {
  for (size_t i = 0; i < fHandlers.size(); ++i)
    if (fHandlers[i].socketNum == fLastHandledSocket) return i + 1;
  return 0;
}

Boolean BasicTaskScheduler::SingleStep(int64_t maxDelayTime) {
  int64_t wait = maxWaitMicroseconds();
  if (!fDelayQueue.empty()) {
    int64_t untilDue = fDelayQueue.begin()->first - nowMicroseconds();
    wait = std::max<int64_t>(0, std::min(wait, untilDue));
  }
  if (maxDelayTime > 0) wait = std::min(wait, maxDelayTime);

  int waited = eventStep(wait);
  if (waited == 0) return False;
  if (waited < 0 && !selectStep(wait, True, NULL)) return False;
  return runDueTasks();
}

// select over the handlers' sockets (those with an event only with
// eventSocketsToo), then the first readable one's handler (handled, when given,
// says whether one ran). False when select failed.
Boolean BasicTaskScheduler::selectStep(int64_t wait, Boolean eventSocketsToo, Boolean* handled) {
  if (handled != NULL) *handled = False;
  fd_set readSet;
  FD_ZERO(&readSet);
  int maxFd = -1;
  for (auto const& h : fHandlers) {
    if (h.event != NULL && !eventSocketsToo) continue;
    FD_SET((unsigned)h.socketNum, &readSet);
    maxFd = std::max(maxFd, h.socketNum);
  }

  if (maxFd < 0) {
    // select() with no sockets fails on Windows; just wait.
#ifdef _WIN32
    Sleep((DWORD)((wait + 999) / 1000));
#else
    usleep((useconds_t)wait);
#endif
    return True;
  }
  struct timeval tv;
  tv.tv_sec = (long)(wait / 1000000);
  tv.tv_usec = (long)(wait % 1000000);
  int n = select(maxFd + 1, &readSet, NULL, NULL, &tv);
  if (n < 0) {
#ifdef _WIN32
    fLastError = WSAGetLastError();
#else
    fLastError = errno;
    if (fLastError == EINTR) return True;
#endif
    return False;
  }
  if (n > 0) {
    size_t count = fHandlers.size(), start = roundRobinStart();
    for (size_t k = 0; k < count; ++k) {
      Handler h = fHandlers[(start + k) % count];
      if ((h.event == NULL || eventSocketsToo) && FD_ISSET((unsigned)h.socketNum, &readSet)) {
        fLastHandledSocket = h.socketNum;
        if (handled != NULL) *handled = True;
        h.proc(h.clientData, 1 /* readable */);
        break;
      }
    }
  }
  return True;
}

// The wait on the handlers' socket events, when there are any: 1 when it was done
// (one handler run when a socket was ready), 0 when it failed, -1 when select is
// to be used instead.
int BasicTaskScheduler::eventStep(int64_t wait) {
#ifdef _WIN32
  HANDLE events[MAXIMUM_WAIT_OBJECTS];
  size_t owners[MAXIMUM_WAIT_OBJECTS];
  DWORD count = 0;
  Boolean plain = False;
  size_t total = fHandlers.size(), start = roundRobinStart();
  for (size_t k = 0; k < total; ++k) {
    size_t i = (start + k) % total;
    if (fHandlers[i].event == NULL) {
      plain = True;
      continue;
    }
    if (count == MAXIMUM_WAIT_OBJECTS) return -1;
    events[count] = (HANDLE)fHandlers[i].event;
    owners[count++] = i;
  }
  if (count == 0) return -1;
  if (plain) {
    // The sockets without an event (requests from the server on the RTSP
    // connection: rare, and never urgent) are looked at once per bounded wait.
    int64_t now = nowMicroseconds();
    int64_t due = fLastPlainPoll + maxWaitMicroseconds();
    if (now >= due) {
      fLastPlainPoll = now;
      Boolean handled;
      if (!selectStep(0, False, &handled)) return 0;
      if (handled) return 1;
      due = now + maxWaitMicroseconds();
    }
    wait = std::min(wait, due - now);
  }
  DWORD w = WaitForMultipleObjects(count, events, FALSE, (DWORD)((wait + 999) / 1000));
  if (w == WAIT_FAILED) {
    fLastError = (int)GetLastError();
    return 0;
  }
  if (w >= WAIT_OBJECT_0 && w < WAIT_OBJECT_0 + count) {
    Handler h = fHandlers[owners[w - WAIT_OBJECT_0]];
    fLastHandledSocket = h.socketNum;
    h.proc(h.clientData, 1 /* readable */);
  }
  return 1;
#else
  (void)wait;
  return -1;
#endif
}

Boolean BasicTaskScheduler::doEventLoop(char* watchVariable) {
  for (;;) {
    if (watchVariable != NULL && *(volatile char*)watchVariable != 0) return True;
    if (!SingleStep()) return False;
  }
}
