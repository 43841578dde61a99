/*
 * Adds HTTP tunnelling, tracing and socket creation to the RTSPClient it derives from. With a
 * tunnel port set, the input socket is bound to loopback, openTunnel() gets a bridge from the
 * registered factory and connects to its GET listener, and setupHTTPTunneling() opens the GET,
 * then the POST. If the bridge offers the GET's own socket, that becomes the input socket and the
 * loopback one is set aside until resetConnection() swaps it back. The bridge factory, trace
 * function and cookie counter are shared by all clients in the process.
 */
#include "OskaRTSPClient.hh"
#include "GroupsockHelper.hh"
#include "our_md5.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <atomic>

namespace {

// While this is NULL, openTunnel() fails with a result message.
RTSPTunnelBridgeFactory* volatile gBridgeFactory = NULL;
OskaRTSPClient::TraceFunc* volatile gTraceFunc = NULL;
std::atomic<uint32_t> gCookieCounter{0};

// How each command's trace lines begin: "<caller> <request word>:<command>"
// before the request, "<caller> response:<command>" before the response.
struct TraceForm {
  char const* command;
  char const* caller;
  char const* requestWord;
};
// These words reach the trace exactly as spelled here: a DESCRIBE request begins
// "RTSPClient::describeURL requext:DESCRIBE".
TraceForm const kTraceForms[] = {
    {"OPTIONS", "RTSPClient::sendOptionsCmd", "request"},
    {"DESCRIBE", "RTSPClient::describeURL", "requext"},
    {"SETUP", "RTSPClient::setupMediaSubsession", "request"},
    {"PLAY", "RTSPClient::playMediaSession", "requext"},
    {"TEARDOWN", "RTSPClient::teardownMediaSession", "requext"},
};

// The match is case-sensitive. NULL, for a command not in the table, makes traceRequest() and
// traceResponse() write nothing.
TraceForm const* formFor(char const* command) {
  for (TraceForm const& f : kTraceForms)
    if (strcmp(f.command, command) == 0) return &f;
  return NULL;
}

// The text with every "Authorization:" value replaced, so no credential is traced.
std::string redacted(char const* text) {
  std::string out;
  for (char const* line = text; *line;) {
    char const* end = strstr(line, "\r\n");
    // The length takes in the CR LF, so the step at the loop's end lands on the next line; a last
    // line without CR LF runs to the terminator.
    size_t len = end ? (size_t)(end - line) + 2 : strlen(line);
    // Header names are case-insensitive, hence strncasecmp; 14 is the length of the name with its
    // colon. The replacement has a CR LF only where the line had one, so the line structure stays
    // the same.
    if (strncasecmp(line, "Authorization:", 14) == 0)
      out += end ? "Authorization: (hidden)\r\n" : "Authorization: (hidden)";
    else
      out.append(line, len);
    line += len;
  }
  return out;
}

void trace(char const* text) {
  // The pointer is read once, so a setTraceFunc(NULL) between the test and the call cannot lead to
  // a call through NULL.
  OskaRTSPClient::TraceFunc* f = gTraceFunc;
  if (f != NULL) f(text);
}

}   // namespace

OskaRTSPClient* OskaRTSPClient::createNew(UsageEnvironment& env, int verbosityLevel,
                                          char const* applicationName,
                                          portNumBits tunnelOverHTTPPortNum) {
  return new OskaRTSPClient(env, verbosityLevel, applicationName, tunnelOverHTTPPortNum);
}

OskaRTSPClient::OskaRTSPClient(UsageEnvironment& env, int verbosityLevel,
                               char const* applicationName, portNumBits tunnelOverHTTPPortNum)
    : RTSPClient(env, verbosityLevel, applicationName, tunnelOverHTTPPortNum), fLastResponseCode(0),
      fHttpsTunnel(0), fHTTPTunnelBridge(NULL), fTunnelLoopbackSocketNum(-1), fTunnelStop(0),
      fReceivingInterfaceAddr(0) {}

OskaRTSPClient::~OskaRTSPClient() {
  // This comes before closeBridge(): it puts the loopback socket back as input socket, so the base
  // class does not handle the GET's socket, which the bridge closes itself. The bridge must end
  // before this object does, because its threads read fTunnelStop through a pointer.
  resetConnection();
  fTunnelStop = 1;
  closeBridge();
}

void OskaRTSPClient::setTunnelBridgeFactory(RTSPTunnelBridgeFactory* factory) {
  gBridgeFactory = factory;
}

void OskaRTSPClient::setTraceFunc(TraceFunc* func) { gTraceFunc = func; }

void OskaRTSPClient::resetConnection() {
  if (fTunnelLoopbackSocketNum >= 0) {
    // The GET's connection is the bridge's, closed with it: the loopback socket
    // goes in its place.
    envir().taskScheduler().turnOffBackgroundReadHandling(fInputSocketNum);
    fInputSocketNum = fTunnelLoopbackSocketNum;
    // Cleared so that a second reset does not swap again.
    fTunnelLoopbackSocketNum = -1;
  }
  RTSPClient::resetConnection();
}

// While the GET's own socket is the input socket, this gives the loopback socket set aside for it.
// What is written there is read and dropped by the bridge's drain, and does not go out on the GET
// connection.
int OskaRTSPClient::streamSendSocket() const {
  return fTunnelLoopbackSocketNum >= 0 ? fTunnelLoopbackSocketNum : fInputSocketNum;
}

void OskaRTSPClient::closeBridge() {
  if (fHTTPTunnelBridge == NULL) return;
  // close() joins the bridge's threads, so none still uses the object when it is deleted.
  fHTTPTunnelBridge->close();
  delete fHTTPTunnelBridge;
  fHTTPTunnelBridge = NULL;
}

namespace {

// A tunnel's sockets only reach the bridge's loopback listeners; bound there
// first, their own addresses are known before they connect, and the bridge
// accepts nothing else.
int tunnelSocket(UsageEnvironment& env, struct sockaddr_in& local) {
  int sock = setupStreamSocketBoundTo(env, htonl(INADDR_LOOPBACK), Port(0), False);
  if (sock < 0) return -1;
  socklen_t len = sizeof local;
  if (getsockname(sock, (struct sockaddr*)&local, &len) != 0) {
    closeSocket(sock);
    return -1;
  }
  return sock;
}

}   // namespace

int OskaRTSPClient::createConnectionSocket() {
  if (fTunnelOverHTTPPortNum != 0) {
    struct sockaddr_in local;
    int sock = tunnelSocket(envir(), local);
    // The buffer is sized before the connection is made, since TCP settles its window scaling in
    // the handshake.
    if (sock >= 0) setReceiveBufferTo(envir(), sock, connectionReceiveBufferSize());
    return sock;
  }
  // Bound to any interface: the process-wide receiving address is never
  // narrowed by another session's connection.
  int sock = setupStreamSocketBoundTo(envir(), INADDR_ANY, Port(0), False);
  if (sock >= 0) setReceiveBufferTo(envir(), sock, connectionReceiveBufferSize());
  return sock;
}

Boolean OskaRTSPClient::connectToServer(int socketNum, netAddressBits address, portNumBits port) {
  trace("before connect\n");
  if (!RTSPClient::connectToServer(socketNum, address, port)) {
    trace("connect() failed\n");
    return False;
  }
  trace("after connect\n");
  struct sockaddr_in local;
  socklen_t len = sizeof local;
  // The socket was bound to any interface; only once connected does its local address name the
  // interface that reaches the server. It is kept in network byte order.
  if (getsockname(socketNum, (struct sockaddr*)&local, &len) == 0)
    fReceivingInterfaceAddr = local.sin_addr.s_addr;
  return True;
}

Boolean OskaRTSPClient::openTunnel(char const* urlSuffix, Authenticator*) {
  // A bridge left from an earlier attempt, failed or not, is ended here first.
  closeBridge();
  RTSPTunnelBridgeFactory* factory = gBridgeFactory;
  fHTTPTunnelBridge = factory != NULL ? factory(envir()) : NULL;
  if (fHTTPTunnelBridge == NULL) {
    envir().setResultMsg("RTSP-over-HTTP tunneling is not available");
    return False;
  }
  struct sockaddr_in getListener;
  memset(&getListener, 0, sizeof getListener);
  // Must be 0 before start(): the bridge's loops end as soon as they see it nonzero.
  fTunnelStop = 0;
  struct sockaddr_in inputLocal;
  memset(&inputLocal, 0, sizeof inputLocal);
  socklen_t len = sizeof inputLocal;
  // The bridge accepts only this address and port, so they are read before start(). If the call
  // fails, the zeroed address matches no connection.
  getsockname(fInputSocketNum, (struct sockaddr*)&inputLocal, &len);
  if (!fHTTPTunnelBridge->start(getListener, &fTunnelStop, inputLocal)) {
    envir().setResultMsg("Failed to start the RTSP-over-HTTP tunnel");
    return False;
  }
  // start() has filled in getListener and the listener is already listening, so this succeeds even
  // before the pump thread reaches its accept.
  if (connect(fInputSocketNum, (struct sockaddr*)&getListener, sizeof getListener) != 0)
    return False;
  // The tunnel reaches the camera through loopback: no interface to remember.
  fReceivingInterfaceAddr = 0;
  return setupHTTPTunneling(urlSuffix);
}

std::string OskaRTSPClient::tunnelURL(char const* baseURL, bool https) {
  char const* colon = baseURL ? strchr(baseURL, ':') : NULL;
  return std::string(https ? "https" : "http") + (colon ? colon : "");
}

std::string OskaRTSPClient::makeSessionCookie() {
  struct timeval now;
  gettimeofday(&now, NULL);
  // The counter gives two clients different seeds even within the same microsecond; it is atomic,
  // so they may run on different threads.
  uint32_t seed[3] = {(uint32_t)now.tv_sec, (uint32_t)now.tv_usec, ++gCookieCounter};
  char hex[33];
  our_MD5Data((unsigned char const*)seed, sizeof seed, hex);
  // The digest is 32 hex digits and a terminator, hence the 33 bytes; the first 23 digits are the
  // cookie.
  return std::string(hex, 23);
}

Boolean OskaRTSPClient::setupHTTPTunneling(char const* urlSuffix) {
  if (fVerbosityLevel >= 1) {
    envir() << "Requesting RTSP-over-HTTP tunneling (on port " << (int)fTunnelOverHTTPPortNum
            << ")\n\n";
  }
  if (urlSuffix == NULL || urlSuffix[0] == '\0') urlSuffix = "/";
  std::string url = tunnelURL(fBaseURL, fHttpsTunnel != 0);
  // GET and POST carry the same cookie, by which the server pairs the two connections into one
  // tunnel.
  std::string cookieHeader = "x-sessioncookie: " + makeSessionCookie() + "\r\n";

  if (!fHTTPTunnelBridge->openGet(url.c_str(), cookieHeader.c_str(), urlSuffix)) {
    envir().setResultMsg("RTSP-over-HTTP tunnel GET was not answered with 200");
    return False;
  }
  // -1 means the bridge copies the GET's data to the loopback socket, and the input socket stays
  // as it is.
  int get = fHTTPTunnelBridge->directGetSocket();
  if (get >= 0) {
    // Read where it arrives: no copy through the bridge's pump and loopback.
    fTunnelLoopbackSocketNum = fInputSocketNum;
    fInputSocketNum = get;
  }
  struct sockaddr_in postListener, outputLocal;
  memset(&postListener, 0, sizeof postListener);
  int out = tunnelSocket(envir(), outputLocal);
  if (out < 0) return False;
  fOutputSocketNum = out;
  // This fills in postListener and starts the pump that accepts outputLocal alone, so the output
  // socket has to be bound before it and connected after it.
  if (!fHTTPTunnelBridge->openPost(url.c_str(), cookieHeader.c_str(), urlSuffix, postListener,
                                   outputLocal)) {
    envir().setResultMsg("RTSP-over-HTTP tunnel POST could not be opened");
    return False;
  }
  if (connect(out, (struct sockaddr*)&postListener, sizeof postListener) != 0) {
    envir().setResultErrMsg("connect() failed: ");
    return False;
  }
  return True;
}

void OskaRTSPClient::noteResponseCode(char const*, unsigned responseCode) {
  fLastResponseCode = (int)responseCode;
}

void OskaRTSPClient::traceRequest(char const* command, char const* request) {
  TraceForm const* f = formFor(command);
  // Checked before any text is built, so redaction costs nothing while tracing is off.
  if (f == NULL || gTraceFunc == NULL) return;
  std::string head = std::string(f->caller) + " " + f->requestWord + ":" + f->command;
  trace((head + "\n " + redacted(request)).c_str());
}

// rest may be NULL, but firstLine may not, as redacted() reads it at once. Both pass through
// redacted().
void OskaRTSPClient::traceResponse(char const* command, char const* firstLine, char const* rest) {
  TraceForm const* f = formFor(command);
  if (f == NULL || gTraceFunc == NULL) return;
  std::string head = std::string(f->caller) + " response:" + f->command;
  trace((head + "\n " + redacted(firstLine) + "\n" + (rest ? redacted(rest) : std::string()))
            .c_str());
}
