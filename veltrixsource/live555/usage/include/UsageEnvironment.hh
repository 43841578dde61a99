#pragma once
#include <stdint.h>
#include <stddef.h>
#include "Boolean.hh"
#include "strDup.hh"

typedef void TaskFunc(void* clientData);
typedef void* TaskToken;

class TaskScheduler;

// Where the media layer reports results and errors, and finds its scheduler.
class UsageEnvironment {
public:
  // Deletes the environment once no library state is attached to it.
  void reclaim();

  void* liveMediaPriv;
  void* groupsockPriv;

  typedef char const* MsgString;
  virtual MsgString getResultMsg() const = 0;
  virtual void setResultMsg(MsgString msg) = 0;
  virtual void setResultMsg(MsgString msg1, MsgString msg2) = 0;
  virtual void setResultMsg(MsgString msg1, MsgString msg2, MsgString msg3) = 0;
  // Sets msg followed by the system's text for the last socket error.
  virtual void setResultErrMsg(MsgString msg) = 0;
  virtual void appendToResultMsg(MsgString msg) = 0;
  virtual void reportBackgroundError() = 0;
  virtual int getErrno() const = 0;

  virtual UsageEnvironment& operator<<(char const* str) = 0;
  virtual UsageEnvironment& operator<<(int i) = 0;
  virtual UsageEnvironment& operator<<(unsigned u) = 0;
  virtual UsageEnvironment& operator<<(double d) = 0;
  virtual UsageEnvironment& operator<<(void* p) = 0;

  TaskScheduler& taskScheduler() const { return fScheduler; }

protected:
  explicit UsageEnvironment(TaskScheduler& scheduler);
  virtual ~UsageEnvironment();

private:
  TaskScheduler& fScheduler;
};

class TaskScheduler {
public:
  virtual ~TaskScheduler();

  virtual TaskToken scheduleDelayedTask(int64_t microseconds, TaskFunc* proc, void* clientData) = 0;
  // Cancels the task (if still pending) and nulls the token.
  virtual void unscheduleDelayedTask(TaskToken& prevTask) = 0;
  virtual void rescheduleDelayedTask(TaskToken& task, int64_t microseconds, TaskFunc* proc,
                                     void* clientData);

  typedef void BackgroundHandlerProc(void* clientData, int mask);
  virtual void turnOnBackgroundReadHandling(int socketNum, BackgroundHandlerProc* handlerProc,
                                            void* clientData) = 0;
  virtual void turnOffBackgroundReadHandling(int socketNum) = 0;

  // Runs until *watchVariable becomes nonzero (tested between steps) or the
  // wait itself fails; returns False after a failure.
  virtual Boolean doEventLoop(char* watchVariable = NULL) = 0;

protected:
  TaskScheduler();
};
