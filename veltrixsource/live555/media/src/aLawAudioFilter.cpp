#include "aLawAudioFilter.hh"
#include <string.h>

aLawFromPCMAudioSource* aLawFromPCMAudioSource::createNew(UsageEnvironment& env,
                                                          FramedSource* inputSource,
                                                          int byteOrdering) {
  if (!byteOrderingIsValid(env, byteOrdering, "aLawFromPCMAudioSource")) return NULL;
  return new aLawFromPCMAudioSource(env, inputSource, byteOrdering);
}

aLawFromPCMAudioSource::aLawFromPCMAudioSource(UsageEnvironment& env, FramedSource* inputSource,
                                               int byteOrdering)
    : PCMToG711AudioFilter(env, inputSource, byteOrdering, False) {}

aLawFromPCMAudioSource::~aLawFromPCMAudioSource() {}

char const* aLawFromPCMAudioSource::MIMEtype() const { return "audio/PCMA"; }

// G.711 A-law on the 16-bit value, truncating: the magnitude of a negative
// sample is -s-8, so that -8 and 0 sit at the same step on both sides. The
// samples -1 to -7 give a negative magnitude; they belong to the smallest
// negative step (0x55), not the largest code of the first segment.
unsigned char aLawFromPCMAudioSource::aLawFrom16BitLinear(int16_t sample) {
  static int16_t const segmentEnd[8] = {0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF, 0x3FFF, 0x7FFF};
  unsigned char mask;
  int16_t m;
  if (sample >= 0) {
    mask = 0xD5;
    m = sample;
  } else {
    mask = 0x55;
    m = (int16_t)(-sample - 8);
    if (m < 0) m = 0;
  }
  int segment = 0;
  while (segment < 8 && m > segmentEnd[segment]) ++segment;
  if (segment >= 8) return (unsigned char)(0x7F ^ mask);   // never reached: m <= 0x7FFF
  unsigned char code = (unsigned char)(segment << 4);
  code |= (unsigned char)(segment < 2 ? (m >> 4) & 0x0F : (m >> (segment + 3)) & 0x0F);
  return (unsigned char)(code ^ mask);
}

namespace {
// Every 16-bit sample's code, made once from the rule above: the per-sample
// work is one load and one look-up.
struct ALawTable {
  unsigned char code[65536];
  ALawTable() {
    for (int s = -32768; s <= 32767; ++s)
      code[(uint16_t)s] = aLawFromPCMAudioSource::aLawFrom16BitLinear((int16_t)s);
  }
};
unsigned char const* aLawTable() {
  static ALawTable const table;
  return table.code;
}

bool hostIsLittleEndian() {
  uint16_t one = 1;
  unsigned char first;
  memcpy(&first, &one, 1);
  return first == 1;
}

void encodeHostOrder(unsigned char const* table, unsigned char const* in, unsigned char* out,
                     unsigned n) {
  for (unsigned i = 0; i < n; ++i) {
    uint16_t sample;
    memcpy(&sample, in + 2 * i, 2);
    out[i] = table[sample];
  }
}
}   // namespace

void aLawFromPCMAudioSource::convert(unsigned char const* p, unsigned numSamples,
                                     unsigned char* out) {
  static bool const little = hostIsLittleEndian();
  unsigned char const* table = aLawTable();
  if (fByteOrdering == 0 || (fByteOrdering == 1) == little) {
    encodeHostOrder(table, p, out, numSamples);
  } else if (fByteOrdering == 1) {
    for (unsigned i = 0; i < numSamples; ++i)
      out[i] = table[(uint16_t)(p[2 * i + 1] << 8 | p[2 * i])];
  } else {
    for (unsigned i = 0; i < numSamples; ++i)
      out[i] = table[(uint16_t)(p[2 * i] << 8 | p[2 * i + 1])];
  }
}
