#include "http_url.h"

#include <string.h>

namespace w3 {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

bool percentDecode(const std::string& in, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char c = (unsigned char)in[i];
    if (isControl(c)) return false;
    if (c != '%') {
      out += (char)c;
      continue;
    }
    if (i + 2 >= in.size()) return false;
    int hi = hexValue(in[i + 1]), lo = hexValue(in[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += (char)(hi * 16 + lo);
    i += 2;
  }
  return true;
}

}   // namespace

bool splitURL(const std::string& url, SplitURL& out) {
  out = SplitURL();
  size_t start = 0;
  size_t colon = url.find(':');
  if (colon != std::string::npos && colon + 1 < url.size() && url[colon + 1] == '/') {
    if (url.compare(colon, 3, "://") != 0) return false;
    out.scheme = url.substr(0, colon);
    start = colon + 3;
  } else {
    out.scheme = "http";
  }

  size_t slash = url.find('/', start);
  size_t authorityEnd = slash == std::string::npos ? url.size() : slash;
  std::string authority = url.substr(start, authorityEnd - start);
  if (authority.find('\0') != std::string::npos) return false;

  size_t at = authority.rfind('@');
  if (at != std::string::npos) {
    std::string credentials = authority.substr(0, at);
    size_t sep = credentials.find(':');
    if (!percentDecode(credentials.substr(0, sep), out.user)) return false;
    if (sep != std::string::npos && !percentDecode(credentials.substr(sep + 1), out.password))
      return false;
    authority.erase(0, at + 1);
  }

  size_t portSep = authority.find(':');
  out.host = authority.substr(0, portSep);
  if (out.host.empty()) return false;
  for (unsigned char c : out.host)
    if (isControl(c) || c == ' ') return false;
  if (portSep != std::string::npos) {
    std::string digits = authority.substr(portSep + 1);
    if (digits.empty() || digits.size() > 5) return false;
    unsigned long port = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return false;
      port = port * 10 + (unsigned long)(c - '0');
    }
    if (port == 0 || port > 65535) return false;
    out.port = (unsigned short)port;
  } else {
    out.port = out.scheme == "https" ? 443 : out.scheme == "ftp" ? 21 : 80;
  }
  out.path = slash == std::string::npos ? std::string("/") : url.substr(slash);
  return true;
}

std::string encodeCredential(const std::string& text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (c == '@' || c == ':' || c == '/' || c == '%' || c == '?' || c == '#' || isControl(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += (char)c;
    }
  }
  return out;
}

}   // namespace w3
