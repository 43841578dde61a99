// A URL as the filter's settings or a camera's redirect may give it.  What
// splits must split again the same way once rebuilt from its parts with the
// credentials encoded: an encoded '@', ':' or '/' never moves the host, and
// nothing of the authority leaks into another part.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "http_url.h"

namespace {

bool same(const w3::SplitURL& a, const w3::SplitURL& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port && a.user == b.user &&
         a.password == b.password && a.path == b.path;
}

bool hasControl(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  const std::string url((char const*)data, size);
  w3::SplitURL parts;
  if (!w3::splitURL(url, parts)) return 0;
  if (parts.host.empty() || parts.port == 0 || parts.path.empty() || parts.path[0] != '/' ||
      parts.host.find_first_of("@:/ ") != std::string::npos || hasControl(parts.host))
    abort();
  const std::string encodedUser = w3::encodeCredential(parts.user);
  const std::string encodedPassword = w3::encodeCredential(parts.password);
  if (encodedUser.find_first_of("@:/") != std::string::npos ||
      encodedPassword.find_first_of("@:/") != std::string::npos || hasControl(encodedUser) ||
      hasControl(encodedPassword))
    abort();
  const std::string rebuilt = parts.scheme + "://" + encodedUser + ":" + encodedPassword + "@" +
                              parts.host + ":" + std::to_string(parts.port) + parts.path;
  w3::SplitURL again;
  if (!w3::splitURL(rebuilt, again) || !same(parts, again)) {
    fprintf(stderr, "split differs once rebuilt: %s\n", rebuilt.c_str());
    abort();
  }
  return 0;
}
