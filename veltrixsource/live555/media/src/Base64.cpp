/*
 * Converts between binary data and base64 text, four characters for every three bytes. Both
 * directions return a new array that the caller releases with delete[]. Decoding reports its
 * length separately because the bytes may contain zeros, while encoding returns a NUL-terminated
 * string.
 */
#include "Base64.hh"
#include <string.h>

static char const base64Char[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Value of a base64 character; anything else counts as 'A' (0).
static unsigned char decodeChar(char c) {
  // strchr also matches the table's terminator, so without this test a NUL would decode to 64.
  char const* p = (c == '\0') ? NULL : strchr(base64Char, c);
  return p ? (unsigned char)(p - base64Char) : 0;
}

unsigned char* base64Decode(char const* in, unsigned& resultSize, Boolean trimTrailingZeros) {
  size_t inLen = strlen(in);
  unsigned char* out = new unsigned char[inLen / 4 * 3 + 1];
  size_t k = 0;
  for (size_t j = 0; j + 3 < inLen; j += 4) {   // an incomplete last quartet is dropped
    unsigned char in0 = decodeChar(in[j]), in1 = decodeChar(in[j + 1]);
    unsigned char in2 = decodeChar(in[j + 2]), in3 = decodeChar(in[j + 3]);
    // The casts drop the bits that belong to the previous byte. TWFu has the values 19, 22, 5 and
    // 46 and gives 77, 97 and 110, the text Man.
    out[k++] = (unsigned char)((in0 << 2) | (in1 >> 4));
    out[k++] = (unsigned char)((in1 << 4) | (in2 >> 2));
    out[k++] = (unsigned char)((in2 << 6) | in3);
  }
  // Padding characters decode as zeros: TQ== gives 77, 0, 0, which is trimmed to one byte. Zero
  // bytes that end the real data go too.
  if (trimTrailingZeros) {
    while (k > 0 && out[k - 1] == '\0') --k;
  }
  resultSize = (unsigned)k;
  return out;
}

char* base64Encode(char const* origSigned, unsigned origLength) {
  unsigned char const* orig = (unsigned char const*)origSigned;
  if (orig == NULL) return NULL;
  unsigned numOrig24BitValues = origLength / 3;
  Boolean havePadding = origLength > numOrig24BitValues * 3;
  Boolean havePadding2 = origLength == numOrig24BitValues * 3 + 2;
  // havePadding adds one more quartet as 0 or 1: five bytes make one full group plus a padded one,
  // 8 characters.
  unsigned numResultBytes = 4 * (numOrig24BitValues + havePadding);
  char* result = new char[numResultBytes + 1];
  unsigned i;
  for (i = 0; i < numOrig24BitValues; ++i) {
    result[4 * i + 0] = base64Char[(orig[3 * i] >> 2) & 0x3F];
    result[4 * i + 1] = base64Char[(((orig[3 * i] & 0x3) << 4) | (orig[3 * i + 1] >> 4)) & 0x3F];
    result[4 * i + 2] = base64Char[((orig[3 * i + 1] << 2) | (orig[3 * i + 2] >> 6)) & 0x3F];
    result[4 * i + 3] = base64Char[orig[3 * i + 2] & 0x3F];
  }
  if (havePadding) {
    result[4 * i + 0] = base64Char[(orig[3 * i] >> 2) & 0x3F];
    if (havePadding2) {
      result[4 * i + 1] = base64Char[(((orig[3 * i] & 0x3) << 4) | (orig[3 * i + 1] >> 4)) & 0x3F];
      result[4 * i + 2] = base64Char[(orig[3 * i + 1] << 2) & 0x3F];
    } else {
      result[4 * i + 1] = base64Char[((orig[3 * i] & 0x3) << 4) & 0x3F];
      result[4 * i + 2] = '=';
    }
    result[4 * i + 3] = '=';
  }
  result[numResultBytes] = '\0';
  return result;
}
