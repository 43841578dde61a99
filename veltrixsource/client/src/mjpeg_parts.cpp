#include "mjpeg_parts.h"

#include <algorithm>
#include <string.h>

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

PartSplitter::PartSplitter(const std::string& boundary) : buf_(kBufferSize), boundary_(boundary) {}

size_t PartSplitter::find(char const* pattern, size_t length) const {
  const uint8_t* begin = buf_.data() + searchFrom_;
  const uint8_t* end = buf_.data() + have_;
  if (length == 0 || searchFrom_ >= have_) return std::string::npos;
  const uint8_t* hit = std::search(begin, end, (const uint8_t*)pattern,
                                   (const uint8_t*)pattern + length);
  return hit == end ? std::string::npos : (size_t)(hit - buf_.data());
}

void PartSplitter::consume(size_t upTo) {
  memmove(buf_.data(), buf_.data() + upTo, have_ - upTo);
  have_ -= upTo;
  searchFrom_ = 0;
  jpegStart_ = 0;
}

uint8_t* PartSplitter::nextRead() {
  if (kBufferSize - have_ < kReadSize) {
    lost_ += have_;
    have_ = 0;
    searchFrom_ = 0;
    jpegStart_ = 0;
    phase_ = kSkipToBoundary;
  }
  return buf_.data() + have_;
}

void PartSplitter::afterRead(size_t bytes, FrameSink& sink) {
  have_ += std::min(bytes, kBufferSize - have_);
  const size_t blen = boundary_.size();
  for (;;) {
    if (phase_ == kHeaders) {
      size_t p = find("\r\n\r\n", 4);
      if (p == std::string::npos) {
        searchFrom_ = have_ > 3 ? have_ - 3 : 0;
        return;
      }
      jpegStart_ = searchFrom_ = p + 4;
      phase_ = kBody;
    } else {
      size_t p = find(boundary_.data(), blen);
      if (p == std::string::npos) {
        size_t keep = blen > 0 ? blen - 1 : 0;
        searchFrom_ = std::max(phase_ == kBody ? jpegStart_ : (size_t)0,
                               have_ > keep ? have_ - keep : (size_t)0);
        if (phase_ == kSkipToBoundary && searchFrom_ > 0) {
          lost_ += searchFrom_;
          consume(searchFrom_);
        }
        return;
      }
      if (phase_ == kBody)
        sink.onFrame(buf_.data() + jpegStart_, p - jpegStart_);
      else
        lost_ += p;
      consume(p + blen);
      phase_ = kHeaders;
    }
  }
}

}   // namespace mjpeg
