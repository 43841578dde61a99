#include "HTTPTunnelBridge.hh"
#include "PlainGet.hh"
#include "ProxyRelay.hh"
#include "GroupsockHelper.hh"
#include "LoopbackSocket.hh"
#include "W3Trace.hh"
#include "http_url.h"
#include "tunnel_answer.h"

#include <ws2tcpip.h>

#include <string.h>
#include <stdio.h>
#include <new>

namespace {

using w3::nowMs;
using w3::sendAll;
using w3::waitReadable;

enum { kGetPump = 0, kDrain = 1, kPostPump = 2 };

bool sameAddress(struct sockaddr_in const& a, struct sockaddr_in const& b) {
  return a.sin_family == b.sin_family && a.sin_port == b.sin_port &&
         a.sin_addr.s_addr == b.sin_addr.s_addr;
}

void traceText(char const* text) { w3Trace(text); }

}   // namespace

RTSPTunnelBridge* createHTTPTunnelBridge(UsageEnvironment& env) {
  return HTTPTunnelBridge::createNew(env);
}

HTTPTunnelBridge* HTTPTunnelBridge::createNew(UsageEnvironment& env) {
  HTTPTunnelBridge* bridge = new (std::nothrow) HTTPTunnelBridge(env);
  if (bridge != NULL && bridge->fGetOkEvent == NULL) {
    delete bridge;
    return NULL;
  }
  return bridge;
}

HTTPTunnelBridge::HTTPTunnelBridge(UsageEnvironment& env)
    : fEnv(env), fGetListener(-1), fGetAccepted(-1), fPlainGet(-1), fDirectGet(false),
      fPlainGetLimited(false), fPlainGetLeft(0), fPostListener(-1), fPostAccepted(-1),
      fRunning(false), fClosing(false), fGetOk(false),
      fGetOkEvent(CreateEventA(NULL, TRUE, FALSE, NULL)), fStop(NULL) {
  for (auto& a : fAlive) a = false;
  memset(&fGetAddress, 0, sizeof fGetAddress);
  memset(&fPostAddress, 0, sizeof fPostAddress);
  memset(&fGetPeer, 0, sizeof fGetPeer);
  memset(&fPostPeer, 0, sizeof fPostPeer);
}

HTTPTunnelBridge::~HTTPTunnelBridge() {
  close();
  if (fGetOkEvent) CloseHandle(fGetOkEvent);
}

bool HTTPTunnelBridge::openListener(int& sock, struct sockaddr_in& address) {
  sock = setupLoopbackStreamSocket(fEnv, Port(0), False);
  if (sock < 0) return false;
  socklen_t len = sizeof address;
  if (getsockname(sock, (struct sockaddr*)&address, &len) != 0) return false;
  // Listening before the RTSP client connects: a pump thread that had not yet
  // reached its listen would get the connection refused.
  return listen(sock, 1) == 0;
}

bool HTTPTunnelBridge::openGetListener() { return openListener(fGetListener, fGetAddress); }
bool HTTPTunnelBridge::openPostListener() { return openListener(fPostListener, fPostAddress); }

bool HTTPTunnelBridge::getGetListenerAddress(struct sockaddr_in* out) const {
  if (out == NULL) return false;
  *out = fGetAddress;
  return true;
}

bool HTTPTunnelBridge::getPostListenerAddress(struct sockaddr_in* out) const {
  if (out == NULL) return false;
  *out = fPostAddress;
  return true;
}

bool HTTPTunnelBridge::stopped() const { return fClosing || (fStop != NULL && *fStop != 0); }

bool HTTPTunnelBridge::start(struct sockaddr_in& getListener, volatile char* stop,
                             struct sockaddr_in const& getPeer) {
  fStop = stop;
  fGetPeer = getPeer;
  if (!openGetListener() || !openPostListener() || !getGetListenerAddress(&getListener))
    return false;
  // Alive before they run, so the drain never takes a pump that has not yet
  // started for one that has ended.
  fAlive[kGetPump] = fAlive[kDrain] = true;
  try {
    fThreads[kGetPump] = std::thread(&HTTPTunnelBridge::pumpGetChannel, this);
  } catch (...) {
    fAlive[kGetPump] = fAlive[kDrain] = false;
    return false;
  }
  try {
    fThreads[kDrain] = std::thread(&HTTPTunnelBridge::drainGetSocket, this);
  } catch (...) {
    fAlive[kDrain] = false;
    return false;
  }
  return true;
}

bool HTTPTunnelBridge::openGet(char const* httpURL, char const* cookieHeader, char const* object) {
  w3::SplitURL parts;
  if (httpURL != NULL && w3::splitURL(httpURL, parts) && parts.scheme == "http" &&
      parts.user.empty() && w3::directRoute())
    return openPlainGet(parts.host.c_str(), parts.port, cookieHeader, object);
  fGetChannel.InitializeLock();
  if (!fGetChannel.Connect(httpURL, W3ClientStatusCallback, NULL, NULL, agent())) return false;
  try {
    fGetChannel.RequestTunnelGet(object, cookieHeader);
  } catch (W3Error const&) {
    return false;
  }
  DWORD code = fGetChannel.QueryStatusCode();
  char t[64];
  snprintf(t, sizeof t, "tunnel GET status %lu\n", (unsigned long)code);
  traceText(t);
  if (code != 200) return false;
  fGetOk = true;
  SetEvent(fGetOkEvent);
  return true;
}

bool HTTPTunnelBridge::openPlainGet(char const* host, unsigned short port, char const* cookieHeader,
                                    char const* object) {
  int64_t deadline = nowMs() + kGetAnswerLimitMs;
  auto stop = [this] { return stopped(); };
  bool nameUnknown = false;
  // The stream comes on this connection: as large a buffer as the platform
  // client's tunnel connection has.
  SOCKET s = w3::connectPlain(host, port, deadline, (int)AsyncW3Client::kTunnelBufferBytes, stop,
                              &nameUnknown);
  if (s == INVALID_SOCKET) {
    traceText(nameUnknown ? "tunnel GET: camera name not found\n" : "tunnel GET: connect failed\n");
    return false;
  }
  std::string head = w3::tunnelGetHead(object, host, port, cookieHeader ? cookieHeader : "",
                                       agent());
  std::string got;
  w3::TunnelAnswer answer;
  bool ok = w3::exchangeHead(s, head, deadline, stop, got, answer) == w3::kAnswerComplete;
  char t[80];
  snprintf(t, sizeof t,
           ok ? "tunnel GET status %d\n" : "tunnel GET: no complete answer head in time\n",
           answer.status);
  traceText(t);
  if (!ok || answer.status != 200) {
    closesocket(s);
    return false;
  }
  fPlainGetBody = got.substr(answer.headBytes);
  fPlainGetLimited = answer.hasLength;
  if (fPlainGetLimited) {
    if (fPlainGetBody.size() > answer.contentLength)
      fPlainGetBody.resize((size_t)answer.contentLength);
    fPlainGetLeft = answer.contentLength - fPlainGetBody.size();
  }
  fPlainGet = (int)s;
  fDirectGet = fPlainGetBody.empty() && !fPlainGetLimited;
  fGetOk = true;
  SetEvent(fGetOkEvent);
  return true;
}

bool HTTPTunnelBridge::openPost(char const* httpURL, char const* cookieHeader, char const* object,
                                struct sockaddr_in& postListener,
                                struct sockaddr_in const& postPeer) {
  if (!fPostChannel.Connect(httpURL, NULL, NULL, agent())) return false;
  try {
    fPostChannel.RequestTunnelPost(object, cookieHeader);
  } catch (W3Error const&) {
    return false;
  }
  fPostPeer = postPeer;
  fAlive[kPostPump] = true;
  try {
    fThreads[kPostPump] = std::thread(&HTTPTunnelBridge::pumpPostChannel, this);
  } catch (...) {
    fAlive[kPostPump] = false;
    return false;
  }
  return getPostListenerAddress(&postListener);
}

int HTTPTunnelBridge::acceptPeer(int listener, struct sockaddr_in const& expected) {
  while (fRunning && !stopped()) {
    int ready = waitReadable(listener, 200);
    if (ready < 0) return -1;
    if (ready == 0) continue;
    struct sockaddr_in peer;
    socklen_t len = sizeof peer;
    int s = (int)accept(listener, (struct sockaddr*)&peer, &len);
    if (s < 0) return -1;
    if (sameAddress(peer, expected)) return s;
    // Some other local program: it must not read the stream or inject requests.
    traceText("tunnel listener refused a connection that is not the RTSP client's\n");
    closeSocket(s);
  }
  return -1;
}

void HTTPTunnelBridge::endTunnel() {
  // The RTSP client sees its connection end.
  fRunning = false;
  int s = fGetAccepted;
  if (s >= 0) shutdown(s, SD_BOTH);
  int g = fPlainGet;
  if (fDirectGet && g >= 0) shutdown(g, SD_BOTH);
}

int HTTPTunnelBridge::directGetSocket() const { return fDirectGet ? fPlainGet.load() : -1; }

void HTTPTunnelBridge::pumpGetChannel() {
  if (!fClosing) {
    fRunning = true;
    int64_t deadline = nowMs() + 5000;
    int s = acceptPeer(fGetListener, fGetPeer);
    fGetAccepted = s;
    if (s >= 0) {
      // Waits on an event (set by a 200 or by close), never spinning.
      int64_t left = deadline - nowMs();
      if (left > 0) WaitForSingleObject(fGetOkEvent, (DWORD)left);
      // A GET the RTSP client reads itself needs no pump.
      if (fPlainGet >= 0 && fGetOk && !fDirectGet) pumpPlainGet(s);
      char buffer[kChunk];
      while (fPlainGet < 0 && !stopped() && fRunning && fGetOk) {
        // Without a read limit the query waits for data: 0 is the end of the
        // GET (the camera closed it, or it failed), or the bridge's own close.
        DWORD available = fGetChannel.QueryDataAvailable();
        if (available == 0) {
          // Ended unasked: the RTSP client sees its connection end now,
          // rather than waiting out its own limits.
          if (!fGetChannel.aborted() && !stopped()) {
            traceText("tunnel GET ended\n");
            endTunnel();
          }
          break;
        }
        bool ok = true;
        while (available > 0 && ok) {
          DWORD got = fGetChannel.Response(buffer, available < kChunk ? available : kChunk);
          if (got == 0) break;
          ok = sendAll(s, buffer, got);
          available -= got < available ? got : available;
        }
        if (!ok) {
          endTunnel();
          break;
        }
      }
    }
  }
  fAlive[kGetPump] = false;
}

void HTTPTunnelBridge::pumpPlainGet(int loopback) {
  // Each read waits for data, in slices that see the bridge stop (a read blocked
  // in the platform's recv is not woken by a shutdown from another thread).
  int g = fPlainGet;
  bool ok = fPlainGetBody.empty() ||
            sendAll(loopback, fPlainGetBody.data(), (unsigned)fPlainGetBody.size());
  fPlainGetBody.clear();
  std::string buffer(kChunk, '\0');
  while (ok && !stopped() && fRunning) {
    unsigned want = kChunk;
    if (fPlainGetLimited && fPlainGetLeft < want) want = (unsigned)fPlainGetLeft;
    int ready = want > 0 ? waitReadable(g, 200) : 1;
    if (ready == 0) continue;
    int n = want > 0 && ready > 0 ? recv(g, &buffer[0], (int)want, 0) : 0;
    if (n <= 0) {
      // The camera ended the GET (or its body): the RTSP client sees its
      // connection end now, rather than waiting out its own limits.
      if (!stopped() && fRunning) {
        traceText("tunnel GET ended\n");
        endTunnel();
      }
      return;
    }
    if (fPlainGetLimited) fPlainGetLeft -= (unsigned)n;
    ok = sendAll(loopback, buffer.data(), (unsigned)n);
  }
  if (!ok) endTunnel();
}

void HTTPTunnelBridge::drainGetSocket() {
  while (fGetAccepted < 0 && !stopped() && fAlive[kGetPump]) Sleep(50);
  char buffer[kChunk];
  int s = fGetAccepted;
  while (s >= 0 && !stopped() && fRunning) {
    int ready = waitReadable(s, 200);
    if (ready < 0) break;
    if (ready == 0) continue;
    if (recv(s, buffer, sizeof buffer, 0) <= 0) break;
  }
  fAlive[kDrain] = false;
}

void HTTPTunnelBridge::pumpPostChannel() {
  fRunning = !fClosing;
  int s = acceptPeer(fPostListener, fPostPeer);
  fPostAccepted = s;
  char buffer[kChunk];
  while (s >= 0 && !stopped() && fRunning) {
    int ready = waitReadable(s, 200);
    if (ready < 0) break;
    if (ready == 0) continue;
    int n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    try {
      for (int done = 0; done < n;) {
        DWORD w = fPostChannel.RequestPostSinglePartData(buffer + done, (DWORD)(n - done));
        if (w == 0) throw W3Error{"request failed"};
        done += (int)w;
      }
    } catch (W3Error const&) {
      // The camera side of the requests is gone: the tunnel ends, the process goes on.
      endTunnel();
      break;
    }
  }
  if (s >= 0) closeSocket(s);
  fPostAccepted = -1;
  fAlive[kPostPump] = false;
}

bool HTTPTunnelBridge::waitAllEnded(unsigned milliseconds) const {
  int64_t deadline = nowMs() + milliseconds;
  for (;;) {
    if (!fAlive[kGetPump] && !fAlive[kDrain] && !fAlive[kPostPump]) return true;
    if (nowMs() >= deadline) return false;
    Sleep(20);
  }
}

void HTTPTunnelBridge::close() {
  fClosing = true;
  fRunning = false;
  if (fGetOkEvent) SetEvent(fGetOkEvent);
  fGetChannel.Abort();
  // A pump blocked in send on a connection that is no longer read ends now.
  int s = fGetAccepted;
  if (s >= 0) shutdown(s, SD_BOTH);
  int g = fPlainGet;
  if (g >= 0) shutdown(g, SD_BOTH);
  if (!waitAllEnded(1000)) {
    // The POST pump may be inside a write the camera does not take: closing its
    // request ends the write.
    fPostChannel.Close();
    waitAllEnded(kCloseLimitMs - 1500);
  }
  // No thread is ever terminated: each has seen the stop, or its blocking call
  // was ended above.
  for (std::thread& t : fThreads)
    if (t.joinable()) t.join();
  if (fPostListener >= 0) closeSocket(fPostListener);
  if (fGetListener >= 0) closeSocket(fGetListener);
  s = fGetAccepted.exchange(-1);
  if (s >= 0) closeSocket(s);
  g = fPlainGet.exchange(-1);
  if (g >= 0) closesocket((SOCKET)g);
  fPostListener = fGetListener = -1;
  fGetChannel.Close();
  fPostChannel.Close();
}
