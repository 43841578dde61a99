// A camera's MJPEG response: the raw headers up to the first empty line go
// to the header check, the rest is the multipart body, cut in reads of the
// sizes the first byte seeds.  However the body is read, the cutter must
// hand on the same frames as one pass over the whole body does, each lying
// inside what was read.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "mjpeg_parts.h"

namespace {

using Frames = std::vector<std::string>;

class Collect final : public mjpeg::FrameSink {
public:
  explicit Collect(Frames& frames) : frames_(frames) {}
  void onFrame(const uint8_t* data, size_t size) override {
    frames_.emplace_back((char const*)data, size);
  }

private:
  Frames& frames_;
};

// The frames of a whole body: after each part's headers up to the boundary.
Frames reference(const std::string& body, const std::string& boundary) {
  Frames frames;
  size_t at = 0;
  for (;;) {
    const size_t headersEnd = body.find("\r\n\r\n", at);
    if (headersEnd == std::string::npos) break;
    const size_t start = headersEnd + 4;
    const size_t end = body.find(boundary, start);
    if (end == std::string::npos) break;
    frames.push_back(body.substr(start, end - start));
    at = end + boundary.size();
  }
  return frames;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  if (size == 0) return 0;
  uint32_t seed = data[0] * 2654435761u + 1;
  const std::string input((char const*)data + 1, size - 1);
  const size_t headersEnd = input.find("\r\n\r\n");
  const std::string headers = input.substr(
      0, headersEnd == std::string::npos ? input.size() : headersEnd + 4);
  std::string boundary;
  if (!mjpeg::readBoundary(headers.data(), headers.size(), boundary)) {
    if (!boundary.empty()) abort();   // a refused header leaves no boundary
    boundary = "--myboundary";
  } else if (boundary.empty()) {
    abort();
  }
  const std::string body = input.substr(headers.size());

  Frames frames;
  Collect sink(frames);
  mjpeg::PartSplitter splitter(boundary);
  for (size_t at = 0; at < body.size();) {
    seed = seed * 1103515245u + 12345u;
    size_t n = 1 + (seed >> 8) % mjpeg::PartSplitter::kReadSize;
    if (n > body.size() - at) n = body.size() - at;
    uint8_t* to = splitter.nextRead();
    memcpy(to, body.data() + at, n);
    splitter.afterRead(n, sink);
    at += n;
    if (splitter.buffered() > mjpeg::PartSplitter::kBufferSize) abort();
  }
  // A body that never filled the buffer lost nothing and was cut as a whole.
  if (body.size() + mjpeg::PartSplitter::kReadSize <= mjpeg::PartSplitter::kBufferSize) {
    if (splitter.lostBytes() != 0 || frames != reference(body, boundary)) {
      fprintf(stderr, "frames differ from one pass over the body (%zu against %zu)\n",
              frames.size(), reference(body, boundary).size());
      abort();
    }
  }
  return 0;
}
