#pragma once
#include "FramedSource.hh"

class MediaSink : public Medium {
public:
  typedef void afterPlayingFunc(void* clientData);
  // Starts consuming the source; False (with a result message) when the sink
  // is already playing or the source does not suit it.
  Boolean startPlaying(MediaSource& source, afterPlayingFunc* afterFunc, void* afterClientData);
  virtual void stopPlaying();
  Boolean isSink() const override;
  FramedSource* source() const { return fSource; }

protected:
  explicit MediaSink(UsageEnvironment& env);
  ~MediaSink() override;
  virtual Boolean sourceIsCompatibleWithUs(MediaSource& source);
  virtual Boolean continuePlaying() = 0;
  static void onSourceClosure(void* clientData);   // clientData: the sink
  FramedSource* fSource;

private:
  afterPlayingFunc* fAfterFunc;
  void* fAfterClientData;
};
