#include "http_answer.h"

#include <cstring>

namespace w3 {

namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

bool sameNoCase(const char* a, size_t n, const char* b) {
  if (strlen(b) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// Calls line(begin, length) for each header line (no CR LF), the status line first.
template <class F>
void eachLine(const char* head, size_t size, F line) {
  size_t at = 0;
  while (at < size) {
    const char* lf = (const char*)memchr(head + at, '\n', size - at);
    size_t end = lf ? (size_t)(lf - head) : size;
    size_t stop = end > at && head[end - 1] == '\r' ? end - 1 : end;
    if (stop == at) return;   // the empty line ends the head
    line(head + at, stop - at, at == 0);
    at = end + 1;
  }
}

std::string trimmed(const char* p, size_t n) {
  size_t b = 0;
  while (b < n && blank(p[b])) ++b;
  while (n > b && blank(p[n - 1])) --n;
  return std::string(p + b, n - b);
}

int hexDigit(uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}   // namespace

std::vector<std::string> headerValues(const char* head, size_t size, const char* name) {
  std::vector<std::string> values;
  eachLine(head, size, [&](const char* p, size_t n, bool status) {
    const char* colon = status ? NULL : (const char*)memchr(p, ':', n);
    if (colon != NULL && sameNoCase(p, (size_t)(colon - p), name))
      values.push_back(trimmed(colon + 1, n - (size_t)(colon - p) - 1));
  });
  return values;
}

std::string rebuiltHeaders(const char* head, size_t size) {
  std::string out;
  eachLine(head, size, [&](const char* p, size_t n, bool status) {
    if (status) {
      out.append(p, n).append("\r\n");
      return;
    }
    const char* colon = (const char*)memchr(p, ':', n);
    if (colon == NULL) return;
    out += trimmed(p, (size_t)(colon - p)) + ": " +
           trimmed(colon + 1, n - (size_t)(colon - p) - 1) + "\r\n";
  });
  return out + "\r\n";
}

bool basicChallenge(const std::vector<std::string>& challenges) {
  for (const std::string& c : challenges) {
    size_t end = c.find_first_of(" \t");
    if (sameNoCase(c.data(), end == std::string::npos ? c.size() : end, "basic")) return true;
  }
  return false;
}

bool sameCameraLocation(const std::string& location, const std::string& host, unsigned short port,
                        std::string& path) {
  if (!location.empty() && location[0] == '/') {
    path = location;
    return true;
  }
  static const char kScheme[] = "http://";
  if (location.size() < sizeof kScheme - 1 ||
      !sameNoCase(location.data(), sizeof kScheme - 1, kScheme))
    return false;
  size_t slash = location.find('/', sizeof kScheme - 1);
  std::string authority = location.substr(sizeof kScheme - 1, slash == std::string::npos
                                                                  ? std::string::npos
                                                                  : slash - (sizeof kScheme - 1));
  std::string same = host + (port == 80 ? std::string() : ":" + std::to_string(port));
  if (!sameNoCase(authority.data(), authority.size(), same.c_str()) &&
      !(port == 80 && sameNoCase(authority.data(), authority.size(), (host + ":80").c_str())))
    return false;
  path = slash == std::string::npos ? std::string("/") : location.substr(slash);
  return true;
}

size_t ChunkedBody::decode(uint8_t* data, size_t size) {
  size_t out = 0;
  for (size_t i = 0; i < size && phase_ != kEnded && phase_ != kFailed;) {
    uint8_t c = data[i];
    switch (phase_) {
      case kSize: {
        int d = hexDigit(c);
        if (d >= 0 && digits_ < 15) {
          left_ = left_ * 16 + (uint64_t)d;
          ++digits_;
        } else if (digits_ > 0 && (c == ';' || blank((char)c) || c == '\r')) {
          phase_ = kExtension;
        } else if (digits_ > 0 && c == '\n') {
          phase_ = left_ == 0 ? kTrailer : kData;
        } else {
          phase_ = kFailed;
        }
        ++i;
        break;
      }
      case kExtension:
        if (c == '\n') phase_ = left_ == 0 ? kTrailer : kData;
        ++i;
        break;
      case kData: {
        size_t n = size - i < left_ ? size - i : (size_t)left_;
        if (out != i) memmove(data + out, data + i, n);
        out += n;
        i += n;
        left_ -= n;
        if (left_ == 0) {
          phase_ = kDataEnd;
          sawCR_ = false;
        }
        break;
      }
      case kDataEnd:
        if (c == '\r' && !sawCR_) {
          sawCR_ = true;
        } else if (c == '\n') {
          phase_ = kSize;
          digits_ = 0;
        } else {
          phase_ = kFailed;
        }
        ++i;
        break;
      case kTrailer:
        if (c == '\n') {
          if (lineEmpty_) phase_ = kEnded;
          lineEmpty_ = true;
        } else if (c != '\r') {
          lineEmpty_ = false;
        }
        ++i;
        break;
      default: break;
    }
  }
  return out;
}

}   // namespace w3
