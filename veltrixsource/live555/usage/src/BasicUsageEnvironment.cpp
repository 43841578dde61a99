/*
 * Keeps one result message per environment as a std::string and sends printed text to a single
 * output function shared by the whole process. The setters build the message in steps: the first
 * part replaces the old text and later parts are appended. Each operator<< hands its text to the
 * output function at once and leaves the result message alone; reportBackgroundError() sends that
 * message out the same way.
 */
#include "BasicUsageEnvironment.hh"
#include "NetCommon.h"
#include <stdio.h>
#include <string.h>
#include <errno.h>
#include <mutex>

Boolean initializeWinsockIfNecessary() {
#ifdef _WIN32
  static std::once_flag once;
  static Boolean ok = False;
  // Threads arriving together wait here until the first has stored ok. A failed start is
  // remembered too and not tried again.
  std::call_once(once, [] {
    WSADATA data;
    ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  });
  return ok;
#else
  return True;
#endif
}

static void writeToStderr(char const* text) { fputs(text, stderr); }
static BasicUsageEnvironment::OutputFunc* gOutput = writeToStderr;

void BasicUsageEnvironment::setOutput(OutputFunc* out) { gOutput = out ? out : writeToStderr; }

BasicUsageEnvironment* BasicUsageEnvironment::createNew(TaskScheduler& scheduler) {
  if (!initializeWinsockIfNecessary()) return NULL;
  return new BasicUsageEnvironment(scheduler);
}

BasicUsageEnvironment::BasicUsageEnvironment(TaskScheduler& scheduler)
    : UsageEnvironment(scheduler) {}
BasicUsageEnvironment::~BasicUsageEnvironment() {}

UsageEnvironment::MsgString BasicUsageEnvironment::getResultMsg() const {
  // Points into fResultMsg, so the text must be copied if it is needed after the next set or
  // append.
  return fResultMsg.c_str();
}
void BasicUsageEnvironment::setResultMsg(MsgString msg) { fResultMsg = msg ? msg : ""; }
void BasicUsageEnvironment::setResultMsg(MsgString msg1, MsgString msg2) {
  setResultMsg(msg1);
  appendToResultMsg(msg2);
}
void BasicUsageEnvironment::setResultMsg(MsgString msg1, MsgString msg2, MsgString msg3) {
  setResultMsg(msg1, msg2);
  appendToResultMsg(msg3);
}
void BasicUsageEnvironment::appendToResultMsg(MsgString msg) {
  if (msg) fResultMsg += msg;
}

void BasicUsageEnvironment::setResultErrMsg(MsgString msg) {
  setResultMsg(msg);
  int err = getErrno();
#ifdef _WIN32
  char text[256] = {0};
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, NULL,
                           (DWORD)err, 0, text, sizeof text, NULL);
  while (n > 0 && (text[n - 1] == '\n' || text[n - 1] == '\r')) text[--n] = '\0';
  // Reached when the system has no text for the code, or when trimming the line end left nothing:
  // code 10054 would then read "error 10054".
  if (n == 0) snprintf(text, sizeof text, "error %d", err);
  appendToResultMsg(text);
#else
  appendToResultMsg(strerror(err));
#endif
}

void BasicUsageEnvironment::reportBackgroundError() { gOutput(getResultMsg()); }

int BasicUsageEnvironment::getErrno() const {
#ifdef _WIN32
  return WSAGetLastError();
#else
  return errno;
#endif
}

UsageEnvironment& BasicUsageEnvironment::operator<<(char const* str) {
  gOutput(str ? str : "(NULL)");
  return *this;
}
UsageEnvironment& BasicUsageEnvironment::operator<<(int i) {
  char b[32];
  snprintf(b, sizeof b, "%d", i);
  gOutput(b);
  return *this;
}
UsageEnvironment& BasicUsageEnvironment::operator<<(unsigned u) {
  char b[32];
  snprintf(b, sizeof b, "%u", u);
  gOutput(b);
  return *this;
}
UsageEnvironment& BasicUsageEnvironment::operator<<(double d) {
  char b[64];
  snprintf(b, sizeof b, "%f", d);
  gOutput(b);
  return *this;
}
UsageEnvironment& BasicUsageEnvironment::operator<<(void* p) {
  char b[32];
  snprintf(b, sizeof b, "%p", p);
  gOutput(b);
  return *this;
}
