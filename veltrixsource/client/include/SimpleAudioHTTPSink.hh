#pragma once
// Talk-back over HTTP(S): the encoded microphone frames as the body of one
// long POST. The upload ends once (afterPlaying) on the body's limit, a failed
// write, the end of the source or the sink's destruction.
#include "MediaSink.hh"
#include <string>

class UploadClient;

class SimpleAudioHTTPSink : public MediaSink {
public:
  static SimpleAudioHTTPSink* createNew(UsageEnvironment& env);

  // Creates the HTTP client (once) and connects it; user and password are
  // given apart from the URL, so no text of theirs can change where it goes.
  Boolean connect(char const* url, char const* user = NULL, char const* password = NULL);
  // Starts the POST of the URL's path (audio/basic, the limit announced).
  Boolean openPostRequest();

  // Bytes written into the body so far, and the body's announced size: no
  // more than that is ever written (the last frame is cut to it).
  unsigned total() const { return fTotal; }
  Boolean stopped() const { return fStopped; }
  // From another thread: closes the POST, so that a write blocked in it
  // returns (and fails). The sink itself is left to its own thread.
  void abortUpload();
  static unsigned const defaultUploadLimit = 30000000;
  void setUploadLimit(unsigned limit) { fUploadLimit = limit; }   // tests

  static unsigned const frameBufferSize = 10000;

protected:
  explicit SimpleAudioHTTPSink(UsageEnvironment& env);
  ~SimpleAudioHTTPSink() override;
  Boolean continuePlaying() override;

private:
  static void afterGettingFrame(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                struct timeval presentationTime, unsigned durationInMicroseconds);
  static void onClosure(void* clientData);
  void afterGettingFrame1(unsigned frameSize);
  void endUpload();

  unsigned char fFrame[frameBufferSize];
  UploadClient* fClient;
  Boolean fStopped;
  unsigned fTotal;
  unsigned fUploadLimit;
  std::string* fObject;
};
