#pragma once
#include "Boolean.hh"

// Decodes base64 into a new unsigned char[] (free with delete[]). An
// incomplete last quartet is dropped, characters outside the alphabet decode
// as 'A', and with trimTrailingZeros the trailing 0x00 bytes are cut off.
unsigned char* base64Decode(char const* in, unsigned& resultSize, Boolean trimTrailingZeros = True);

// Encodes len bytes into a new NUL-terminated char[] (free with delete[]).
char* base64Encode(char const* orig, unsigned origLength);
