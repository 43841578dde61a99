#pragma once
#include "FramedSource.hh"

// Converts 16-bit linear PCM into 8-bit A-law (G.711), one output byte per
// input sample.
class aLawFromPCMAudioSource : public FramedFilter {
public:
  // byteOrdering of the input: 0 host order, 1 little-endian, 2 big-endian.
  // Null (with a result message) for any other value.
  static aLawFromPCMAudioSource* createNew(UsageEnvironment& env, FramedSource* inputSource,
                                           int byteOrdering = 0);
  static unsigned char aLawFrom16BitLinear(int16_t sample);

protected:
  aLawFromPCMAudioSource(UsageEnvironment& env, FramedSource* inputSource, int byteOrdering);
  ~aLawFromPCMAudioSource() override;
  void doGetNextFrame() override;
  char const* MIMEtype() const override;

private:
  static void afterGettingFrame(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                struct timeval presentationTime, unsigned durationInMicroseconds);
  void afterGettingFrame1(unsigned frameSize, unsigned numTruncatedBytes,
                          struct timeval presentationTime, unsigned durationInMicroseconds);
  int fByteOrdering;
  unsigned char* fInputBuffer;
  unsigned fInputBufferSize;
};
