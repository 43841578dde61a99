/*
 * Runs a small text protocol over TCP that opens a talk-back channel to a camera. createNew
 * connects, the send methods write INIT or TEARDOWN, and getResponse waits for one whole reply
 * under a deadline. After a 401, parseDigestChallenge extracts the realm and nonce that
 * sendInitCmdWithDigest needs, and parseSDPAnswer takes the RTP and RTCP ports from a reply body.
 * Requests and replies go through the members fMessage and fReply, so one exchange has to end
 * before the next begins. startReadHandling comes last and hands the socket to the event loop,
 * where incoming data is dropped.
 */
#include "InboundClient.hh"
#include "DigestAuthentication.hh"
#include "GroupsockHelper.hh"
#include "UsageEnvironment.hh"
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <string>

namespace {

char const kInit[] = "INIT InboundChannel1\r\n\r\n";
char const kTeardown[] = "TEARDOWN InboundChannel1\r\n\r\n";
char const kURI[] = "InboundChannel1";

int64_t nowMicroseconds() {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  // The cast comes before the multiplication, so the product is computed in 64 bits even where
  // tv_sec is narrower.
  return (int64_t)tv.tv_sec * 1000000 + tv.tv_usec;
}

// A failed wait that is worth another try.
bool retryableSocketError() {
#ifdef _WIN32
  int e = WSAGetLastError();
  return e == WSAEINTR || e == WSAEWOULDBLOCK;
#else
  return errno == EINTR || errno == EWOULDBLOCK || errno == EAGAIN;
#endif
}

// Waits until the socket is readable (or writable); 1 ready, 0 time out, -1 error.
int waitFor(int sock, bool forWrite, int64_t microseconds) {
  // The set and the time are built anew for each call, because select() overwrites the set and may
  // change the time.
  fd_set set;
  FD_ZERO(&set);
  FD_SET((unsigned)sock, &set);
  struct timeval tv;
  // select() takes seconds and microseconds apart: 2500000 becomes 2 s and 500000 us.
  tv.tv_sec = (long)(microseconds / 1000000);
  tv.tv_usec = (long)(microseconds % 1000000);
  return select(sock + 1, forWrite ? NULL : &set, forWrite ? &set : NULL, NULL, &tv);
}

// Copies at most size-1 bytes and a NUL.
void copyCut(char* to, unsigned size, char const* from, unsigned length) {
  // A zero size must leave here, or size - 1 below would wrap to a huge count.
  if (to == NULL || size == 0) return;
  memset(to, 0, size);
  // With size 8 and length 10, seven bytes are copied and the eighth stays NUL from the memset.
  unsigned n = length < size - 1 ? length : size - 1;
  memcpy(to, from, n);
}

// The body length from the first "Content-Length:" inside the headers; 0 when
// missing, negative or unreadable.
unsigned contentLength(char const* headers, unsigned headerLength) {
  // The copy keeps the search inside the headers, so the same words in a body are not found, and
  // it gives strtoul a NUL to stop at.
  std::string part(headers, headerLength);
  size_t at = part.find("Content-Length:");
  if (at == std::string::npos) return 0;
  char const* p = part.c_str() + at + strlen("Content-Length:");
  while (*p == ' ' || *p == '\t') ++p;
  // strtoul would accept a minus sign and wrap the value, so the first character has to be a
  // digit.
  if (*p < '0' || *p > '9') return 0;
  unsigned long v = strtoul(p, NULL, 10);
  return v > 0xFFFFFFu ? 0xFFFFFFu : (unsigned)v;   // far past any buffer: refused later
}

}   // namespace

InboundClient* InboundClient::createNew(UsageEnvironment& env, char const* userName,
                                        char const* password, char const* host, int port) {
  printf("Establishing connection to peer -%s:%d\n", host ? host : "", port);
  // Bound to any address: talk-back never follows the receive session's interface.
  int sock = setupStreamSocketBoundTo(env, INADDR_ANY, Port(0), False);
  if (sock < 0) {
    printf("test: cannot create socket\n");
    return NULL;
  }
  NetAddressList addresses(host ? host : "");
  // A port outside 1 to 65535 would be cut silently by the 16-bit cast below.
  if (addresses.numAddresses() == 0 || port <= 0 || port > 65535) {
    env.setResultMsg("cannot resolve the talk-back host");
    closeSocket(sock);
    return NULL;
  }
  struct in_addr server;
  // The address bytes are already in network order and are copied as they are; the port below
  // still needs htons.
  memcpy(&server.s_addr, addresses.firstAddress()->data(), 4);
  struct sockaddr_in to;
  memset(&to, 0, sizeof to);
  to.sin_family = AF_INET;
  to.sin_addr = server;
  to.sin_port = htons((uint16_t)port);
  // The result is judged at once, so the socket has to be in blocking mode here. A non-blocking
  // connect would report that it is in progress and be taken for a failure.
  if (connect(sock, (struct sockaddr*)&to, sizeof to) != 0) {
    fprintf(stderr, "Error: connect failed\n");
    env.setResultErrMsg("connect() failed: ");
    closeSocket(sock);
    return NULL;
  }
  // From here the client owns the socket and closes it in its destructor; the failure paths above
  // close it themselves.
  return new InboundClient(env, sock, userName, password, server);
}

// NULL credentials become empty strings, so the digest code gets a string in either case.
InboundClient::InboundClient(UsageEnvironment& env, int socket, char const* userName,
                             char const* password, struct in_addr serverAddress)
    : Medium(env), fSocket(socket), fUserName(strDup(userName ? userName : "")),
      fPassword(strDup(password ? password : "")), fRTPDestPort(0), fRTCPDestPort(0),
      fServerAddress(serverAddress), fReading(False) {
  memset(fMessage, 0, sizeof fMessage);
  memset(fReply, 0, sizeof fReply);
}

InboundClient::~InboundClient() {
  if (fSocket >= 0) {
    // The handler goes before the socket is closed. Otherwise the scheduler would keep watching a
    // descriptor number that the system may hand to another socket.
    envir().taskScheduler().turnOffBackgroundReadHandling(fSocket);
    closeSocket(fSocket);
  }
  // The password does not outlive the client in memory.
  if (fPassword != NULL) memset(fPassword, 0, strlen(fPassword));
  delete[] fUserName;
  delete[] fPassword;
  memset(fMessage, 0, sizeof fMessage);
}

// One deadline covers the whole message, however many partial sends it takes. The remaining time
// is worked out anew on each pass, so interrupted waits do not extend it.
Boolean InboundClient::sendWithTimeout(char const* data, unsigned length, int seconds) {
  int64_t deadline = nowMicroseconds() + (int64_t)seconds * 1000000;
  unsigned sent = 0;
  while (sent < length) {
    int64_t left = deadline - nowMicroseconds();
    if (left < 0) return False;
    int ready = waitFor(fSocket, true, left);
    if (ready < 0) {
      if (retryableSocketError()) continue;
      return False;
    }
    if (ready == 0) continue;   // the deadline check ends it
    int n = (int)send(fSocket, data + sent, (int)(length - sent), 0);
    // send() may take part of the data; the next pass goes on from the first unsent byte.
    if (n > 0) sent += (unsigned)n;
  }
  return True;
}

Boolean InboundClient::sendInitCmd() {
  snprintf(fMessage, sizeof fMessage, "%s", kInit);
  return sendWithTimeout(fMessage, (unsigned)strlen(fMessage), 5);
}

Boolean InboundClient::sendInitCmdWithDigest(char const* realm, char const* nonce) {
  Authenticator auth;
  auth.setRealmAndNonce(realm, nonce);
  // False says that the password is plain text and not an MD5 hash.
  auth.setUsernameAndPassword(fUserName, fPassword, False);
  // The method and URI hashed here must equal those in the request line and the uri field below,
  // since the server repeats the calculation with what it receives.
  char const* response = auth.computeDigestResponse("INIT", kURI);
  if (response == NULL) return False;
  int n = snprintf(fMessage, sizeof fMessage,
                   "INIT InboundChannel1\r\nAuthorization: Digest username=\"%s\", realm=\"%s\", "
                   "nonce=\"%s\", uri=\"%s\", response=\"%s\"\r\n\r\n",
                   fUserName, realm, nonce, kURI, response);
  // The text has been copied into fMessage by now. Reclaiming it before the length check frees it
  // on both paths.
  auth.reclaimDigestResponse(response);
  // snprintf returns the length the full text needs, so a value at or above the buffer size means
  // the request was cut and must not go out.
  if (n < 0 || (unsigned)n >= sizeof fMessage) {
    envir().setResultMsg("the digest INIT does not fit its buffer");
    return False;
  }
  return sendWithTimeout(fMessage, (unsigned)n, 5);
}

// Sends the request and nothing more: the reply is left unread and the socket stays open.
Boolean InboundClient::sendTeardownCmd() {
  snprintf(fMessage, sizeof fMessage, "%s", kTeardown);
  return sendWithTimeout(fMessage, (unsigned)strlen(fMessage), 5);
}

// True means that a complete reply arrived, whatever its status. On False, status is left as it
// was and both lengths are 0.
Boolean InboundClient::getResponse(int& status, char* headers, unsigned headersSize,
                                   unsigned& headerLength, char* body, unsigned bodySize,
                                   unsigned& bodyLength, int timeoutSeconds) {
  memset(fMessage, 0, sizeof fMessage);
  // The zeroed buffer ends the text after the last byte received, which the strstr calls below
  // depend on.
  memset(fReply, 0, sizeof fReply);
  headerLength = bodyLength = 0;
  // One byte stays free for the NUL that ends the text.
  unsigned const capacity = sizeof fReply - 1;
  // Until the headers are complete the reply's length is unknown, so the whole buffer is the
  // target.
  unsigned expected = capacity;
  unsigned received = 0;
  unsigned headerEnd = 0, bodySizeAnnounced = 0;
  Boolean headerFound = False;
  int64_t deadline = nowMicroseconds() + (int64_t)timeoutSeconds * 1000000;
  while (received < expected) {
    int64_t left = deadline - nowMicroseconds();
    if (left < 0) {
      envir().setResultMsg("no complete reply in time");
      return False;
    }
    int ready = waitFor(fSocket, false, left);
    if (ready < 0) {
      if (retryableSocketError()) continue;
      envir().setResultErrMsg("select() failed: ");
      return False;
    }
    if (ready == 0) continue;
    int n = (int)recv(fSocket, fReply + received, (int)(expected - received), 0);
    if (n <= 0) {
      envir().setResultMsg("the connection ended before the reply was complete");
      return False;
    }
    received += (unsigned)n;
    if (!headerFound) {
      // The search starts from the front after each read, because the blank line may arrive split
      // over two reads.
      char const* end = strstr(fReply, "\r\n\r\n");
      if (end != NULL) {
        headerFound = True;
        headerEnd = (unsigned)(end - fReply) + 4;
        bodySizeAnnounced = contentLength(fReply, headerEnd);
        // headerEnd is at most capacity, so the subtraction cannot wrap.
        if (bodySizeAnnounced > capacity - headerEnd) {
          envir().setResultMsg("the reply is longer than its buffer");
          return False;
        }
        // Headers of 120 bytes and a Content-Length of 200 set the target to 320. Without a body
        // the target is the header length, which has already arrived, so the loop ends.
        expected = headerEnd + bodySizeAnnounced;
      }
    }
  }
  // Getting here without headers means that the buffer filled up before a blank line came.
  if (!headerFound) {
    envir().setResultMsg("the reply is longer than its buffer");
    return False;
  }
  printf("message: %d bytes\n%.*s\n", (int)expected, (int)expected, fReply);

  if (strstr(fReply, "OK") != NULL)
    status = 200;
  else if (strstr(fReply, "WWW-Authenticate:") != NULL)
    status = 401;
  else
    status = 400;
  // The lengths are those in the reply. The copies below may be shorter, as they are cut to the
  // caller's buffers.
  headerLength = headerEnd;
  bodyLength = bodySizeAnnounced;
  copyCut(headers, headersSize, fReply, headerEnd);
  copyCut(body, bodySize, fReply + headerEnd, bodySizeAnnounced);
  return True;
}

// Accepts a Digest challenge in which nonce follows realm directly. From realm="cam", nonce="1f"
// it yields cam and 1f. Both outputs stay untouched unless the whole pattern matches.
Boolean InboundClient::parseDigestChallenge(char const* headers, char* realm, unsigned realmSize,
                                            char* nonce, unsigned nonceSize) {
  if (headers == NULL || realm == NULL || nonce == NULL || realmSize == 0 || nonceSize == 0)
    return False;
  char const* line = strstr(headers, "WWW-Authenticate: Digest ");
  if (line == NULL) return False;
  // Bounded scans: each field is cut to its buffer.
  std::string realmText, nonceText;
  char const* r = strstr(line, "realm=\"");
  char const* eol = strstr(line, "\r\n");
  // A realm found beyond the line's end belongs to some other header.
  if (r == NULL || (eol != NULL && r > eol)) return False;
  r += 7;
  char const* rEnd = strchr(r, '"');
  if (rEnd == NULL) return False;
  char const* n = strstr(rEnd, "\", nonce=\"");
  // The match has to start at the very quote that closes the realm; one further on means that
  // other fields lie between.
  if (n != rEnd) return False;
  n += 10;
  char const* nEnd = strchr(n, '"');
  if (nEnd == NULL) return False;
  copyCut(realm, realmSize, r, (unsigned)(rEnd - r));
  copyCut(nonce, nonceSize, n, (unsigned)(nEnd - n));
  return True;
}

// Reads dest_port from the attribute lines after the first media line. If it occurs more than
// once, the last one counts.
Boolean InboundClient::parseSDPAnswer(char const* sdp) {
  if (sdp == NULL) return False;
  Boolean inMedia = False;
  unsigned long port = 0;
  Boolean havePort = False;
  char const* p = sdp;
  while (*p != '\0') {
    size_t len = strcspn(p, "\r\n");
    std::string line(p, len);
    // Skipping a run of CR and LF accepts either line ending and passes over blank lines.
    p += len;
    while (*p == '\r' || *p == '\n') ++p;
    if (line.empty()) continue;
    if (line.size() < 2 || line[0] < 'a' || line[0] > 'z' || line[1] != '=') {
      envir().setResultMsg("Invalid SDP line: ", line.c_str());
      return False;
    }
    if (line[0] == 'm') {
      // The media line itself carries nothing the talk-back uses; its
      // attribute lines follow it.
      inMedia = True;
      continue;
    }
    if (!inMedia) continue;
    char digits[16];
    // The width of 15 leaves room in digits for the NUL.
    if (sscanf(line.c_str(), "a=dest_port:%15[0-9]", digits) == 1) {
      // Text of more than five digits is turned into 0, which the range check below refuses.
      port = strlen(digits) > 5 ? 0 : strtoul(digits, NULL, 10);
      havePort = True;
    }
  }
  // RTCP goes to the port after it, which must exist too.
  if (!havePort || port == 0 || port > 65534) {
    envir().setResultMsg("the SDP answer names no usable port");
    return False;
  }
  // The fields are set after all checks, so a refused answer leaves the earlier ports in place. A
  // port of 5000 gives RTP 5000 and RTCP 5001.
  fRTPDestPort = (portNumBits)port;
  fRTCPDestPort = (portNumBits)(port + 1);
  return True;
}

// Call this once the expected replies have been read, because from then on incomingData takes what
// arrives and drops it. A second call while reading is on does nothing.
void InboundClient::startReadHandling() {
  if (fSocket < 0 || fReading) return;
  fReading = True;
  // With a non-blocking socket, a recv that finds no data returns instead of stalling the event
  // loop.
  makeSocketNonBlocking(fSocket);
  envir().taskScheduler().turnOnBackgroundReadHandling(fSocket, incomingConnectionHandler1, this);
}

// The scheduler takes a plain function, so the object travels as clientData, the this pointer
// given at registration.
void InboundClient::incomingConnectionHandler1(void* clientData, int) {
  printf("InboundClient::incomingConnectionHandler1\n");
  static_cast<InboundClient*>(clientData)->incomingData();
}

// Reading and discarding keeps the receive buffer from filling up, which would in time block the
// sender.
void InboundClient::incomingData() {
  char scratch[1024];
  int n = (int)recv(fSocket, scratch, sizeof scratch, 0);
  if (n > 0) return;   // dropped; more is read on the next call
  if (n < 0 && retryableSocketError()) return;
  // The camera closed the connection (or it failed): nothing more will come.
  envir().taskScheduler().turnOffBackgroundReadHandling(fSocket);
  // A closed connection stays readable and would call the handler again and again, which is why it
  // was turned off. The socket itself is closed in the destructor.
  fReading = False;
}
