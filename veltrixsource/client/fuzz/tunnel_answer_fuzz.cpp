// A camera's answer to the plain tunnel GET, read as it arrives: the bytes
// come in pieces of the sizes the first byte seeds and the head is parsed
// after each. However they arrive, the outcome must be the one of the whole
// answer at once; a complete head lies inside what arrived, ends in an empty
// line and holds no NUL; a refusal never turns into an answer with more bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tunnel_answer.h"

#define check(ok)                                                                                  \
  do {                                                                                             \
    if (!(ok)) {                                                                                   \
      fprintf(stderr, "tunnel_answer_fuzz: rule at line %d broken\n", __LINE__);                   \
      abort();                                                                                     \
    }                                                                                              \
  } while (0)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 1) return 0;
  unsigned seed = bytes[0];
  const char* data = (const char*)bytes + 1;
  size -= 1;

  w3::TunnelAnswer whole;
  w3::TunnelAnswerParse all = w3::parseTunnelAnswer(data, size, &whole);
  if (all == w3::kAnswerComplete) {
    check(whole.headBytes <= size && whole.headBytes <= w3::kTunnelAnswerHeadLimit);
    check(whole.headBytes >= 2 && data[whole.headBytes - 1] == '\n');
    check(data[whole.headBytes - 2] == '\n' ||
          (whole.headBytes >= 3 && data[whole.headBytes - 2] == '\r' &&
           data[whole.headBytes - 3] == '\n'));
    check(memchr(data, '\0', whole.headBytes) == nullptr);
    check(whole.status >= 100 && whole.status <= 999);
    check(memcmp(data, "HTTP/", 5) == 0);
    // The head alone reads the same.
    w3::TunnelAnswer head;
    check(w3::parseTunnelAnswer(data, whole.headBytes, &head) == w3::kAnswerComplete);
    check(head.status == whole.status && head.headBytes == whole.headBytes &&
          head.hasLength == whole.hasLength && head.contentLength == whole.contentLength);
  }

  // As it arrives: every prefix before the outcome is incomplete.
  size_t got = 0;
  unsigned step = seed % 7 + 1;
  w3::TunnelAnswerParse last = w3::kAnswerIncomplete;
  w3::TunnelAnswer piece;
  while (got < size && last == w3::kAnswerIncomplete) {
    got += step < size - got ? step : size - got;
    step = step * 5 % 13 + 1;
    last = w3::parseTunnelAnswer(data, got, &piece);
  }
  check(last == all);
  if (last == w3::kAnswerComplete)
    check(piece.headBytes == whole.headBytes && piece.status == whole.status &&
          piece.contentLength == whole.contentLength);
  return 0;
}
