/*
 * Turns 16-bit PCM into 8-bit G.711 u-law, one output byte per two input bytes. createNew refuses
 * an invalid byte order before anything is built; convert then assembles each sample in the stored
 * order and passes it to uLawFrom16BitLinear, which computes the code without a table.
 */
#include "uLawAudioFilter.hh"

uLawFromPCMAudioSource* uLawFromPCMAudioSource::createNew(UsageEnvironment& env,
                                                          FramedSource* inputSource,
                                                          int byteOrdering) {
  if (!byteOrderingIsValid(env, byteOrdering, "uLawFromPCMAudioSource")) return NULL;
  return new uLawFromPCMAudioSource(env, inputSource, byteOrdering);
}

uLawFromPCMAudioSource::uLawFromPCMAudioSource(UsageEnvironment& env, FramedSource* inputSource,
                                               int byteOrdering)
    : PCMToG711AudioFilter(env, inputSource, byteOrdering, True) {}

uLawFromPCMAudioSource::~uLawFromPCMAudioSource() {}

char const* uLawFromPCMAudioSource::MIMEtype() const { return "audio/PCMU"; }

// The classic 16-bit rule in 16-bit arithmetic: the magnitude of -32768 stays
// -32768 (and encodes as 0x7F), and an all-zero code is replaced by 0x02.
static unsigned char uLawAudioExponent(int v) {
  // Counts the shifts needed to bring v down to 1, which is the position of its highest set bit; 0
  // and 1 both give 0.
  unsigned char e = 0;
  while (v > 1) {
    v >>= 1;
    ++e;
  }
  return e;
}

unsigned char uLawFromPCMAudioSource::uLawFrom16BitLinear(int16_t sample) {
  const int16_t bias = 0x84, clip = 32635;   // clip + bias still fits in 16 bits
  unsigned char sign = (unsigned char)((sample >> 8) & 0x80);
  if (sign != 0) sample = (int16_t)-sample;
  if (sample > clip) sample = clip;
  sample = (int16_t)(sample + bias);
  // For 1000 the biased value is 1132: 1132 >> 7 is 8, so the exponent is 3, the mantissa is (1132
  // >> 6) & 0x0F = 1, and the inverted 0x31 gives 0xCE.
  unsigned char exponent = uLawAudioExponent((sample >> 7) & 0xFF);
  unsigned char mantissa = (unsigned char)((sample >> (exponent + 3)) & 0x0F);
  unsigned char result = (unsigned char)~(sign | (exponent << 4) | mantissa);
  // Only large negative samples get here, for example -32635, whose sign, exponent and mantissa
  // bits are all set.
  if (result == 0) result = 0x02;
  return result;
}

void uLawFromPCMAudioSource::convert(unsigned char const* in, unsigned numSamples,
                                     unsigned char* out) {
  for (unsigned i = 0; i < numSamples; ++i) {
    unsigned char lo, hi;
    unsigned char const* p = &in[2 * i];
    if (fByteOrdering == 2) {   // big-endian
      hi = p[0];
      lo = p[1];
    } else {   // little-endian (the host order here)
      lo = p[0];
      hi = p[1];
    }
    out[i] = uLawFrom16BitLinear((int16_t)(uint16_t)(hi << 8 | lo));
  }
}
