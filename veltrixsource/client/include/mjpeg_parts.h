// Motion JPEG over HTTP: the response-header check and the cutter of a
// multipart/x-mixed-replace body into JPEG frames. Plain C++ over byte ranges,
// no platform calls.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <memory>
#include <string>
#include <vector>

namespace mjpeg {

// Raw response headers longer than this are refused.
constexpr size_t kMaxHeaderBytes = 1023;

// Reads the boundary from raw response headers (status line and header lines,
// CR LF separated). The first line that begins with "Content-Type:" (exactly
// so) must continue with one space and "multipart/x-mixed-replace", and the
// first ';' on that line must be followed directly by "boundary=" and a
// non-empty text up to the line's end, or by a non-empty quoted text (its
// closing quote ends it, a backslash takes the next character). False (the boundary left empty) for
// anything else, for a NUL in the headers and for headers over kMaxHeaderBytes.
bool readBoundary(const char* headers, size_t size, std::string& boundary);

class FrameSink {
public:
  virtual ~FrameSink() {}
  virtual void onFrame(const uint8_t* data, size_t size) = 0;
};

// Cuts the body into frames. Each read lands at nextRead() and is announced
// with afterRead(); every part completed by it goes to the sink at once. A
// frame runs from the end of its part's headers ("\r\n\r\n") to the boundary
// text, so it ends with the CR LF and "--" before the boundary.
class PartSplitter {
public:
  static constexpr size_t kBufferSize = 524288;
  static constexpr size_t kReadSize = 4096;

  explicit PartSplitter(const std::string& boundary);

  // Where the next read goes; it may take up to room() bytes, at least
  // kReadSize. When less than kReadSize is free, the part in the buffer is too
  // large: it is dropped, and bytes up to the next boundary are skipped, so no
  // cut frame is ever delivered.
  uint8_t* nextRead();
  size_t room() const { return kBufferSize - buffered(); }
  void afterRead(size_t bytes, FrameSink& sink);

  size_t buffered() const { return have_ - begin_; }
  // Bytes thrown away with parts too large for the buffer.
  uint64_t lostBytes() const { return lost_; }

private:
  // The buffer holds kBufferSize bytes of parts at a time anywhere in a span
  // four times as long: what a frame leaves behind moves to the front only
  // when the next read would not fit behind it.
  static constexpr size_t kSpan = 4 * kBufferSize;
  enum Phase { kSkipToBoundary, kHeaders, kBody };
  size_t find(char const* pattern, size_t length) const;
  void consume(size_t upTo);

  std::unique_ptr<uint8_t[]> buf_;   // not cleared: only bytes read are looked at
  std::string boundary_;
  size_t begin_ = 0;   // the buffered bytes are [begin_, have_)
  size_t have_ = 0;
  size_t jpegStart_ = 0;
  size_t searchFrom_ = 0;
  Phase phase_ = kHeaders;
  uint64_t lost_ = 0;
};

}   // namespace mjpeg
