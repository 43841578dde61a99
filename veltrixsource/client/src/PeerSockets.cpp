/*
 * Finds this process's TCP connections to one host and port by probing socket handle values, and
 * shuts down chosen ones. resolve() has to come first, since find() returns nothing while the peer
 * list is empty. Comparing two find() results with added() gives the connections that appeared
 * between them, and shutDown() checks each one again before acting on it.
 */
#include "PeerSockets.hh"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

#include <string.h>

namespace {

// Socket handles are kernel handles, multiples of 4 handed out from the
// lowest free one: the process's sockets lie far below this bound.
uintptr_t const kLastHandle = 65536;

// Addresses are copied whole between the two types with memcpy, so their sizes must agree.
static_assert(sizeof(PeerSockets::Address) == sizeof(struct sockaddr_storage), "address size");

// Compares family, port and IP address only, so padding and other fields cannot make equal peers
// differ. Families other than IPv4 and IPv6 never match.
bool sameAddress(PeerSockets::Address const& x, PeerSockets::Address const& y) {
  struct sockaddr_storage a, b;
  memcpy(&a, x.bytes, sizeof a);
  memcpy(&b, y.bytes, sizeof b);
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    auto const& a4 = (struct sockaddr_in const&)a;
    auto const& b4 = (struct sockaddr_in const&)b;
    return a4.sin_port == b4.sin_port && a4.sin_addr.s_addr == b4.sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    auto const& a6 = (struct sockaddr_in6 const&)a;
    auto const& b6 = (struct sockaddr_in6 const&)b;
    return a6.sin6_port == b6.sin6_port &&
           memcmp(&a6.sin6_addr, &b6.sin6_addr, sizeof a6.sin6_addr) == 0;
  }
  return false;
}

// A handle value can be reused after a close, so the local address must match too.
bool sameConnection(PeerSockets::Connection const& a, PeerSockets::Connection const& b) {
  return a.handle == b.handle && sameAddress(a.local, b.local);
}

// Winsock stays started for the call (WinInet keeps its own start-up).
struct Winsock {
  Winsock() : ok(WSAStartup(MAKEWORD(2, 2), &data) == 0) {}
  ~Winsock() {
    if (ok) WSACleanup();
  }
  WSADATA data;
  bool ok;
};

}   // namespace

bool PeerSockets::resolve(char const* host, unsigned short port) {
  fPeers.clear();
  Winsock winsock;
  if (!winsock.ok || host == NULL) return false;
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  struct addrinfo* found = NULL;
  // The port goes in as text, so each result already holds it in network byte order, ready to
  // compare with what getpeername gives.
  if (getaddrinfo(host, std::to_string(port).c_str(), &hints, &found) != 0) return false;
  for (struct addrinfo* a = found; a != NULL; a = a->ai_next) {
    if (a->ai_addrlen > sizeof(struct sockaddr_storage)) continue;
    Address s;
    memset(&s, 0, sizeof s);
    memcpy(s.bytes, a->ai_addr, a->ai_addrlen);
    fPeers.push_back(s);
  }
  freeaddrinfo(found);
  return !fPeers.empty();
}

bool PeerSockets::isPeer(Address const& address) const {
  for (auto const& p : fPeers)
    if (sameAddress(p, address)) return true;
  return false;
}

bool PeerSockets::connectionOf(uintptr_t h, Connection& out) const {
  SOCKET handle = (SOCKET)h;
  int type = 0, length = sizeof type;
  // Most values probed are no stream socket and drop out here. When this method returns false, out
  // may be partly written.
  if (getsockopt(handle, SOL_SOCKET, SO_TYPE, (char*)&type, &length) != 0 || type != SOCK_STREAM)
    return false;
  Address peer;
  memset(&peer, 0, sizeof peer);
  int peerLength = sizeof peer.bytes;
  // An unconnected or listening socket has no peer name and is rejected as well.
  if (getpeername(handle, (struct sockaddr*)peer.bytes, &peerLength) != 0 || !isPeer(peer))
    return false;
  out.handle = h;
  memset(&out.local, 0, sizeof out.local);
  int localLength = sizeof out.local.bytes;
  return getsockname(handle, (struct sockaddr*)out.local.bytes, &localLength) == 0;
}

std::vector<PeerSockets::Connection> PeerSockets::find() const {
  std::vector<Connection> found;
  if (fPeers.empty()) return found;
  Winsock winsock;
  if (!winsock.ok) return found;
  // Steps through 4, 8, 12 up to 65536, which is 16384 probes per call.
  for (uintptr_t h = 4; h <= kLastHandle; h += 4) {
    Connection c;
    if (connectionOf(h, c)) found.push_back(c);
  }
  return found;
}

std::vector<PeerSockets::Connection> PeerSockets::added(std::vector<Connection> const& before,
                                                        std::vector<Connection> const& now) {
  std::vector<Connection> out;
  for (auto const& c : now) {
    bool old = false;
    // With handles 100 and 104 before and 100, 104 and 108 now, only 108 is returned, provided the
    // local addresses of the first two are unchanged.
    for (auto const& b : before) old = old || sameConnection(b, c);
    if (!old) out.push_back(c);
  }
  return out;
}

void PeerSockets::shutDown(std::vector<Connection> const& connections) const {
  if (connections.empty()) return;
  Winsock winsock;
  if (!winsock.ok) return;
  for (auto const& c : connections) {
    Connection still;
    // The connection may have closed since it was found and its handle gone to another, so it is
    // looked up afresh. The handle itself stays open for its owner to close.
    if (connectionOf(c.handle, still) && sameConnection(c, still))
      shutdown((SOCKET)c.handle, SD_BOTH);
  }
}
