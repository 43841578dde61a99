#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wininet.h>

#include "ProxyRelay.hh"

#include <chrono>
#include <list>
#include <string.h>

bool winInetProxy(WinInetProxy& out) {
  DWORD size = 0;
  InternetQueryOptionA(NULL, INTERNET_OPTION_PROXY, NULL, &size);
  if (size < sizeof(INTERNET_PROXY_INFO)) return false;
  std::string buffer(size, '\0');
  if (!InternetQueryOptionA(NULL, INTERNET_OPTION_PROXY, &buffer[0], &size)) return false;
  INTERNET_PROXY_INFO info;
  memcpy(&info, buffer.data(), sizeof info);
  out.accessType = info.dwAccessType;
  out.proxies = info.lpszProxy != NULL ? (char const*)info.lpszProxy : "";
  out.bypass = info.lpszProxyBypass != NULL ? (char const*)info.lpszProxyBypass : "";
  return true;
}

namespace {

// A request head WinInet sends is far below this; more ends the link.
size_t const kHeadLimit = 65536;
// Bytes held for one direction before the relay stops reading its source.
size_t const kHoldLimit = 262144;
unsigned const kSliceMs = 100;
// As long as WinInet itself waits for a connection.
int64_t const kConnectLimitMs = 30000;

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

bool startsWithNoCase(std::string const& text, size_t at, char const* prefix) {
  size_t n = strlen(prefix);
  return text.size() - at >= n && _strnicmp(text.c_str() + at, prefix, n) == 0;
}

void setNonBlocking(SOCKET s) {
  u_long on = 1;
  ioctlsocket(s, FIONBIO, &on);
}

// host:port from "host:port", "[v6]:port" or "scheme://host:port/"; false when
// there is no host.
bool splitHostPort(std::string text, std::string& host, unsigned short& port,
                   unsigned short defaultPort) {
  size_t scheme = text.find("://");
  if (scheme != std::string::npos) text.erase(0, scheme + 3);
  text = text.substr(0, text.find('/'));
  port = defaultPort;
  size_t colon = text.rfind(':');
  size_t bracket = text.rfind(']');
  if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
    port = (unsigned short)atoi(text.c_str() + colon + 1);
    text.erase(colon);
  }
  if (!text.empty() && text[0] == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  host = text;
  return !host.empty() && port != 0;
}

// Calls f with each entry of a list separated by ";" or blanks.
template <class F>
void forEachEntry(std::string const& list, F f) {
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find_first_of("; ", at);
    if (end == std::string::npos) end = list.size();
    std::string entry = list.substr(at, end - at);
    at = end + 1;
    if (!entry.empty()) f(entry);
  }
}

// Whether the host is on the proxy bypass list: a name or a "*" pattern of
// it, or "<local>" for a name without a dot.
bool bypassed(std::string const& host, std::string const& list) {
  bool found = false;
  forEachEntry(list, [&](std::string const& entry) {
    if (_stricmp(entry.c_str(), "<local>") == 0) {
      if (host.find('.') == std::string::npos && host.find(':') == std::string::npos) found = true;
    } else if (entry[0] == '*') {
      std::string tail = entry.substr(1);
      if (host.size() >= tail.size() &&
          _stricmp(host.c_str() + host.size() - tail.size(), tail.c_str()) == 0)
        found = true;
    } else if (_stricmp(entry.c_str(), host.c_str()) == 0) {
      found = true;
    }
  });
  return found;
}

// The proxy configured for plain HTTP to the host; false when WinInet would
// go direct.
bool configuredProxy(std::string const& host, std::string& proxyHost, unsigned short& proxyPort) {
  WinInetProxy proxy;
  if (!winInetProxy(proxy) || proxy.accessType != INTERNET_OPEN_TYPE_PROXY) return false;
  if (bypassed(host, proxy.bypass)) return false;
  // "scheme=host:port" entries, or one "host:port" for every scheme.
  std::string any, mine;
  std::string named = "http=";
  forEachEntry(proxy.proxies, [&](std::string const& entry) {
    if (startsWithNoCase(entry, 0, named.c_str()))
      mine = entry.substr(named.size());
    else if (entry.find('=') == std::string::npos)
      any = entry;
  });
  std::string chosen = mine.empty() ? any : mine;
  return !chosen.empty() && splitHostPort(chosen, proxyHost, proxyPort, 80);
}

// The request head in origin form: "GET http://host/path HTTP/1.0" becomes
// "GET /path HTTP/1.0", and the Proxy- header lines are left out.
std::string originForm(std::string const& head) {
  size_t lineEnd = head.find("\r\n");
  std::string line = head.substr(0, lineEnd);
  size_t s1 = line.find(' '), s2 = line.rfind(' ');
  if (s1 != std::string::npos && s2 > s1) {
    std::string uri = line.substr(s1 + 1, s2 - s1 - 1);
    size_t scheme = uri.find("://");
    if (scheme != std::string::npos && uri.find('/') > scheme) {
      size_t path = uri.find('/', scheme + 3);
      uri = path == std::string::npos ? "/" : uri.substr(path);
      line = line.substr(0, s1 + 1) + uri + line.substr(s2);
    }
  }
  std::string out = line;
  size_t at = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
  while (at < head.size()) {
    size_t end = head.find("\r\n", at);
    if (end == std::string::npos) end = head.size();
    if (!startsWithNoCase(head, at, "Proxy-")) out += "\r\n" + head.substr(at, end - at);
    at = end + 2;
  }
  return out + "\r\n";
}

// The Content-Length of a request head; 0 when none.
uint64_t bodyLength(std::string const& head) {
  size_t at = 0;
  while ((at = head.find("\r\n", at)) != std::string::npos) {
    at += 2;
    if (startsWithNoCase(head, at, "Content-Length:"))
      return _strtoui64(head.c_str() + at + 15, NULL, 10);
  }
  return 0;
}

}   // namespace

struct ProxyRelay::Link {
  enum Mode { kHead, kRewrite, kVerbatim };
  SOCKET client = INVALID_SOCKET, upstream = INVALID_SOCKET;
  Mode mode = kHead;
  std::string head;        // request bytes not yet a whole head (kHead, kRewrite)
  uint64_t bodyLeft = 0;   // request body bytes passed on as they are (kRewrite)
  std::string toUpstream, toClient;
  bool clientEnded = false, upstreamEnded = false;
  // Each socket's event (auto-reset: the wait takes it; a read re-arms it while
  // data is left), and whether a side is read without one: its reading stopped
  // at the hold limit, or began after its data may have come.
  HANDLE clientEvent = NULL, upstreamEvent = NULL;
  bool clientResume = false, upstreamResume = false;
};

ProxyRelay::ProxyRelay()
    : fPort(0), fUpstreamPort(0), fViaProxy(false), fListener(INVALID_SOCKET), fWinsock(false),
      fStop(false) {}

ProxyRelay::~ProxyRelay() { stop(); }

bool ProxyRelay::start(char const* host, unsigned short port) {
  if (host == NULL || fThread.joinable()) return false;
  fHost = host;
  fPort = port;
  fViaProxy = configuredProxy(fHost, fUpstreamHost, fUpstreamPort);
  if (!fViaProxy) {
    fUpstreamHost = fHost;
    fUpstreamPort = fPort;
  }
  // Winsock counts its users: the relay is one until stop.
  WSADATA wsa;
  if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return false;
  fWinsock = true;
  fListener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (fListener == INVALID_SOCKET) {
    stop();
    return false;
  }
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  if (bind(fListener, (sockaddr*)&a, sizeof a) != 0 ||
      getsockname(fListener, (sockaddr*)&a, &len) != 0 || listen(fListener, 4) != 0) {
    stop();
    return false;
  }
  setNonBlocking(fListener);
  fStop = false;
  try {
    fThread = std::thread(&ProxyRelay::run, this);
  } catch (...) {
    stop();
    return false;
  }
  fProxyName = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  return true;
}

void ProxyRelay::stop() {
  fStop = true;
  if (fThread.joinable()) fThread.join();
  if (fListener != INVALID_SOCKET) closesocket(fListener);
  fListener = INVALID_SOCKET;
  fProxyName.clear();
  if (fWinsock) WSACleanup();
  fWinsock = false;
}

bool ProxyRelay::openUpstream(Link& link) {
  addrinfo hints;
  memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = NULL;
  if (getaddrinfo(fUpstreamHost.c_str(), std::to_string(fUpstreamPort).c_str(), &hints, &found) !=
      0)
    return false;
  int64_t deadline = nowMs() + kConnectLimitMs;
  for (addrinfo* a = found; a != NULL && link.upstream == INVALID_SOCKET && !fStop;
       a = a->ai_next) {
    SOCKET s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
    setNonBlocking(s);
    bool ok = connect(s, a->ai_addr, (int)a->ai_addrlen) == 0;
    // In slices, so a stop ends the wait.
    while (!ok && WSAGetLastError() == WSAEWOULDBLOCK && !fStop && nowMs() < deadline) {
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(s, &writable);
      FD_SET(s, &failed);
      timeval tv = {0, (long)kSliceMs * 1000};
      int n = select(0, NULL, &writable, &failed, &tv);
      if (n < 0 || FD_ISSET(s, &failed)) break;
      if (n == 0) {
        WSASetLastError(WSAEWOULDBLOCK);
        continue;
      }
      int error = 0, size = sizeof error;
      ok = getsockopt(s, SOL_SOCKET, SO_ERROR, (char*)&error, &size) == 0 && error == 0;
      break;
    }
    if (ok)
      link.upstream = s;
    else
      closesocket(s);
  }
  freeaddrinfo(found);
  return link.upstream != INVALID_SOCKET;
}

namespace {

// Sends what is held on a non-blocking socket; false when the socket failed.
bool sendHeld(SOCKET s, std::string& held) {
  if (held.empty()) return true;
  int n = send(s, held.data(), (int)held.size(), 0);
  if (n < 0) return WSAGetLastError() == WSAEWOULDBLOCK;
  held.erase(0, (size_t)n);
  return true;
}

// Reads what has arrived on a non-blocking socket into to; ended is set at the
// end of its stream (or a failure).
void recvInto(SOCKET s, std::string& to, bool& ended) {
  char buffer[65536];
  int n = recv(s, buffer, sizeof buffer, 0);
  if (n > 0)
    to.append(buffer, (size_t)n);
  else if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK)
    ended = true;
}

}   // namespace

// Reads what has arrived and writes what is held, in both directions: each
// side is read when its socket reported an event (or when reading resumes
// below the hold limit), and held bytes are sent at once; false when the link
// is over.
bool ProxyRelay::pump(Link& link, bool clientEvent, bool upstreamEvent) {
  bool clientTry = clientEvent || link.clientResume,
       upstreamTry = upstreamEvent || link.upstreamResume;
  link.clientResume = link.upstreamResume = false;
  bool clientRoom = link.toUpstream.size() < kHoldLimit;
  if (!link.clientEnded && clientRoom && clientTry) {
    if (link.mode == Link::kVerbatim)
      recvInto(link.client, link.toUpstream, link.clientEnded);
    else
      recvInto(link.client, link.head, link.clientEnded);
  }
  // Whole request heads: the first says what the link is.
  while (link.mode == Link::kHead || link.mode == Link::kRewrite) {
    if (link.mode == Link::kRewrite && link.bodyLeft > 0 && !link.head.empty()) {
      size_t n = link.head.size() < link.bodyLeft ? link.head.size() : (size_t)link.bodyLeft;
      link.toUpstream.append(link.head, 0, n);
      link.head.erase(0, n);
      link.bodyLeft -= n;
      continue;
    }
    size_t end = link.head.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (link.head.size() > kHeadLimit) return false;
      break;
    }
    std::string head = link.head.substr(0, end + 4);
    link.head.erase(0, end + 4);
    if (link.mode == Link::kHead) {
      if (!openUpstream(link)) return false;
      if (fViaProxy) {
        link.mode = Link::kVerbatim;
        link.toUpstream = head + link.head;
        link.head.clear();
        break;
      }
      link.mode = Link::kRewrite;
    }
    link.toUpstream += originForm(head);
    link.bodyLeft = bodyLength(head);
  }
  if (link.upstream != INVALID_SOCKET) {
    bool upstreamRoom = link.toClient.size() < kHoldLimit;
    if (!link.upstreamEnded && upstreamRoom && upstreamTry)
      recvInto(link.upstream, link.toClient, link.upstreamEnded);
    size_t before = link.toUpstream.size();
    if (!sendHeld(link.upstream, link.toUpstream)) return false;
    // Room again for the client's bytes: they are read without waiting for an
    // event the client already gave.
    if (!clientRoom && link.toUpstream.size() < kHoldLimit && link.toUpstream.size() < before)
      link.clientResume = true;
  }
  size_t before = link.toClient.size();
  if (!sendHeld(link.client, link.toClient)) return false;
  if (before >= kHoldLimit && link.toClient.size() < kHoldLimit) link.upstreamResume = true;
  // Either side's end ends the link once what it sent has been passed on.
  if (link.clientEnded && link.toUpstream.empty()) return false;
  if (link.upstreamEnded && link.toClient.empty()) return false;
  return true;
}

// One wait over socket events (under wine a single request to its server,
// where select takes several per socket): the listener's, and each link's
// client and upstream sockets' (read, write, close). A link whose sockets no
// longer fit in the wait is served at the next slice.
void ProxyRelay::run() {
  std::list<Link> links;
  HANDLE listenerEvent = CreateEventA(NULL, FALSE, FALSE, NULL);
  if (listenerEvent == NULL || WSAEventSelect(fListener, listenerEvent, FD_ACCEPT) != 0) {
    if (listenerEvent != NULL) CloseHandle(listenerEvent);
    return;
  }
  auto watch = [](SOCKET s, HANDLE& event) {
    if (event == NULL) event = CreateEventA(NULL, FALSE, FALSE, NULL);
    return event != NULL && WSAEventSelect(s, event, FD_READ | FD_WRITE | FD_CLOSE) == 0;
  };
  auto release = [](Link& l) {
    closesocket(l.client);
    if (l.upstream != INVALID_SOCKET) closesocket(l.upstream);
    for (HANDLE e : {l.clientEvent, l.upstreamEvent})
      if (e != NULL) CloseHandle(e);
  };
  while (!fStop) {
    HANDLE events[MAXIMUM_WAIT_OBJECTS];
    Link* owners[MAXIMUM_WAIT_OBJECTS];
    bool upstreamSide[MAXIMUM_WAIT_OBJECTS];
    DWORD count = 0;
    events[count] = listenerEvent;
    owners[count++] = NULL;
    for (Link& l : links) {
      if (count + 2 > MAXIMUM_WAIT_OBJECTS) break;
      events[count] = l.clientEvent;
      upstreamSide[count] = false;
      owners[count++] = &l;
      if (l.upstreamEvent != NULL) {
        events[count] = l.upstreamEvent;
        upstreamSide[count] = true;
        owners[count++] = &l;
      }
    }
    DWORD w = WaitForMultipleObjects(count, events, FALSE, kSliceMs);
    if (w == WAIT_FAILED) break;
    if (w == WAIT_OBJECT_0) {
      SOCKET s = accept(fListener, NULL, NULL);
      if (s != INVALID_SOCKET) {
        links.emplace_back();
        links.back().client = s;
        if (!watch(s, links.back().clientEvent)) {
          release(links.back());
          links.pop_back();
        }
      }
      continue;
    }
    Link* ready = w > WAIT_OBJECT_0 && w < WAIT_OBJECT_0 + count ? owners[w - WAIT_OBJECT_0] : NULL;
    bool upstreamEvent = ready != NULL && upstreamSide[w - WAIT_OBJECT_0];
    for (auto it = links.begin(); it != links.end();) {
      Link& l = *it;
      bool mine = &l == ready;
      bool hadUpstream = l.upstream != INVALID_SOCKET;
      // A slice without events still tries what a link can do, so nothing
      // waits on an event that was taken before.
      bool ok = pump(l, (mine && !upstreamEvent) || w == WAIT_TIMEOUT,
                     (mine && upstreamEvent) || w == WAIT_TIMEOUT);
      if (ok && !hadUpstream && l.upstream != INVALID_SOCKET) {
        ok = watch(l.upstream, l.upstreamEvent);
        // What came before the event was set is read now.
        l.upstreamResume = true;
      }
      while (ok && (l.clientResume || l.upstreamResume)) ok = pump(l, false, false);
      if (ok) {
        ++it;
        continue;
      }
      release(l);
      it = links.erase(it);
    }
  }
  for (Link& l : links) release(l);
  CloseHandle(listenerEvent);
}
