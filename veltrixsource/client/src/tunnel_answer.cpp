#include "tunnel_answer.h"

#include <cstring>

namespace w3 {

std::string getHead(const std::string& object, const std::string& accept, const std::string& host,
                    unsigned short port, const std::string& extraHeaders, const std::string& agent,
                    bool keepAlive) {
  std::string head = "GET " + object + " HTTP/1.0\r\n";
  head += "Accept: " + accept + "\r\n";
  head += extraHeaders;
  head += "Host: " + host + (port == 80 ? std::string() : ":" + std::to_string(port)) + "\r\n";
  head += "User-Agent: " + agent + "\r\n";
  head += "Pragma: no-cache\r\n";
  if (keepAlive) head += "Connection: Keep-Alive\r\n";
  return head + "\r\n";
}

std::string tunnelGetHead(const std::string& object, const std::string& host, unsigned short port,
                          const std::string& extraHeaders, const std::string& agent) {
  return getHead(object, "application/x-rtsp-tunnelled", host, port, extraHeaders, agent, true);
}

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

// The line [at, end) without its CR.
size_t lineEnd(const char* data, size_t at, size_t end) {
  return end > at && data[end - 1] == '\r' ? end - 1 : end;
}

// A status line: "HTTP/" digits "." digits " " three digits, then a blank or the
// end. A line cut short (not whole) passes while its bytes could still start one.
bool statusLine(const char* p, size_t n, bool whole, int* status) {
  static const char kName[] = "HTTP/";
  size_t i = 0;
  for (; i < 5; ++i) {
    if (i == n) return !whole;
    if (p[i] != kName[i]) return false;
  }
  for (int part = 0; part < 2; ++part) {
    size_t digits = 0;
    while (i < n && isDigit(p[i]) && digits < 4) ++i, ++digits;
    if (i == n) return !whole;
    if (digits == 0 || isDigit(p[i]) || p[i] != (part == 0 ? '.' : ' ')) return false;
    ++i;
  }
  int code = 0;
  for (int d = 0; d < 3; ++d, ++i) {
    if (i == n) return !whole;
    if (!isDigit(p[i])) return false;
    code = code * 10 + (p[i] - '0');
  }
  if (i < n && p[i] != ' ') return false;
  *status = code;
  return code >= 100;
}

bool nameIs(const char* p, size_t n, const char* name) {
  size_t len = strlen(name);
  if (n < len) return false;
  for (size_t i = 0; i < len; ++i)
    if (lower(p[i]) != name[i]) return false;
  return true;
}

// "Content-Length:" blanks digits blanks; false for any other value.
bool lengthValue(const char* p, size_t n, uint64_t* value) {
  size_t i = 0;
  while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
  if (i == n || !isDigit(p[i])) return false;
  uint64_t v = 0;
  for (; i < n && isDigit(p[i]); ++i) {
    unsigned d = (unsigned)(p[i] - '0');
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  while (i < n && (p[i] == ' ' || p[i] == '\t')) ++i;
  if (i != n) return false;
  *value = v;
  return true;
}

}   // namespace

TunnelAnswerParse parseTunnelAnswer(const char* data, size_t size, TunnelAnswer* answer) {
  TunnelAnswer a;
  size_t at = 0;
  bool first = true;
  for (;;) {
    size_t scan = size < kTunnelAnswerHeadLimit ? size : kTunnelAnswerHeadLimit;
    char const* lf = at < scan ? (char const*)memchr(data + at, '\n', scan - at) : NULL;
    size_t end = lf ? (size_t)(lf - data) : scan;
    if (memchr(data + at, '\0', end - at) != NULL) return kAnswerRefused;
    if (lf == NULL) {
      if (size >= kTunnelAnswerHeadLimit) return kAnswerRefused;
      if (first && !statusLine(data, lineEnd(data, 0, size), false, &a.status))
        return kAnswerRefused;
      return kAnswerIncomplete;
    }
    size_t stop = lineEnd(data, at, end);
    if (first) {
      if (!statusLine(data, stop, true, &a.status)) return kAnswerRefused;
      first = false;
    } else if (stop == at) {
      a.headBytes = end + 1;
      *answer = a;
      return kAnswerComplete;
    } else if (nameIs(data + at, stop - at, "content-length:")) {
      size_t name = sizeof "content-length:" - 1;
      uint64_t v = 0;
      if (!lengthValue(data + at + name, stop - at - name, &v)) return kAnswerRefused;
      if (a.hasLength && a.contentLength != v) return kAnswerRefused;
      a.hasLength = true;
      a.contentLength = v;
    }
    at = end + 1;
  }
}

}   // namespace w3
