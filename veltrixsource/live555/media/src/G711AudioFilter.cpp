/*
 * Base for filters that turn 16-bit PCM into 8-bit G.711. A read asks the input for twice the
 * client's buffer size, and the callback has the subclass's convert() write the samples straight
 * into the client's buffer. Timestamps and durations pass through unchanged, since the number of
 * samples stays the same.
 */
#include "G711AudioFilter.hh"
#include <string>

Boolean PCMToG711AudioFilter::byteOrderingIsValid(UsageEnvironment& env, int byteOrdering,
                                                  char const* className) {
  if (byteOrdering >= 0 && byteOrdering <= 2) return True;
  std::string msg = std::string(className) + "::createNew(): bad \"byteOrdering\" parameter";
  env.setResultMsg(msg.c_str());
  return False;
}

PCMToG711AudioFilter::PCMToG711AudioFilter(UsageEnvironment& env, FramedSource* inputSource,
                                           int byteOrdering, Boolean halveTruncatedBytes)
    : FramedFilter(env, inputSource), fByteOrdering(byteOrdering),
      fHalveTruncatedBytes(halveTruncatedBytes), fInputBuffer(NULL), fInputBufferSize(0) {}

PCMToG711AudioFilter::~PCMToG711AudioFilter() { delete[] fInputBuffer; }

void PCMToG711AudioFilter::doGetNextFrame() {
  // Two input bytes make one output byte; the buffer grows, never shrinks.
  unsigned bytesToRead = fMaxSize * 2;
  // Replacing the buffer loses nothing: its content is used up in the callback before the next
  // read begins.
  if (bytesToRead > fInputBufferSize) {
    delete[] fInputBuffer;
    fInputBuffer = new unsigned char[bytesToRead];
    fInputBufferSize = bytesToRead;
  }
  fInputSource->getNextFrame(fInputBuffer, bytesToRead, afterGettingFrame, this,
                             FramedSource::handleClosure, this);
}

void PCMToG711AudioFilter::afterGettingFrame(void* clientData, unsigned frameSize,
                                             unsigned numTruncatedBytes,
                                             struct timeval presentationTime,
                                             unsigned durationInMicroseconds) {
  PCMToG711AudioFilter* self = static_cast<PCMToG711AudioFilter*>(clientData);
  unsigned numSamples = frameSize / 2;   // an odd last byte is ignored
  // The input was limited to twice fMaxSize, so the output always fits: 320 bytes read become 160
  // samples and 160 output bytes.
  self->convert(self->fInputBuffer, numSamples, self->fTo);
  self->fFrameSize = numSamples;
  // Halving expresses the loss in output bytes: 100 input bytes cut off equal 50 samples.
  // Otherwise the input's count is passed on as it is.
  self->fNumTruncatedBytes = self->fHalveTruncatedBytes ? numTruncatedBytes / 2 : numTruncatedBytes;
  self->fPresentationTime = presentationTime;
  self->fDurationInMicroseconds = durationInMicroseconds;
  FramedSource::afterGetting(self);
}
