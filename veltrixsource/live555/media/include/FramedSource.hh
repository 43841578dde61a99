#pragma once
#include "Media.hh"
#include "NetCommon.h"

class MediaSource : public Medium {
public:
  Boolean isSource() const override;
  virtual Boolean isFramedSource() const;
  virtual Boolean isRTPSource() const;
  virtual char const* MIMEtype() const;
protected:
  explicit MediaSource(UsageEnvironment& env);
};

// A source delivering one frame per request into the caller's buffer.
class FramedSource : public MediaSource {
public:
  typedef void afterGettingFunc(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                struct timeval presentationTime, unsigned durationInMicroseconds);
  typedef void onCloseFunc(void* clientData);

  // Asks for the next frame. Only one request may be outstanding: a second
  // one is refused (False, with a result message) and changes nothing.
  Boolean getNextFrame(unsigned char* to, unsigned maxSize, afterGettingFunc* afterGettingCallback,
                       void* afterGettingClientData, onCloseFunc* onCloseCallback,
                       void* onCloseClientData);

  // Tells the reader that the source ended.
  static void handleClosure(void* clientData);
  void stopGettingFrames();
  virtual unsigned maxFrameSize() const;   // 0: no limit known
  Boolean isCurrentlyAwaitingData() const { return fIsCurrentlyAwaitingData; }
  Boolean isFramedSource() const override;

  // Completes the outstanding request with fFrameSize and the other fields.
  static void afterGetting(FramedSource* source);

protected:
  explicit FramedSource(UsageEnvironment& env);
  ~FramedSource() override;
  virtual void doGetNextFrame() = 0;
  virtual void doStopGettingFrames();

  unsigned char* fTo;
  unsigned fMaxSize;
  unsigned fFrameSize;
  unsigned fNumTruncatedBytes;
  struct timeval fPresentationTime;
  unsigned fDurationInMicroseconds;

private:
  afterGettingFunc* fAfterGettingFunc;
  void* fAfterGettingClientData;
  onCloseFunc* fOnCloseFunc;
  void* fOnCloseClientData;
  Boolean fIsCurrentlyAwaitingData;
};

// A source that transforms the frames of another.
class FramedFilter : public FramedSource {
public:
  FramedSource* inputSource() const { return fInputSource; }
  void detachInput();   // forgets the input without closing it
protected:
  FramedFilter(UsageEnvironment& env, FramedSource* inputSource);
  ~FramedFilter() override;   // closes the input
  void doStopGettingFrames() override;
  FramedSource* fInputSource;
};
