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
BasicTaskScheduler::~BasicTaskScheduler() {}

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
  fHandlers.push_back(Handler{socketNum, handlerProc, clientData});
}

void BasicTaskScheduler::turnOffBackgroundReadHandling(int socketNum) {
  fHandlers.erase(std::remove_if(fHandlers.begin(), fHandlers.end(),
                                 [&](Handler const& h) { return h.socketNum == socketNum; }),
                  fHandlers.end());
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

Boolean BasicTaskScheduler::SingleStep(int64_t maxDelayTime) {
  fd_set readSet;
  FD_ZERO(&readSet);
  int maxFd = -1;
  for (auto const& h : fHandlers) {
    FD_SET((unsigned)h.socketNum, &readSet);
    maxFd = std::max(maxFd, h.socketNum);
  }

  int64_t wait = maxWaitMicroseconds();
  if (!fDelayQueue.empty()) {
    int64_t untilDue = fDelayQueue.begin()->first - nowMicroseconds();
    wait = std::max<int64_t>(0, std::min(wait, untilDue));
  }
  if (maxDelayTime > 0) wait = std::min(wait, maxDelayTime);

  if (maxFd < 0) {
    // select() with no sockets fails on Windows; just wait.
#ifdef _WIN32
    Sleep((DWORD)((wait + 999) / 1000));
#else
    usleep((useconds_t)wait);
#endif
  } else {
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
      // Round-robin: the first readable socket after the last one handled.
      size_t count = fHandlers.size(), start = 0;
      for (size_t i = 0; i < count; ++i) {
        if (fHandlers[i].socketNum == fLastHandledSocket) { start = i + 1; break; }
      }
      for (size_t k = 0; k < count; ++k) {
        Handler h = fHandlers[(start + k) % count];
        if (FD_ISSET((unsigned)h.socketNum, &readSet)) {
          fLastHandledSocket = h.socketNum;
          h.proc(h.clientData, 1 /* readable */);
          break;
        }
      }
    }
  }
  return runDueTasks();
}

Boolean BasicTaskScheduler::doEventLoop(char* watchVariable) {
  for (;;) {
    if (watchVariable != NULL && *(volatile char*)watchVariable != 0) return True;
    if (!SingleStep()) return False;
  }
}
