#pragma once
#include "UsageEnvironment.hh"

// Every named media object. Objects register in their environment's table
// under a unique name so that they can be found and closed by name.
class Medium {
public:
  static Boolean lookupByName(UsageEnvironment& env, char const* mediumName, Medium*& resultMedium);
  static void close(UsageEnvironment& env, char const* mediumName);
  static void close(Medium* medium);   // null is fine

  UsageEnvironment& envir() const { return fEnviron; }
  char const* name() const { return fMediumName; }

  virtual Boolean isSource() const;
  virtual Boolean isSink() const;
  virtual Boolean isRTCPInstance() const;
  virtual Boolean isRTSPClient() const;
  virtual Boolean isMediaSession() const;

protected:
  explicit Medium(UsageEnvironment& env);
  virtual ~Medium();
  TaskToken& nextTask() { return fNextTask; }

private:
  friend class MediaLookupTable;
  UsageEnvironment& fEnviron;
  char fMediumName[32];
  TaskToken fNextTask;
};
