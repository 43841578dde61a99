/*
 * Computes MD5 digests, over data fed in pieces or given all at once. The context has to pass
 * through our_MD5Init first; our_MD5Update then hands full 64-byte blocks to transform and keeps
 * the remainder in the context's buffer. our_MD5Final pads and writes the raw digest, our_MD5End
 * wraps it to give lower-case hex, and our_MD5Data runs the whole sequence on one memory range.
 */
#include "our_md5.h"
#include <string.h>
#include <stdio.h>

namespace {
// c has to stay within 1 to 31, because a shift by 32 is undefined; the amounts in R run from 4 to
// 23.
uint32_t rotl(uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

const uint32_t K[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
const int R[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                   5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                   4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                   6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

void transform(uint32_t state[4], unsigned char const block[64]) {
  uint32_t m[16];
  // Words are put together byte by byte, low byte first, so the digest doesn't depend on the
  // host's byte order or on the block's alignment.
  for (int i = 0; i < 16; ++i)
    m[i] = (uint32_t)block[i * 4] | (uint32_t)block[i * 4 + 1] << 8 |
           (uint32_t)block[i * 4 + 2] << 16 | (uint32_t)block[i * 4 + 3] << 24;
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    uint32_t tmp = d;
    d = c;
    c = b;
    b = b + rotl(a + f + K[i] + m[g], R[i]);
    a = tmp;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}
}   // namespace

void our_MD5Init(MD5_CTX* ctx) {
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
  ctx->bitCount = 0;
}

void our_MD5Update(MD5_CTX* ctx, unsigned char const* input, size_t inputLen) {
  // The low six bits of the byte count give the fill of the buffer: after 70 bytes bitCount is
  // 560, and 560 >> 3 & 0x3F is 6.
  size_t index = (size_t)((ctx->bitCount >> 3) & 0x3F);
  ctx->bitCount += (uint64_t)inputLen << 3;
  size_t partLen = 64 - index, i = 0;
  if (inputLen >= partLen) {
    memcpy(&ctx->buffer[index], input, partLen);
    transform(ctx->state, ctx->buffer);
    // Once the buffered block is done, full blocks are hashed straight from the input without a
    // copy.
    for (i = partLen; i + 63 < inputLen; i += 64) transform(ctx->state, &input[i]);
    index = 0;
  }
  memcpy(&ctx->buffer[index], &input[i], inputLen - i);
}

void our_MD5Final(unsigned char digest[16], MD5_CTX* ctx) {
  unsigned char bits[8];
  // The length is saved before padding, since the our_MD5Update calls below raise bitCount.
  for (int i = 0; i < 8; ++i) bits[i] = (unsigned char)(ctx->bitCount >> (8 * i));
  static unsigned char const padding[64] = {0x80};
  size_t index = (size_t)((ctx->bitCount >> 3) & 0x3f);
  // Padding ends at offset 56 of a block, leaving 8 bytes for the length. An index of 55 needs 1
  // byte; 56 needs 64 and spills into another block.
  size_t padLen = (index < 56) ? (56 - index) : (120 - index);
  our_MD5Update(ctx, padding, padLen);
  our_MD5Update(ctx, bits, 8);
  for (int i = 0; i < 16; ++i) digest[i] = (unsigned char)(ctx->state[i / 4] >> (8 * (i % 4)));
  // Wiping clears the chaining state too, so the context needs our_MD5Init before it is used
  // again.
  memset(ctx, 0, sizeof *ctx);
}

char* our_MD5End(MD5_CTX* ctx, char* buf) {
  unsigned char digest[16];
  our_MD5Final(digest, ctx);
  // A given buffer must hold 33 characters; with NULL, the caller owns the new array and frees it
  // with delete[].
  if (buf == NULL) buf = new char[33];
  static char const hex[] = "0123456789abcdef";
  for (int i = 0; i < 16; ++i) {
    buf[2 * i] = hex[digest[i] >> 4];
    buf[2 * i + 1] = hex[digest[i] & 0xF];
  }
  buf[32] = '\0';
  return buf;
}

char* our_MD5Data(unsigned char const* data, unsigned len, char* buf) {
  MD5_CTX ctx;
  our_MD5Init(&ctx);
  our_MD5Update(&ctx, data, len);
  return our_MD5End(&ctx, buf);
}
