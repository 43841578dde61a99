// The RTSP-over-HTTP tunnel GET over a plain connection: the request head it
// sends and the answer head it takes. Plain C++ over byte ranges, no platform
// calls.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace w3 {

// A GET head, header for header as the platform's HTTP client writes it:
// Accept, the caller's extra lines (each ending in CRLF), Host (with the port
// unless 80), User-Agent, Pragma and, when keepAlive, Connection.
std::string getHead(const std::string& object, const std::string& accept, const std::string& host,
                    unsigned short port, const std::string& extraHeaders, const std::string& agent,
                    bool keepAlive);

// The tunnel's GET head: Accept application/x-rtsp-tunnelled, kept alive.
std::string tunnelGetHead(const std::string& object, const std::string& host, unsigned short port,
                          const std::string& extraHeaders, const std::string& agent);

// The head of the answer: "HTTP/" major "." minor, a three-digit status,
// header lines, and an empty line; lines end in LF, with or without CR.
struct TunnelAnswer {
  int status = 0;
  bool hasLength = false;       // a Content-Length header was given
  uint64_t contentLength = 0;   // the body's bytes when it was
  size_t headBytes = 0;         // bytes of the head, its empty line included
};

// The answer heads longer than this are refused.
constexpr size_t kTunnelAnswerHeadLimit = 16384;

enum TunnelAnswerParse { kAnswerIncomplete = 0, kAnswerComplete = 1, kAnswerRefused = -1 };
// Reads the head from the first `size` bytes that arrived. Incomplete while no
// empty line came and the bytes could still start an answer; refused for a
// status line that is not an answer, a head over the limit, a NUL in it, or a
// Content-Length that is not one decimal number (given twice it must agree).
TunnelAnswerParse parseTunnelAnswer(const char* data, size_t size, TunnelAnswer* answer);

}   // namespace w3
