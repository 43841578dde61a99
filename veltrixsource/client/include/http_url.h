// URL splitting for the HTTP client: plain C++ over the URL text, no platform calls.
#pragma once
#include <string>

namespace w3 {

struct SplitURL {
  std::string scheme;   // "http" when the URL names none
  std::string host;
  unsigned short port = 0;
  std::string user;       // percent-decoded
  std::string password;   // percent-decoded
  std::string path;       // from the first '/' after the host; "/" when none
};

// Splits "[scheme://][user[:password]@]host[:port][/path]". A URL without "://"
// after its first ':' is read as http from its first character. Without a port
// the default of the scheme applies (https 443, ftp 21, else 80). Credentials
// end at the last '@' before the path and are percent-decoded, so an encoded
// '@', ':' or '/' in them never moves the host. False for an empty host, a port
// that is not 1 to 65535 in decimal, a bad percent escape, or a NUL or control
// character in the authority.
bool splitURL(const std::string& url, SplitURL& out);

// Percent-encodes the characters of a user name or password that would change
// how a URL is split: '@', ':', '/', '%', '?', '#', controls and DEL. Other
// bytes stay as they are, so ordinary credentials are unchanged.
std::string encodeCredential(const std::string& text);

}   // namespace w3
