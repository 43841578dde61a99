// Fuzz inputs carry host names (redirections, SDP connection lines); the
// targets never look one up, so no input sends a query off this machine.
// Numeric addresses do not come here: the layer parses them itself.
#include <netdb.h>

extern "C" int getaddrinfo(char const*, char const*, struct addrinfo const*,
                           struct addrinfo** res) {
  *res = nullptr;
  return EAI_NONAME;
}
