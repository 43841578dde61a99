#pragma once
#include "UsageEnvironment.hh"
#include <string>
#include <map>
#include <vector>

// The select-based scheduler: due delayed tasks in time order (ties in the
// order they were scheduled), then one readable socket per step, round-robin.
// Each select waits at most maxWaitMicroseconds() so that a watch variable set
// from another thread is seen promptly even on a silent stream.
//
// On Windows, sockets handed to useSocketEvent are waited for on a socket event
// instead (WaitForMultipleObjects: under wine one request to its server per
// wait, where select takes several). The other sockets are then polled with
// select at most every maxWaitMicroseconds(): they stay blocking, as the
// synchronous RTSP exchanges on the connection need.
class BasicTaskScheduler : public TaskScheduler {
public:
  static BasicTaskScheduler* createNew();
  ~BasicTaskScheduler() override;

  TaskToken scheduleDelayedTask(int64_t microseconds, TaskFunc* proc, void* clientData) override;
  void unscheduleDelayedTask(TaskToken& prevTask) override;
  void turnOnBackgroundReadHandling(int socketNum, BackgroundHandlerProc* handlerProc,
                                    void* clientData) override;
  void turnOffBackgroundReadHandling(int socketNum) override;
  Boolean doEventLoop(char* watchVariable = NULL) override;

  // One round: wait (at most maxDelayTime, or the bounded wait), run one
  // readable handler, then the due tasks. False when the wait failed.
  Boolean SingleStep(int64_t maxDelayTime = 0);

  // A socket with a read handler waited for on an event from now on, until its
  // handling is turned off (it is non-blocking meanwhile, blocking again after).
  // Nothing happens elsewhere than on Windows, or when it fails.
  void useSocketEvent(int socketNum);
  // Every socket back to select, blocking again.
  void stopSocketEvents();

  static int64_t maxWaitMicroseconds() { return 100000; }
  int lastError() const { return fLastError; }

private:
  BasicTaskScheduler();
  struct Task {
    TaskFunc* proc;
    void* clientData;
    uintptr_t id;
  };
  struct Handler {
    int socketNum;
    BackgroundHandlerProc* proc;
    void* clientData;
    void* event;
  };
  typedef std::multimap<int64_t, Task> DelayQueue;   // due time (µs) -> task
  DelayQueue fDelayQueue;
  uintptr_t fNextTaskId;
  std::vector<Handler> fHandlers;
  int fLastHandledSocket;
  int fLastError;
#ifdef _WIN32
  int64_t fLastPlainPoll = 0;   // when the sockets without an event were last polled
#endif
  Boolean runDueTasks();
  size_t roundRobinStart() const;
  Boolean selectStep(int64_t wait, Boolean eventSocketsToo, Boolean* handled);
  int eventStep(int64_t wait);
  static void dropSocketEvent(Handler& h);
};

class BasicUsageEnvironment : public UsageEnvironment {
public:
  // Null (with no environment) when Winsock cannot be initialised.
  static BasicUsageEnvironment* createNew(TaskScheduler& scheduler);

  MsgString getResultMsg() const override;
  void setResultMsg(MsgString msg) override;
  void setResultMsg(MsgString msg1, MsgString msg2) override;
  void setResultMsg(MsgString msg1, MsgString msg2, MsgString msg3) override;
  void setResultErrMsg(MsgString msg) override;
  void appendToResultMsg(MsgString msg) override;
  void reportBackgroundError() override;
  int getErrno() const override;

  UsageEnvironment& operator<<(char const* str) override;
  UsageEnvironment& operator<<(int i) override;
  UsageEnvironment& operator<<(unsigned u) override;
  UsageEnvironment& operator<<(double d) override;
  UsageEnvironment& operator<<(void* p) override;

  // Where operator<< output goes (stderr by default; tests capture it).
  typedef void OutputFunc(char const* text);
  static void setOutput(OutputFunc* out);

protected:
  explicit BasicUsageEnvironment(TaskScheduler& scheduler);
  ~BasicUsageEnvironment() override;

private:
  std::string fResultMsg;
};
