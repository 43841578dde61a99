#include "mjpeg_parts.h"

#include <algorithm>
#include <string.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mjpeg {

bool readBoundary(const char* headers, size_t size, std::string& boundary) {
  boundary.clear();
  if (headers == NULL || size > kMaxHeaderBytes) return false;
  if (memchr(headers, '\0', size) != NULL) return false;
  static const char kName[] = "Content-Type:";
  static const char kType[] = "multipart/x-mixed-replace";
  const size_t nameLen = sizeof kName - 1, typeLen = sizeof kType - 1;

  const char* end = headers + size;
  for (const char* line = headers; line < end;) {
    const char* lineEnd = line;
    while (lineEnd < end && *lineEnd != '\r' && *lineEnd != '\n') ++lineEnd;
    size_t len = (size_t)(lineEnd - line);
    if (len >= nameLen && memcmp(line, kName, nameLen) == 0) {
      if (len < nameLen + 1 + typeLen || line[nameLen] != ' ' ||
          memcmp(line + nameLen + 1, kType, typeLen) != 0)
        return false;
      const char* semi = (const char*)memchr(line, ';', len);
      static const char kParam[] = "boundary=";
      const size_t paramLen = sizeof kParam - 1;
      if (semi == NULL || (size_t)(lineEnd - semi - 1) <= paramLen ||
          memcmp(semi + 1, kParam, paramLen) != 0)
        return false;
      const char* value = semi + 1 + paramLen;
      if (*value != '"') {
        boundary.assign(value, lineEnd);
        return true;
      }
      // The quoted form: the text up to the closing quote, a backslash taking
      // the next character as it is.
      std::string text;
      for (const char* c = value + 1; c < lineEnd; ++c) {
        if (*c == '\\' && c + 1 < lineEnd) {
          text += *++c;
        } else if (*c == '"') {
          if (text.empty()) return false;
          boundary = text;
          return true;
        } else {
          text += *c;
        }
      }
      return false;
    }
    line = lineEnd;
    while (line < end && (*line == '\r' || *line == '\n')) ++line;
  }
  return false;
}

namespace {

// The first place of the pattern in [from, to), or NULL. The JPEG data between
// boundaries is most of what is scanned: 16 bytes at a time for the pattern's
// first two bytes where SSE2 is there, memchr for its first byte otherwise.
const uint8_t* search(const uint8_t* from, const uint8_t* to, const char* pattern, size_t length) {
  const uint8_t* at = from;
#if defined(__SSE2__)
  if (length >= 2) {
    const __m128i first = _mm_set1_epi8(pattern[0]), second = _mm_set1_epi8(pattern[1]);
    // Each of the 16 places needs the whole pattern before `to`.
    while ((size_t)(to - at) >= 15 + length) {
      const __m128i x = _mm_loadu_si128((const __m128i*)at);
      const __m128i y = _mm_loadu_si128((const __m128i*)(at + 1));
      unsigned mask = (unsigned)_mm_movemask_epi8(
          _mm_and_si128(_mm_cmpeq_epi8(x, first), _mm_cmpeq_epi8(y, second)));
      for (; mask != 0; mask &= mask - 1) {
        const uint8_t* p = at + __builtin_ctz(mask);
        if (memcmp(p + 2, pattern + 2, length - 2) == 0) return p;
      }
      at += 16;
    }
  }
#endif
  while ((size_t)(to - at) >= length) {
    at = (const uint8_t*)memchr(at, (uint8_t)pattern[0], (size_t)(to - at) - length + 1);
    if (at == NULL) return NULL;
    if (memcmp(at + 1, pattern + 1, length - 1) == 0) return at;
    ++at;
  }
  return NULL;
}

}   // namespace

PartSplitter::PartSplitter(const std::string& boundary)
    : buf_(new uint8_t[kSpan]), boundary_(boundary) {}

size_t PartSplitter::find(char const* pattern, size_t length) const {
  if (length == 0 || searchFrom_ >= have_) return std::string::npos;
  const uint8_t* hit = search(buf_.get() + searchFrom_, buf_.get() + have_, pattern, length);
  return hit == NULL ? std::string::npos : (size_t)(hit - buf_.get());
}

void PartSplitter::consume(size_t upTo) { begin_ = searchFrom_ = jpegStart_ = upTo; }

uint8_t* PartSplitter::nextRead() {
  const size_t held = buffered();
  if (kBufferSize - held < kReadSize) {
    lost_ += held;
    have_ = begin_ = searchFrom_ = jpegStart_ = 0;
    phase_ = kSkipToBoundary;
  } else if (begin_ > 0 && (held <= kReadSize || kSpan - have_ < room())) {
    // The buffered bytes move to the front only when the read would not fit
    // behind them (or they are few): a part is moved once in several.
    memmove(buf_.get(), buf_.get() + begin_, held);
    have_ -= begin_;
    searchFrom_ -= begin_;
    jpegStart_ -= std::min(jpegStart_, begin_);
    begin_ = 0;
  }
  return buf_.get() + have_;
}

void PartSplitter::afterRead(size_t bytes, FrameSink& sink) {
  have_ += std::min(bytes, room());
  const size_t blen = boundary_.size();
  for (;;) {
    if (phase_ == kHeaders) {
      size_t p = find("\r\n\r\n", 4);
      if (p == std::string::npos) {
        searchFrom_ = std::max(begin_, have_ > 3 ? have_ - 3 : (size_t)0);
        return;
      }
      jpegStart_ = searchFrom_ = p + 4;
      phase_ = kBody;
    } else {
      size_t p = find(boundary_.data(), blen);
      if (p == std::string::npos) {
        size_t keep = blen > 0 ? blen - 1 : 0;
        searchFrom_ = std::max(phase_ == kBody ? jpegStart_ : begin_,
                               have_ > keep ? have_ - keep : (size_t)0);
        if (phase_ == kSkipToBoundary && searchFrom_ > begin_) {
          lost_ += searchFrom_ - begin_;
          consume(searchFrom_);
        }
        return;
      }
      if (phase_ == kBody)
        sink.onFrame(buf_.get() + jpegStart_, p - jpegStart_);
      else
        lost_ += p - begin_;
      consume(p + blen);
      phase_ = kHeaders;
    }
  }
}

}   // namespace mjpeg
