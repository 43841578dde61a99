#pragma once
#include <stdint.h>
#include <stddef.h>

// MD5 (RFC 1321).
typedef struct {
  uint32_t state[4];
  uint64_t bitCount;
  unsigned char buffer[64];
} MD5_CTX;

void our_MD5Init(MD5_CTX* context);
void our_MD5Update(MD5_CTX* context, unsigned char const* input, size_t inputLen);
void our_MD5Final(unsigned char digest[16], MD5_CTX* context);
// Finishes and writes the digest as 32 lower-case hex digits and a NUL.
char* our_MD5End(MD5_CTX* context, char* buf);
// The hex digest of data; buf (33 bytes) or, when null, a new char[] is returned.
char* our_MD5Data(unsigned char const* data, unsigned len, char* buf);
