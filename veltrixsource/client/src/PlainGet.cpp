/*
 * Opens a bare TCP connection and exchanges one HTTP head over it. connectPlain resolves the name,
 * tries its addresses in turn and returns a blocking socket; exchangeHead then sends the request
 * head and reads until the answer is parsed. Their deadlines are absolute nowMs values, not
 * durations, and stop is polled between waits of at most 200 ms. The caller owns the socket:
 * exchangeHead leaves it open whatever the result.
 */
#include "PlainGet.hh"
#include "ProxyRelay.hh"

#include <windows.h>
#include <wininet.h>
#include <ws2tcpip.h>

#include <string.h>
#include <chrono>

namespace w3 {

namespace {

// Connects s to the address by the deadline; the socket is blocking again after.
bool connectBy(SOCKET s, struct sockaddr const* address, int length, int64_t deadline,
               std::function<bool()> const& stop) {
  u_long on = 1, off = 0;
  if (ioctlsocket(s, FIONBIO, &on) != 0) return false;
  bool ok = connect(s, address, length) == 0;
  if (!ok && WSAGetLastError() == WSAEWOULDBLOCK) {
    // In slices, so a stop is seen while a camera keeps the connect waiting.
    for (;;) {
      int64_t left = deadline - nowMs();
      if (left <= 0 || stop()) break;
      if (left > 200) left = 200;
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      // Winsock reports a refused connect in the except set, not as writable; without it the loop
      // would run on to the deadline.
      FD_SET(s, &failed);
      // The 200 ms cap keeps tv_usec below a full second: with 1500 ms left, the slice is 200000
      // microseconds.
      struct timeval tv = {0, (long)left * 1000};
      int n = select((int)s + 1, NULL, &writable, &failed, &tv);
      if (n == 0) continue;
      int error = 0, size = sizeof error;
      ok = n > 0 && FD_ISSET(s, &writable) &&
           getsockopt(s, SOL_SOCKET, SO_ERROR, (char*)&error, &size) == 0 && error == 0;
      break;
    }
  }
  // Blocking mode is restored after a failed connect too; a connected socket that cannot be
  // switched back counts as failed.
  return ioctlsocket(s, FIONBIO, &off) == 0 && ok;
}

}   // namespace

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Gives 1 when a read would not block (a closed peer included), 0 on timeout and -1 on failure;
// 1500 ms becomes 1 s and 500000 microseconds.
int waitReadable(int socket, unsigned ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET((SOCKET)socket, &set);
  struct timeval tv = {(long)(ms / 1000), (long)(ms % 1000) * 1000};
  int n = select(socket + 1, &set, NULL, NULL, &tv);
  return n < 0 ? -1 : n > 0 ? 1 : 0;
}

bool sendAll(int socket, char const* data, unsigned size) {
  while (size > 0) {
    int n = send(socket, data, (int)size, 0);
    if (n <= 0) return false;
    data += n;
    size -= (unsigned)n;
  }
  return true;
}

bool directRoute() {
  WinInetProxy proxy;
  return winInetProxy(proxy) && proxy.accessType == INTERNET_OPEN_TYPE_DIRECT;
}

SOCKET connectPlain(char const* host, unsigned short port, int64_t deadline, int receiveBuffer,
                    std::function<bool()> const& stop, bool* nameUnknown) {
  if (nameUnknown != NULL) *nameUnknown = false;
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  struct addrinfo* found = NULL;
  if (getaddrinfo(host, std::to_string(port).c_str(), &hints, &found) != 0) {
    if (nameUnknown != NULL) *nameUnknown = true;
    return INVALID_SOCKET;
  }
  SOCKET s = INVALID_SOCKET;
  for (struct addrinfo* a = found;
       a != NULL && s == INVALID_SOCKET && nowMs() < deadline && !stop(); a = a->ai_next) {
    s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    // Set before the connect, because TCP agrees on window scaling in the handshake; 0 keeps the
    // system's size.
    if (receiveBuffer > 0)
      setsockopt(s, SOL_SOCKET, SO_RCVBUF, (char const*)&receiveBuffer, sizeof receiveBuffer);
    if (!connectBy(s, a->ai_addr, (int)a->ai_addrlen, deadline, stop)) {
      closesocket(s);
      s = INVALID_SOCKET;
    }
  }
  freeaddrinfo(found);
  return s;
}

TunnelAnswerParse exchangeHead(SOCKET s, std::string const& head, int64_t deadline,
                               std::function<bool()> const& stop, std::string& got,
                               TunnelAnswer& answer) {
  if (!sendAll((int)s, head.data(), (unsigned)head.size())) return kAnswerIncomplete;
  // Read as it arrives, within the limit; whatever the camera sends beyond a
  // refused or late head is never read.
  TunnelAnswerParse parse = kAnswerIncomplete;
  char chunk[4096];
  while (parse == kAnswerIncomplete) {
    int64_t left = deadline - nowMs();
    if (left <= 0 || stop()) break;
    int ready = waitReadable((int)s, (unsigned)(left < 200 ? left : 200));
    if (ready == 0) continue;
    int n = ready > 0 ? recv(s, chunk, sizeof chunk, 0) : -1;
    if (n <= 0) break;
    got.append(chunk, (size_t)n);
    // A head may be split between reads, so all of got is parsed again each time; it can end with
    // bytes that followed the head.
    parse = parseTunnelAnswer(got.data(), got.size(), &answer);
  }
  return parse;
}

}   // namespace w3
