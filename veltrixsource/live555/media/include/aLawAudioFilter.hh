#pragma once
#include "G711AudioFilter.hh"

// Converts 16-bit linear PCM into 8-bit A-law (G.711), one output byte per
// input sample.
class aLawFromPCMAudioSource : public PCMToG711AudioFilter {
public:
  // byteOrdering of the input: 0 host order, 1 little-endian, 2 big-endian.
  // Null (with a result message) for any other value.
  static aLawFromPCMAudioSource* createNew(UsageEnvironment& env, FramedSource* inputSource,
                                           int byteOrdering = 0);
  static unsigned char aLawFrom16BitLinear(int16_t sample);

protected:
  aLawFromPCMAudioSource(UsageEnvironment& env, FramedSource* inputSource, int byteOrdering);
  ~aLawFromPCMAudioSource() override;
  void convert(unsigned char const* in, unsigned n, unsigned char* out) override;
  char const* MIMEtype() const override;
};
