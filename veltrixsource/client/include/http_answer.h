// The plain-HTTP GET of an MJPEG stream: the answer's header lines and a
// chunked body's decoding. Plain C++ over byte ranges, no platform calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace w3 {

// The values of every header line of the given name (letter case ignored), in
// the order they came, blanks around each removed. head is the answer's head,
// its status line first.
std::vector<std::string> headerValues(const char* head, size_t size, const char* name);

// The head as the platform's HTTP client hands it out: the status line as it
// came, then each header line as "Name: value", each ending in CR LF, and an
// empty line. A line without ':' is left out.
std::string rebuiltHeaders(const char* head, size_t size);

// A challenge among the WWW-Authenticate values that Basic credentials answer.
bool basicChallenge(const std::vector<std::string>& challenges);

// The path a redirect's Location leads to on the same camera: an absolute
// path, or an http URL of the same host and port. False for any other.
bool sameCameraLocation(const std::string& location, const std::string& host, unsigned short port,
                        std::string& path);

// A body in chunked transfer coding, decoded in place as it arrives.
class ChunkedBody {
public:
  // Decodes the bytes just read at data; the data bytes among them are moved
  // to its start, and their count returned. Nothing more is taken once the
  // last chunk ended or the coding was broken.
  size_t decode(uint8_t* data, size_t size);
  bool ended() const { return phase_ == kEnded; }
  bool failed() const { return phase_ == kFailed; }

private:
  enum Phase { kSize, kExtension, kData, kDataEnd, kTrailer, kEnded, kFailed };
  Phase phase_ = kSize;
  uint64_t left_ = 0;       // the chunk's data still to come
  unsigned digits_ = 0;     // of its size line
  bool lineEmpty_ = true;   // the trailer line read so far is empty
  bool sawCR_ = false;      // after the chunk's data
};

}   // namespace w3
