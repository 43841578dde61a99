#pragma once
#include "FramedSource.hh"

// What the G.711 coders share: a filter over a 16-bit linear PCM source that
// asks for two input bytes per output byte and codes each sample into one.
class PCMToG711AudioFilter : public FramedFilter {
protected:
  // byteOrdering of the input: 0 host order, 1 little-endian, 2 big-endian.
  // False (with "<className>::createNew(): bad "byteOrdering" parameter") otherwise.
  static Boolean byteOrderingIsValid(UsageEnvironment& env, int byteOrdering,
                                     char const* className);
  // halveTruncatedBytes: the truncated input bytes are passed on as samples.
  PCMToG711AudioFilter(UsageEnvironment& env, FramedSource* inputSource, int byteOrdering,
                       Boolean halveTruncatedBytes);
  ~PCMToG711AudioFilter() override;
  void doGetNextFrame() override;
  // Codes n samples of the input (in its byte order) into out.
  virtual void convert(unsigned char const* in, unsigned n, unsigned char* out) = 0;

  int fByteOrdering;

private:
  static void afterGettingFrame(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                struct timeval presentationTime, unsigned durationInMicroseconds);
  Boolean fHalveTruncatedBytes;
  unsigned char* fInputBuffer;
  unsigned fInputBufferSize;
};
