/*
 * Implements the asynchronous read protocol shared by sources and filters. getNextFrame() records
 * the client's buffer and callbacks, then doGetNextFrame() starts the work. The read ends through
 * afterGetting() with a frame, through handleClosure() at the end of input, or through
 * stopGettingFrames() without a callback. One flag allows a single outstanding read per source. A
 * filter owns its input, so closing the last filter of a chain takes down the sources before it.
 */
#include "FramedSource.hh"
#include <string.h>

MediaSource::MediaSource(UsageEnvironment& env) : Medium(env) {}
Boolean MediaSource::isSource() const { return True; }
Boolean MediaSource::isFramedSource() const { return False; }
Boolean MediaSource::isRTPSource() const { return False; }
char const* MediaSource::MIMEtype() const { return "application/OCTET-STREAM"; }

FramedSource::FramedSource(UsageEnvironment& env)
    : MediaSource(env), fTo(NULL), fMaxSize(0), fFrameSize(0), fNumTruncatedBytes(0),
      fDurationInMicroseconds(0), fAfterGettingFunc(NULL), fAfterGettingClientData(NULL),
      fOnCloseFunc(NULL), fOnCloseClientData(NULL), fIsCurrentlyAwaitingData(False) {
  fPresentationTime.tv_sec = fPresentationTime.tv_usec = 0;
}

FramedSource::~FramedSource() {}

Boolean FramedSource::isFramedSource() const { return True; }

Boolean FramedSource::getNextFrame(unsigned char* to, unsigned maxSize,
                                   afterGettingFunc* afterGettingCallback,
                                   void* afterGettingClientData, onCloseFunc* onCloseCallback,
                                   void* onCloseClientData) {
  // The refusal comes before any field is changed, so the read in progress keeps its buffer and
  // callbacks.
  if (fIsCurrentlyAwaitingData) {
    envir().setResultMsg("FramedSource[", name(),
                         "]::getNextFrame(): attempting to read more than once at the same time!");
    return False;
  }
  fTo = to;
  fMaxSize = maxSize;
  fNumTruncatedBytes = 0;
  fDurationInMicroseconds = 0;
  fAfterGettingFunc = afterGettingCallback;
  fAfterGettingClientData = afterGettingClientData;
  fOnCloseFunc = onCloseCallback;
  fOnCloseClientData = onCloseClientData;
  // Set before doGetNextFrame(), which may deliver at once; setting it afterwards would leave a
  // finished read marked as pending.
  fIsCurrentlyAwaitingData = True;
  doGetNextFrame();
  return True;
}

void FramedSource::afterGetting(FramedSource* source) {
  // Cleared first so that the callback can request the next frame. The source is not touched after
  // the callback. The frame size, time and other results must be set before this call.
  source->fIsCurrentlyAwaitingData = False;
  if (source->fAfterGettingFunc != NULL) {
    (*source->fAfterGettingFunc)(source->fAfterGettingClientData, source->fFrameSize,
                                 source->fNumTruncatedBytes, source->fPresentationTime,
                                 source->fDurationInMicroseconds);
  }
}

// Takes a void pointer so that a filter can pass it, with itself as client data, as the close
// callback of its input. The closure then travels along the chain to the final client.
void FramedSource::handleClosure(void* clientData) {
  FramedSource* source = static_cast<FramedSource*>(clientData);
  source->fIsCurrentlyAwaitingData = False;
  if (source->fOnCloseFunc != NULL) (*source->fOnCloseFunc)(source->fOnCloseClientData);
}

void FramedSource::stopGettingFrames() {
  fIsCurrentlyAwaitingData = False;
  doStopGettingFrames();
}

void FramedSource::doStopGettingFrames() {}
unsigned FramedSource::maxFrameSize() const { return 0; }

FramedFilter::FramedFilter(UsageEnvironment& env, FramedSource* inputSource)
    : FramedSource(env), fInputSource(inputSource) {}
FramedFilter::~FramedFilter() { Medium::close(fInputSource); }
// After this the destructor no longer closes the former input, which is left to the caller.
void FramedFilter::detachInput() { fInputSource = NULL; }
void FramedFilter::doStopGettingFrames() {
  if (fInputSource != NULL) fInputSource->stopGettingFrames();
}
