/*
 * Drives an RTSP session over one TCP connection with blocking calls: OPTIONS or DESCRIBE opens
 * the connection, SETUP obtains a session id, and PLAY and TEARDOWN need that id. A request is
 * formatted, sent and answered through exchange, which leaves the response in fResponseBuffer, so
 * pointers into its lines hold only until the next response. Credentials that worked for OPTIONS
 * or DESCRIBE are kept in fCurrentAuthenticator for the later requests. The same socket may carry
 * interleaved media, so responses are peeked at first and no byte beyond them is consumed.
 */
#include "RTSPClient.hh"
#include "GroupsockHelper.hh"
#include "Base64.hh"
#include "RTPSource.hh"
#include "RTCP.hh"
#include "RTPInterface.hh"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <string>
#include <chrono>

// Shared by every client of the process, as servers see one sequence per host.
static unsigned rtspCSeq = 0;

static char const* const kLibraryName = "LIVE555 Streaming Media v";
static char const* const kLibraryVersion = "2007.08.03";

namespace {

// The value of the first header line named `name` (case-insensitive), or false.
bool findHeader(char const* lines, char const* name, std::string& value) {
  // The name is given with its colon, as in "Session:", and is compared at the start of a line.
  // Blanks before the value are dropped. When there is no match, value keeps what it held.
  size_t nameLen = strlen(name);
  for (char const* line = lines; line && *line;) {
    char const* end = strstr(line, "\r\n");
    size_t lineLen = end ? (size_t)(end - line) : strlen(line);
    // The length test comes first so that a match cannot run past the end of a short line.
    if (lineLen >= nameLen && strncasecmp(line, name, nameLen) == 0) {
      char const* v = line + nameLen;
      while (v < line + lineLen && (*v == ' ' || *v == '\t')) ++v;
      value.assign(v, line + lineLen - v);
      return true;
    }
    line = end ? end + 2 : NULL;
  }
  return false;
}

// The quoted value of `key="..."` inside a header value.
bool quotedParam(std::string const& header, char const* key, std::string& value) {
  // For nonce the pattern is nonce=" and the value is what stands before the next quote. A hit
  // inside a longer name is stepped over and the search goes on. The key is matched with its case.
  std::string pattern = std::string(key) + "=\"";
  size_t pos = 0;
  while ((pos = header.find(pattern, pos)) != std::string::npos) {
    // Only whole parameter names: "nonce" must not match inside "cnonce".
    if (pos == 0 || header[pos - 1] == ' ' || header[pos - 1] == ',' || header[pos - 1] == '\t') {
      size_t start = pos + pattern.size();
      size_t end = header.find('"', start);
      // Without a closing quote the end of the value is unknown, so the parameter counts as
      // absent.
      if (end == std::string::npos) return false;
      value = header.substr(start, end - start);
      return true;
    }
    pos += pattern.size();
  }
  return false;
}

// Formats into a new[] buffer of just the right size, which the caller must delete[]; NULL means
// that formatting failed. The attribute lets the compiler check the arguments against the format.
char* formatNew(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
char* formatNew(char const* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // An argument list can be walked only once, and the text is formatted twice: first to measure
  // it, then to write it. The copy serves the second pass.
  va_list ap2;
  va_copy(ap2, ap);
  int n = vsnprintf(NULL, 0, fmt, ap);
  va_end(ap);
  if (n < 0) {
    va_end(ap2);
    return NULL;
  }
  // vsnprintf returns the length without the final NUL, hence the extra byte.
  char* out = new char[n + 1];
  vsnprintf(out, n + 1, fmt, ap2);
  va_end(ap2);
  return out;
}

}   // namespace

// The new client has no connection yet; the first OPTIONS or DESCRIBE opens it from its URL.
RTSPClient* RTSPClient::createNew(UsageEnvironment& env, int verbosityLevel,
                                  char const* applicationName, portNumBits tunnelOverHTTPPortNum) {
  return new RTSPClient(env, verbosityLevel, applicationName, tunnelOverHTTPPortNum);
}

RTSPClient::RTSPClient(UsageEnvironment& env, int verbosityLevel, char const* applicationName,
                       portNumBits tunnelOverHTTPPortNum)
    : Medium(env), fVerbosityLevel(verbosityLevel), fTunnelOverHTTPPortNum(tunnelOverHTTPPortNum),
      fUserAgentHeaderStr(NULL), fInputSocketNum(-1), fOutputSocketNum(-1), fServerAddress(0),
      fBaseURL(NULL), fTCPStreamIdCount(0), fLastSessionId(NULL), fDescribeStatusCode(0),
      fResponseBuffer(new char[responseBufferSize()]), fServerIsKasenna(False),
      fStreamingOverTCP(False), fResponseDeadlineUs(0) {
  fResponseBuffer[0] = '\0';
  char const* app = applicationName ? applicationName : "";
  bool named = app[0] != '\0';
  // For the application name "Player" this gives "User-Agent: Player (LIVE555 Streaming Media
  // v2007.08.03)". The line carries its own line end, so the request formats add none after it.
  fUserAgentHeaderStr = formatNew("User-Agent: %s%s%s%s%s\r\n", app, named ? " (" : "",
                                  named ? kLibraryName : "", named ? kLibraryVersion : "",
                                  named ? ")" : "");
}

RTSPClient::~RTSPClient() {
  resetConnection();
  delete[] fBaseURL;
  delete[] fLastSessionId;
  delete[] fResponseBuffer;
  delete[] fUserAgentHeaderStr;
}

Boolean RTSPClient::isRTSPClient() const { return True; }

// Drops the connection but keeps the base URL and the session id. It may be called with no
// connection open, since both socket numbers are tested first.
void RTSPClient::resetConnection() {
  if (fInputSocketNum >= 0) {
    // The scheduler must stop watching the socket before it is closed, because the system may give
    // the same number to another socket.
    envir().taskScheduler().turnOffBackgroundReadHandling(fInputSocketNum);
    closeSocket(fInputSocketNum);
  }
  // Both directions usually share one socket, which must not be closed twice.
  if (fOutputSocketNum >= 0 && fOutputSocketNum != fInputSocketNum) closeSocket(fOutputSocketNum);
  fInputSocketNum = fOutputSocketNum = -1;
  fStreamingOverTCP = False;
}

// ---- URLs ----

Boolean RTSPClient::parseRTSPURL(UsageEnvironment& env, char const* url, netAddressBits& address,
                                 portNumBits& portNum, char const** urlSuffix) {
  static char const prefix[] = "rtsp://";
  size_t prefixLen = sizeof prefix - 1;
  if (url == NULL || strncasecmp(url, prefix, prefixLen) != 0) {
    env.setResultMsg("URL is not of the form \"", prefix, "\"");
    return False;
  }
  char const* from = url + prefixLen;
  // Skip "user:password@" when the '@' comes before the path.
  char const* slash = strchr(from, '/');
  char const* at = strchr(from, '@');
  if (at != NULL && (slash == NULL || at < slash)) from = at + 1;

  char const* hostEnd = from;
  while (*hostEnd != '\0' && *hostEnd != ':' && *hostEnd != '/') ++hostEnd;
  size_t hostLen = hostEnd - from;
  if (hostLen == 0 || hostLen > 255) {
    env.setResultMsg("URL has no usable host name");
    return False;
  }
  std::string host(from, hostLen);
  NetAddressList addresses(host.c_str());
  if (addresses.numAddresses() == 0) {
    env.setResultMsg("Failed to find network address for \"", host.c_str(), "\"");
    return False;
  }
  // The bytes are copied as they are; connectToServer later puts them into s_addr unchanged.
  memcpy(&address, addresses.firstAddress()->data(), sizeof address);

  // 554 is the standard RTSP port and stands when the URL names none.
  portNum = 554;
  char const* p = hostEnd;
  if (*p == ':') {
    unsigned port = 0;
    int digits = 0;
    for (++p; *p >= '0' && *p <= '9'; ++p, ++digits) port = port * 10 + (*p - '0');
    // The digit count also catches a number so long that port has wrapped: with 32 bits,
    // 4294967850 would come out as 554.
    if (digits == 0 || digits > 5 || port < 1 || port > 65535) {
      env.setResultMsg("Bad port number in URL");
      return False;
    }
    portNum = (portNumBits)port;
  }
  if (urlSuffix != NULL) *urlSuffix = p;
  return True;
}

Boolean RTSPClient::parseRTSPURLUsernamePassword(char const* url, char*& username,
                                                 char*& password) {
  username = password = NULL;
  if (url == NULL || strncasecmp(url, "rtsp://", 7) != 0) return False;
  char const* from = url + 7;
  char const* slash = strchr(from, '/');
  char const* at = strchr(from, '@');
  if (at == NULL || (slash != NULL && at > slash)) return False;
  // The search stops at the '@', so in "joe@host:554" the colon of the port is not taken for the
  // one before a password.
  char const* colon = (char const*)memchr(from, ':', at - from);
  char const* userEnd = colon ? colon : at;
  username = new char[userEnd - from + 1];
  memcpy(username, from, userEnd - from);
  username[userEnd - from] = '\0';
  char const* pw = colon ? colon + 1 : at;
  password = new char[at - pw + 1];
  memcpy(password, pw, at - pw);
  password[at - pw] = '\0';
  return True;
}

// A missing control path, or "*", stands for the whole presentation, which is then addressed by
// fBaseURL. The result is borrowed and must not be freed or kept across a call that replaces
// fBaseURL.
char const* RTSPClient::sessionURL(MediaSession const& session) const {
  char const* url = session.controlPath();
  if (url == NULL || strcmp(url, "*") == 0) url = fBaseURL;
  return url;
}

void RTSPClient::constructSubsessionURL(MediaSubsession const& subsession, char const*& prefix,
                                        char const*& separator, char const*& suffix) {
  prefix = sessionURL(subsession.parentSession());
  if (prefix == NULL) prefix = "";
  suffix = subsession.controlPath();
  if (suffix == NULL) suffix = "";
  if (strncasecmp(suffix, "rtsp://", 7) == 0) {
    // An absolute control URL stands alone.
    prefix = separator = "";
    return;
  }
  size_t prefixLen = strlen(prefix);
  separator = (prefixLen == 0 || prefix[prefixLen - 1] == '/' || suffix[0] == '/' ||
               suffix[0] == '\0')
                  ? ""
                  : "/";
}

// ---- connection ----

int RTSPClient::createConnectionSocket() { return setupStreamSocket(envir(), Port(0), False); }

// The address is already in network order, while the port is in host order and has to be
// converted. On failure the socket stays open for the caller to close.
Boolean RTSPClient::connectToServer(int socketNum, netAddressBits address, portNumBits port) {
  struct sockaddr_in remote;
  memset(&remote, 0, sizeof remote);
  remote.sin_family = AF_INET;
  remote.sin_addr.s_addr = address;
  remote.sin_port = htons(port);
  if (connect(socketNum, (struct sockaddr*)&remote, sizeof remote) != 0) {
    envir().setResultErrMsg("connect() failed: ");
    return False;
  }
  return True;
}

Boolean RTSPClient::openTunnel(char const*, Authenticator*) {
  envir().setResultMsg("RTSP-over-HTTP tunneling is not available");
  return False;
}

// OPTIONS and DESCRIBE both start here. The URL becomes the new fBaseURL even when a connection
// already exists. Any failure, a bad URL included, also closes a connection that was open before.
Boolean RTSPClient::openConnectionFromURL(char const* url, Authenticator* authenticator) {
  do {
    char* copy = strDup(url);
    if (copy == NULL) break;
    delete[] fBaseURL;
    fBaseURL = copy;

    netAddressBits address;
    portNumBits port;
    char const* urlSuffix;
    if (!parseRTSPURL(envir(), url, address, port, &urlSuffix)) break;
    // An open connection is used again without comparing its address with the URL, so going to
    // another server needs resetConnection first.
    if (fInputSocketNum >= 0) return True;

    int sock = createConnectionSocket();
    if (sock < 0) break;
    // The socket is stored before the connection attempt so that resetConnection closes it if that
    // fails.
    fInputSocketNum = fOutputSocketNum = sock;

    if (fTunnelOverHTTPPortNum == 0) {
      fServerAddress = address;
      if (!connectToServer(sock, address, port)) break;
    } else if (!openTunnel(urlSuffix, authenticator)) {
      break;
    }
    return True;
  } while (0);

  // Status 1 means that no connection could be had, 2 that the connection was there but no
  // description came, and 0 that the description was received.
  fDescribeStatusCode = 1;
  resetConnection();
  return False;
}

// ---- request and response ----

Boolean RTSPClient::sendRequest(char const* requestString, char const* tag) {
  // Sends the whole request or returns False with a message. The tag serves for that message
  // alone.
  if (fOutputSocketNum < 0) {
    envir().setResultMsg("No RTSP connection for ", tag);
    return False;
  }
  char const* out = requestString;
  char* encoded = NULL;
  if (fTunnelOverHTTPPortNum != 0) {
    // The tunnel's POST side carries the requests base-64 encoded.
    encoded = base64Encode(requestString, (unsigned)strlen(requestString));
    out = encoded;
  }
  size_t left = strlen(out);
  Boolean ok = True;
  // send() may take fewer bytes than it is offered: if 200 of 300 go out, the next round sends the
  // other 100.
  while (left > 0) {
    int n = send(fOutputSocketNum, out, (int)left, 0);
    if (n <= 0) {
      envir().setResultErrMsg("RTSP send() failed: ");
      ok = False;
      break;
    }
    out += n;
    left -= (size_t)n;
  }
  delete[] encoded;
  return ok;
}

// Sends one request and waits for its response without judging the status code. The request is
// traced even when sending failed. On True firstLine and nextLineStart point into fResponseBuffer;
// on False the outputs may be unset.
Boolean RTSPClient::exchange(char const* request, char const* tag, struct timeval overallLimit,
                             unsigned& bytesRead, unsigned& responseCode, char*& firstLine,
                             char*& nextLineStart) {
  Boolean sent = sendRequest(request, tag);
  traceRequest(tag, request);
  if (!sent) return False;
  return getResponseWithin(overallLimit, tag, bytesRead, responseCode, firstLine, nextLineStart);
}

// Serves SETUP, PLAY and TEARDOWN, for which a code other than 200 is a failure. OPTIONS and
// DESCRIBE call exchange themselves, because they act on 401 and DESCRIBE also on redirections.
Boolean RTSPClient::exchangeExpecting200(char const* request, char const* tag,
                                         struct timeval overallLimit, char*& nextLineStart) {
  unsigned bytesRead, responseCode;
  char* firstLine;
  if (!exchange(request, tag, overallLimit, bytesRead, responseCode, firstLine, nextLineStart))
    return False;
  traceResponse(tag, firstLine, nextLineStart);
  if (responseCode != 200) {
    std::string what = std::string("cannot handle ") + tag + " response: ";
    envir().setResultMsg(what.c_str(), firstLine);
    return False;
  }
  return True;
}

namespace {

// A steady clock is used so that setting the system time cannot stretch or shorten a wait.
int64_t steadyMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int64_t toMicroseconds(struct timeval const& tv) {
  return (int64_t)tv.tv_sec * 1000000 + tv.tv_usec;
}

// The first "\r\n" in [from, end), or null.
char* findLineEnd(char* from, char const* end) {
  // The bound keeps both bytes of the pair inside the range, so the text needs no NUL at its end.
  for (char* p = from; p + 1 < end; ++p)
    if (p[0] == '\r' && p[1] == '\n') return p;
  return NULL;
}

}   // namespace

// Must run before the first wait for a response. The deadline then covers all the reads of that
// response, a body read afterwards included.
void RTSPClient::startResponseWait(struct timeval overallLimit) {
  fResponseDeadlineUs = steadyMicroseconds() + toMicroseconds(overallLimit);
}

// Waits for data under the per-read limit, cut to what is left of the
// response's overall time; false when none came in time.
Boolean RTSPClient::waitReadable() {
  int64_t wait = toMicroseconds(responseReadLimit());
  // With a read limit of 10 s and 3 s left until the deadline, the wait is 3 s.
  int64_t left = fResponseDeadlineUs - steadyMicroseconds();
  if (left < wait) wait = left;
  // Once the deadline has passed the time left is zero or negative, which is no valid timeout for
  // select().
  if (wait <= 0) return False;
  fd_set set;
  FD_ZERO(&set);
  FD_SET((unsigned)fInputSocketNum, &set);
  struct timeval limit = {(long)(wait / 1000000), (long)(wait % 1000000)};
  // A timeout returns 0 and an error -1; both count as not readable.
  return select(fInputSocketNum + 1, &set, NULL, NULL, &limit) > 0;
}

// Reads exactly size bytes or fails, in which case some may already have been consumed. Both the
// bytes held by the interleaved reader and those in the socket are taken for good here, unlike the
// peeking in getResponse1.
Boolean RTSPClient::readWithLimit(unsigned char* to, unsigned size) {
  // What the interleaved reader took from the socket comes first.
  unsigned held = RTPInterface::readHeldStreamBytes(envir(), fInputSocketNum, to, size, False);
  to += held;
  size -= held;
  while (size > 0) {
    if (!waitReadable()) {
      envir().setResultMsg("Failed to read response: ");
      return False;
    }
    // At most size bytes are requested, so what follows them stays in the socket for the next
    // reader.
    int n = recv(fInputSocketNum, (char*)to, (int)size, 0);
    if (n <= 0) {
      envir().setResultErrMsg("Failed to read response: ");
      return False;
    }
    to += n;
    size -= (unsigned)n;
  }
  return True;
}

// Reads up to and including the blank line that ends the headers, and returns the length, or 0 on
// failure with a message set. A round looks at the waiting bytes, searches them for the end mark
// and then consumes just those that belong to the response.
unsigned RTSPClient::getResponse1(char* responseBuffer, unsigned responseBufferSize) {
  unsigned total = 0;
  while (true) {
    // One byte is set aside for the NUL written after the response.
    unsigned room = responseBufferSize - 1 - total;
    if (room == 0) {
      envir().setResultMsg("RTSP response was too large for the response buffer");
      return 0;
    }
    // The bytes the interleaved reader took from the socket come before the socket's.
    int n = (int)RTPInterface::readHeldStreamBytes(
        envir(), fInputSocketNum, (unsigned char*)responseBuffer + total, room, True);
    // Zero means that nothing is held, so the socket is asked instead.
    if (n == 0) {
      // Every read waits at most the limit, so a stalled server cannot hold the caller.
      if (!waitReadable()) {
        envir().setResultMsg("Failed to read response: ");
        return 0;
      }
      // Peek, so that bytes after the response (interleaved data) stay in the socket.
      n = recv(fInputSocketNum, responseBuffer + total, (int)room, MSG_PEEK);
      if (n <= 0) {
        envir().setResultErrMsg("Failed to read response: ");
        return 0;
      }
    }
    // A '$' counts as the start of a packet only in first place; once response text has been
    // collected it is an ordinary character. The header is the '$', a channel number and a
    // two-byte length.
    if (total == 0 && responseBuffer[0] == '$') {
      // An interleaved packet before the response: read and drop it.
      unsigned char header[4];
      if (!readWithLimit(header, 4)) return 0;
      // The length has its high byte first: 01 F4 is 500.
      unsigned size = ((unsigned)header[2] << 8) | header[3];
      unsigned char scratch[1024];
      // The packet is drained in pieces: 2500 bytes go as 1024, 1024 and 452. Reading exactly its
      // length leaves the next read at the start of a packet or a response.
      while (size > 0) {
        unsigned chunk = size < sizeof scratch ? size : (unsigned)sizeof scratch;
        if (!readWithLimit(scratch, chunk)) return 0;
        size -= chunk;
      }
      // A fresh wait for the response's first byte, within the overall time.
      continue;
    }
    unsigned have = total + (unsigned)n;
    // The end mark may be split between two reads, so the search goes back three bytes. With 100
    // bytes taken that end in "\r\n\r", it starts at 97 and finds the mark when "\n" arrives.
    unsigned searchFrom = total >= 3 ? total - 3 : 0;
    unsigned take = (unsigned)n;
    bool complete = false;
    for (unsigned i = searchFrom; i + 4 <= have; ++i) {
      if (memcmp(responseBuffer + i, "\r\n\r\n", 4) == 0) {
        // Counts the new bytes alone: a mark found at 97 with 100 already taken leaves 97 + 4 -
        // 100 = 1 to consume.
        take = i + 4 - total;
        complete = true;
        break;
      }
    }
    // The same bytes are now read for real over the peeked ones. Without this the next peek would
    // return them again.
    if (!readWithLimit((unsigned char*)responseBuffer + total, take)) return 0;
    total += take;
    if (complete) {
      responseBuffer[total] = '\0';
      return total;
    }
  }
}

Boolean RTSPClient::getResponseWithin(struct timeval overallLimit, char const* tag,
                                      unsigned& bytesRead, unsigned& responseCode, char*& firstLine,
                                      char*& nextLineStart) {
  (void)tag;
  // Fixes the deadline before the first read; it also holds for the body that describeOnce reads
  // later.
  startResponseWait(overallLimit);
  bytesRead = getResponse1(fResponseBuffer, responseBufferSize());
  if (bytesRead == 0) return False;
  char const* end = fResponseBuffer + bytesRead;
  // The headers are read as text from here on: a NUL would end them early, so
  // they would no longer be the bytes that were read.
  if (memchr(fResponseBuffer, '\0', bytesRead) != NULL) {
    envir().setResultMsg("Malformed RTSP response: a NUL byte in its headers");
    return False;
  }
  firstLine = fResponseBuffer;
  char* lineEnd = findLineEnd(firstLine, end);   // the response ends with "\r\n\r\n"
  if (lineEnd == NULL) {
    envir().setResultMsg("Malformed RTSP response: no end of its status line");
    return False;
  }
  *lineEnd = '\0';
  // The status line is now a string of its own, and the headers start after its two line-end
  // bytes.
  nextLineStart = lineEnd + 2;
  // The first word is skipped and the number after it taken: "RTSP/1.0 200 OK" gives 200. The
  // skipped word does not count in sscanf's result, so 1 means that the code was found.
  if ((strncmp(firstLine, "RTSP/", 5) != 0 && strncmp(firstLine, "HTTP/", 5) != 0) ||
      sscanf(firstLine, "%*s%u", &responseCode) != 1) {
    envir().setResultMsg("no response code in line: \"", firstLine, "\"");
    return False;
  }
  return True;
}

// haveBytes tells how much of the body is already at bodyStart. The rest is read under the
// deadline set for the headers, and the caller must have made sure that it fits.
Boolean RTSPClient::readBody(char* bodyStart, unsigned haveBytes, unsigned contentLength) {
  if (haveBytes >= contentLength) return True;
  return readWithLimit((unsigned char*)bodyStart + haveBytes, contentLength - haveBytes);
}

void RTSPClient::noteResponseCode(char const*, unsigned) {}
void RTSPClient::traceRequest(char const*, char const*) {}
void RTSPClient::traceResponse(char const*, char const*, char const*) {}

// ---- authentication ----

char* RTSPClient::createAuthenticatorString(Authenticator const* authenticator, char const* cmd,
                                            char const* url) {
  // Without a realm or full credentials the header is empty, so a first request goes out bare and
  // the realm comes with the server's challenge. The result is a new string in this case too, so
  // callers can always delete[] it.
  if (authenticator == NULL || authenticator->realm() == NULL ||
      authenticator->username() == NULL || authenticator->password() == NULL)
    return strDup("");
  // A nonce marks Digest. The response is computed over the method and the URL, so the header fits
  // one request only and the URL must be the one in its request line.
  if (authenticator->nonce() != NULL) {
    char const* response = authenticator->computeDigestResponse(cmd, url);
    char* result = formatNew(
        "Authorization: Digest username=\"%s\", realm=\"%s\", nonce=\"%s\", uri=\"%s\", "
        "response=\"%s\"\r\n",
        authenticator->username(), authenticator->realm(), authenticator->nonce(), url, response);
    // The response goes back to the authenticator once formatNew has put its text into the header.
    authenticator->reclaimDigestResponse(response);
    return result;
  }
  std::string userPass = std::string(authenticator->username()) + ":" + authenticator->password();
  char* encoded = base64Encode(userPass.data(), (unsigned)userPass.size());
  char* result = formatNew("Authorization: Basic %s\r\n", encoded);
  delete[] encoded;
  return result;
}

// True means that the authenticator now holds a realm and the request is worth repeating. Digest
// ends the scan, while Basic is remembered and the scan goes on, so a Digest line wins even when
// it comes second.
Boolean RTSPClient::takeChallenge(char const* headers, Authenticator& authenticator) {
  std::string digestRealm, digestNonce, basicRealm;
  bool digest = false, basic = false;
  static char const name[] = "WWW-Authenticate:";
  size_t nameLen = sizeof name - 1;
  for (char const* line = headers; line && *line && !digest;) {
    char const* end = strstr(line, "\r\n");
    if (strncasecmp(line, name, nameLen) == 0) {
      std::string value(line + nameLen,
                        end ? (size_t)(end - line) - nameLen : strlen(line + nameLen));
      size_t start = value.find_first_not_of(" \t");
      // A value of nothing but blanks becomes empty and then matches neither scheme.
      value.erase(0, start == std::string::npos ? value.size() : start);
      // A Digest challenge counts only with both realm and nonce, since the answer needs the two.
      if (strncasecmp(value.c_str(), "Digest", 6) == 0)
        digest = quotedParam(value, "realm", digestRealm) &&
                 quotedParam(value, "nonce", digestNonce);
      else if (strncasecmp(value.c_str(), "Basic", 5) == 0 && !basic)
        basic = quotedParam(value, "realm", basicRealm);
    }
    line = end ? end + 2 : NULL;
  }
  if (digest) {
    authenticator.setRealmAndNonce(digestRealm.c_str(), digestNonce.c_str());
    return True;
  }
  // Basic sends the password in the clear: only when it is all the server
  // asks for, and never in place of a Digest challenge taken before.
  if (basic && authenticator.nonce() == NULL) {
    authenticator.setRealmAndNonce(basicRealm.c_str(), NULL);
    return True;
  }
  return False;
}

// ---- OPTIONS ----

char* RTSPClient::sendOptionsCmd(char const* url, char* username, char* password,
                                 Authenticator* authenticator) {
  // Stands in when the caller passes no authenticator, so that a challenge can still be answered
  // with the given name and password.
  Authenticator newAuthenticator;
  if (authenticator == NULL) {
    authenticator = &newAuthenticator;
    if (username != NULL && password != NULL)
      newAuthenticator.setUsernameAndPassword(username, password);
  }
  Boolean challengeTaken = False;
  char* result = sendOptionsCmd1(url, authenticator, challengeTaken);
  // One repeat is allowed. The realm is set by then, so a second 401 takes no new challenge and
  // ends the attempt.
  if (result == NULL && challengeTaken)
    result = sendOptionsCmd1(url, authenticator, challengeTaken);
  // SETUP, PLAY and TEARDOWN build their credentials from this copy.
  if (result != NULL && authenticator->realm() != NULL) fCurrentAuthenticator = *authenticator;
  return result;
}

char* RTSPClient::sendOptionsCmd1(char const* url, Authenticator* authenticator,
                                  Boolean& challengeTaken) {
  challengeTaken = False;
  if (!openConnectionFromURL(url, authenticator)) return NULL;
  char* authStr = createAuthenticatorString(authenticator, "OPTIONS", url);
  // A repeated request gets a new CSeq. The pasted header strings end their own lines or are
  // empty, so the last line end makes the blank line that closes the request.
  char* request = formatNew("OPTIONS %s RTSP/1.0\r\nCSeq: %u\r\n%s%s\r\n", url, ++rtspCSeq, authStr,
                            fUserAgentHeaderStr);
  delete[] authStr;
  unsigned bytesRead, responseCode;
  char *firstLine, *nextLineStart;
  Boolean answered = exchange(request, "OPTIONS", responseTotalLimit(), bytesRead, responseCode,
                              firstLine, nextLineStart);
  delete[] request;
  if (!answered) return NULL;
  noteResponseCode("OPTIONS", responseCode);
  traceResponse("OPTIONS", firstLine, nextLineStart);
  if (responseCode != 200) {
    // A challenge is taken only when there is a user name to answer with and no realm yet, which
    // means that no credentials have gone out.
    if (responseCode == 401 && authenticator != NULL && authenticator->username() != NULL &&
        authenticator->realm() == NULL)
      challengeTaken = takeChallenge(nextLineStart, *authenticator);
    envir().setResultMsg("cannot handle OPTIONS response: ", firstLine);
    return NULL;
  }
  std::string value;
  // A success without a "Public:" header gives an empty string, so NULL stands for failure alone.
  // The caller owns the result.
  return strDup(findHeader(nextLineStart, "Public:", value) ? value.c_str() : "");
}

// ---- DESCRIBE ----

char* RTSPClient::describeURL(char const* url, Authenticator* authenticator,
                              Boolean allowKasennaProtocol) {
  // Follows redirections until a description arrives or an attempt fails. A round makes one
  // request, plus a second one if the server asked for credentials.
  fServerIsKasenna = allowKasennaProtocol;
  std::string current = url ? url : "";
  for (unsigned redirections = 0;; ++redirections) {
    Boolean challengeTaken = False;
    char* redirection = NULL;
    char* result = describeOnce(current.c_str(), authenticator, challengeTaken, redirection);
    if (result == NULL && challengeTaken)
      result = describeOnce(current.c_str(), authenticator, challengeTaken, redirection);
    if (result != NULL) {
      if (authenticator != NULL && authenticator->realm() != NULL)
        fCurrentAuthenticator = *authenticator;
      return result;
    }
    // Neither a description nor a new place: the failure is final, and its message is already set.
    if (redirection == NULL) return NULL;
    // A redirection opens a new connection to the new place.
    current = redirection;
    delete[] redirection;
    // With a limit of 5, four redirections are followed and the fifth ends the call.
    if (redirections + 1 >= maxRedirections()) {
      envir().setResultMsg("Too many RTSP redirections");
      fDescribeStatusCode = 2;
      return NULL;
    }
    // Without this openConnectionFromURL would go on using the socket to the old server.
    resetConnection();
  }
}

// The authenticator lives for this call only. After a success that used a challenge, describeURL
// has copied it into fCurrentAuthenticator for the later requests.
char* RTSPClient::describeWithPassword(char const* url, char const* username, char const* password,
                                       Boolean allowKasennaProtocol) {
  Authenticator authenticator;
  if (username != NULL && password != NULL)
    authenticator.setUsernameAndPassword(username, password);
  return describeURL(url, &authenticator, allowKasennaProtocol);
}

// Makes one DESCRIBE request. NULL with challengeTaken set asks for a repeat, NULL with a
// redirection gives the caller a new URL to delete[], and NULL with neither is a failure. Both
// outputs are cleared first, so nothing is left over from an earlier attempt.
char* RTSPClient::describeOnce(char const* url, Authenticator* authenticator,
                               Boolean& challengeTaken, char*& redirection) {
  challengeTaken = False;
  redirection = NULL;
  if (!openConnectionFromURL(url, authenticator)) return NULL;
  fDescribeStatusCode = 2;   // until the description is in hand

  char* authStr = createAuthenticatorString(authenticator, "DESCRIBE", url);
  char const* accept = fServerIsKasenna ? "Accept: application/x-rtsp-mh, application/sdp\r\n"
                                        : "Accept: application/sdp\r\n";
  char* request = formatNew("DESCRIBE %s RTSP/1.0\r\nCSeq: %u\r\n%s%s%s\r\n", url, ++rtspCSeq,
                            accept, authStr, fUserAgentHeaderStr);
  delete[] authStr;
  unsigned bytesRead, responseCode;
  char *firstLine, *nextLineStart;
  Boolean answered = exchange(request, "DESCRIBE", responseTotalLimit(), bytesRead, responseCode,
                              firstLine, nextLineStart);
  delete[] request;
  if (!answered) return NULL;
  noteResponseCode("DESCRIBE", responseCode);

  std::string value;
  if (responseCode == 301 || responseCode == 302) {
    traceResponse("DESCRIBE", firstLine, nextLineStart);
    if (findHeader(nextLineStart, "Location:", value) && !value.empty()) {
      redirection = strDup(value.c_str());
      return NULL;
    }
    envir().setResultMsg("cannot handle DESCRIBE response: ", firstLine);
    return NULL;
  }
  if (responseCode != 200) {
    traceResponse("DESCRIBE", firstLine, nextLineStart);
    if (responseCode == 401 && authenticator != NULL && authenticator->username() != NULL &&
        authenticator->realm() == NULL)
      challengeTaken = takeChallenge(nextLineStart, *authenticator);
    envir().setResultMsg("cannot handle DESCRIBE response: ", firstLine);
    return NULL;
  }

  // The server's base replaces the request URL set on opening, so the session and track URLs built
  // later start from it.
  if (findHeader(nextLineStart, "Content-Base:", value) && !value.empty()) {
    delete[] fBaseURL;
    fBaseURL = strDup(value.c_str());
  }
  // Without the header the length stays 0 and the description is an empty string.
  unsigned contentLength = 0;
  if (findHeader(nextLineStart, "Content-Length:", value) &&
      sscanf(value.c_str(), "%u", &contentLength) != 1) {
    envir().setResultMsg("Bad \"Content-Length:\" header");
    return NULL;
  }
  // The body goes right behind the headers in the same buffer, which keeps firstLine and
  // nextLineStart usable for the trace below.
  char* bodyStart = fResponseBuffer + bytesRead;
  // Equality is refused as well, to leave room for the NUL: with a buffer of 20000 and 300 header
  // bytes, 19699 fits and 19700 does not.
  if (contentLength >= responseBufferSize() - bytesRead) {
    // Left in the socket, the body would be read as the next response.
    char size[32];
    snprintf(size, sizeof size, "%u", responseBufferSize());
    envir().setResultMsg("Read buffer size (", size, ") is too small for the content length");
    resetConnection();
    return NULL;
  }
  if (!readBody(bodyStart, 0, contentLength)) return NULL;
  bodyStart[contentLength] = '\0';
  traceResponse("DESCRIBE", firstLine, nextLineStart);
  fDescribeStatusCode = 0;
  // The caller gets a copy to own, because the next response overwrites the buffer.
  return strDup(bodyStart);
}

// ---- SETUP ----

Boolean RTSPClient::parseTransportResponse(char const* line, char*& serverAddressStr,
                                           portNumBits& serverPortNum, unsigned char& rtpChannelId,
                                           unsigned char& rtcpChannelId) {
  // Goes through the fields between semicolons. "RTP/AVP;unicast;server_port=6970-6971" sets the
  // port to 6970. A channel id of 0xFF means that the server named none. A source address alone
  // does not make the result True, and the caller must free that string in either case.
  serverAddressStr = NULL;
  serverPortNum = 0;
  rtpChannelId = rtcpChannelId = 0xFF;
  Boolean found = False;
  std::string transport(line);
  size_t pos = 0;
  // The last field has no semicolon after it, so its end is the end of the text, and the step past
  // that stops the loop.
  while (pos <= transport.size()) {
    size_t end = transport.find(';', pos);
    if (end == std::string::npos) end = transport.size();
    std::string field = transport.substr(pos, end - pos);
    unsigned a, b;
    if (sscanf(field.c_str(), "server_port=%u-%u", &a, &b) == 2 ||
        sscanf(field.c_str(), "server_port=%u", &a) == 1) {
      if (a <= 65535) serverPortNum = (portNumBits)a;
      found = True;
    } else if (sscanf(field.c_str(), "interleaved=%u-%u", &a, &b) == 2 && a <= 255 && b <= 255) {
      rtpChannelId = (unsigned char)a;
      rtcpChannelId = (unsigned char)b;
      found = True;
    } else if (field.compare(0, 7, "source=") == 0 && field.size() > 7) {
      // If the field is repeated the last one counts, and the earlier copy is freed.
      delete[] serverAddressStr;
      serverAddressStr = strDup(field.c_str() + 7);
    }
    pos = end + 1;
  }
  return found;
}

Boolean RTSPClient::setupMediaSubsession(MediaSubsession& subsession, Boolean streamOutgoing,
                                         Boolean streamUsingTCP,
                                         Boolean forceMulticastOnUnspecified) {
  if (fInputSocketNum < 0) {
    envir().setResultMsg("No RTSP connection for SETUP");
    return False;
  }
  char const *prefix, *separator, *suffix;
  constructSubsessionURL(subsession, prefix, separator, suffix);
  std::string url = std::string(prefix) + separator + suffix;

  // These are the credentials kept from OPTIONS or DESCRIBE; if none were needed the header is
  // empty.
  char* authStr = createAuthenticatorString(&fCurrentAuthenticator, "SETUP", url.c_str());
  // The first SETUP goes without a session id. Later ones send the id it brought, which puts their
  // streams into the same session.
  char* sessionStr = fLastSessionId ? formatNew("Session: %s\r\n", fLastSessionId) : strDup("");
  char* transport;
  // A stream asks for a pair of channels, RTP then RTCP: 0 and 1 for the first, 2 and 3 for the
  // second. The count moves only after success, so a failed SETUP leaves its pair for the next.
  unsigned char rtpChannel = fTCPStreamIdCount,
                rtcpChannel = (unsigned char)(fTCPStreamIdCount + 1);
  char const* modeStr = streamOutgoing ? ";mode=receive" : "";
  if (streamUsingTCP) {
    transport = formatNew("Transport: RTP/AVP/TCP;unicast;interleaved=%u-%u%s\r\n", rtpChannel,
                          rtcpChannel, modeStr);
  } else {
    unsigned port = subsession.clientPortNum();
    netAddressBits dest = subsession.connectionEndpointAddress();
    // An unspecified address of 0 is requested as unicast unless the caller forces multicast.
    bool multicast = IsMulticastAddress(dest) || (dest == 0 && forceMulticastOnUnspecified);
    transport = formatNew("Transport: RTP/AVP;%s;client_port=%u-%u%s\r\n",
                          multicast ? "multicast" : "unicast", port, port + 1, modeStr);
  }
  char* request = formatNew("SETUP %s RTSP/1.0\r\nCSeq: %u\r\n%s%s%s%s\r\n", url.c_str(),
                            ++rtspCSeq, transport, sessionStr, authStr, fUserAgentHeaderStr);
  delete[] authStr;
  delete[] sessionStr;
  delete[] transport;
  char* nextLineStart;
  Boolean answered = exchangeExpecting200(request, "SETUP", responseTotalLimit(), nextLineStart);
  delete[] request;
  if (!answered) return False;

  std::string value;
  if (findHeader(nextLineStart, "Session:", value)) {
    // Parameters after the id are cut off: "12345678;timeout=60" leaves "12345678".
    size_t end = value.find_first_of("; \t");
    if (end != std::string::npos) value.erase(end);
    if (!value.empty()) {
      delete[] fLastSessionId;
      fLastSessionId = strDup(value.c_str());
    }
  }
  // A response without an id is accepted only when an earlier SETUP has already supplied one.
  if (fLastSessionId == NULL) {
    envir().setResultMsg("Missing or bad \"Session:\" header");
    return False;
  }
  // The subsession owns its own copy, so it keeps the id after teardown clears fLastSessionId.
  delete[](char*) subsession.sessionId;
  subsession.sessionId = strDup(fLastSessionId);

  char* serverAddressStr = NULL;
  portNumBits serverPort = 0;
  unsigned char rtpId, rtcpId;
  if (!findHeader(nextLineStart, "Transport:", value) ||
      !parseTransportResponse(value.c_str(), serverAddressStr, serverPort, rtpId, rtcpId)) {
    delete[] serverAddressStr;
    envir().setResultMsg("Missing or bad \"Transport:\" header");
    return False;
  }
  delete[] serverAddressStr;   // RTP is accepted from the server we talk to only

  if (streamUsingTCP) {
    // The server may choose other channels than those requested; the requested ones hold where it
    // named none.
    subsession.rtpChannelId = rtpId != 0xFF ? rtpId : rtpChannel;
    subsession.rtcpChannelId = rtcpId != 0xFF ? rtcpId : rtcpChannel;
    fTCPStreamIdCount = (unsigned char)(fTCPStreamIdCount + 2);
    // The source and the RTCP instance may not exist; their sockets are then left unset, but the
    // channel ids are still stored.
    if (subsession.rtpSource() != NULL)
      subsession.rtpSource()->setStreamSocket(fInputSocketNum, subsession.rtpChannelId);
    if (subsession.rtcpInstance() != NULL)
      subsession.rtcpInstance()->setStreamSocket(fInputSocketNum, subsession.rtcpChannelId,
                                                 streamSendSocket());
    // From here on PLAY and TEARDOWN leave the socket's background read handler alone, because the
    // connection also carries media.
    fStreamingOverTCP = True;
  } else {
    subsession.serverPortNum = serverPort;
    // Media is exchanged with the address this client connected to, on the port from the response.
    subsession.setDestinations(fServerAddress);
  }
  return True;
}

// ---- PLAY and TEARDOWN ----

Boolean RTSPClient::playMediaSession(MediaSession& session, float start, float end, float scale) {
  if (fLastSessionId == NULL) {
    envir().setResultMsg("No RTSP session is currently in progress");
    return False;
  }
  char const* url = sessionURL(session);
  char* authStr = createAuthenticatorString(&fCurrentAuthenticator, "PLAY", url);
  char endStr[32] = "";
  // An end of 0 or less leaves the range open: start 10.5 gives "npt=10.500-", and with end 20 it
  // gives "npt=10.500-20.000".
  if (end > 0) snprintf(endStr, sizeof endStr, "%.3f", end);
  char scaleStr[48] = "";
  // Normal speed sends no Scale header; a scale of 2 sends "Scale: 2.000000".
  if (scale != 1.0f) snprintf(scaleStr, sizeof scaleStr, "Scale: %f\r\n", scale);
  char* request = formatNew(
      "PLAY %s RTSP/1.0\r\nCSeq: %u\r\nSession: %s\r\nRange: npt=%.3f-%s\r\n%s%s%s\r\n", url,
      ++rtspCSeq, fLastSessionId, start < 0 ? 0.0 : (double)start, endStr, scaleStr, authStr,
      fUserAgentHeaderStr);
  delete[] authStr;
  char* nextLineStart;
  Boolean answered = exchangeExpecting200(request, "PLAY", responseTotalLimit(), nextLineStart);
  delete[] request;
  if (!answered) return False;
  if (!fStreamingOverTCP) {
    // Over UDP the connection only carries the server's own requests now.
    envir().taskScheduler().turnOnBackgroundReadHandling(fInputSocketNum, incomingRequestHandler,
                                                         this);
  }
  return True;
}

Boolean RTSPClient::teardownMediaSession(MediaSession& session) {
  if (fLastSessionId == NULL) {
    envir().setResultMsg("No RTSP session is currently in progress");
    return False;
  }
  // With no connection nothing can be sent, and the session id is left as it was.
  if (fInputSocketNum < 0) return False;
  // Undoes what playMediaSession turned on, so the handler does not outlive the session.
  if (!fStreamingOverTCP) envir().taskScheduler().turnOffBackgroundReadHandling(fInputSocketNum);
  char const* url = sessionURL(session);
  char* authStr = createAuthenticatorString(&fCurrentAuthenticator, "TEARDOWN", url);
  // The request is formatted while the session id still exists, as the id is freed before the
  // exchange.
  char* request = formatNew("TEARDOWN %s RTSP/1.0\r\nCSeq: %u\r\nSession: %s\r\n%s%s\r\n", url,
                            ++rtspCSeq, fLastSessionId, authStr, fUserAgentHeaderStr);
  delete[] authStr;
  // The session ends here whatever the answer.
  delete[] fLastSessionId;
  fLastSessionId = NULL;
  // One deadline for the whole answer: interleaved data still arriving must not
  // keep the caller waiting for it.
  char* nextLineStart;
  // The short limit for a single read serves here as the limit for the whole response.
  Boolean answered = exchangeExpecting200(request, "TEARDOWN", responseReadLimit(), nextLineStart);
  delete[] request;
  return answered;
}

// ---- requests from the server ----

void RTSPClient::incomingRequestHandler(void* instance, int) {
  static_cast<RTSPClient*>(instance)->incomingRequestHandler1();
}

void RTSPClient::incomingRequestHandler1() {
  char buffer[2048];
  // One byte is held back for the NUL that makes the data a string. What a single recv() returns
  // is treated as one request.
  int n = recv(fInputSocketNum, buffer, sizeof buffer - 1, 0);
  if (n <= 0) {
    // The server closed the connection: stop watching it.
    envir().taskScheduler().turnOffBackgroundReadHandling(fInputSocketNum);
    return;
  }
  buffer[n] = '\0';
  std::string cseq;
  // The search starts after the request line. A request without a CSeq gets no answer, as the
  // server could not match one to it.
  if (!findHeader(strstr(buffer, "\r\n") ? strstr(buffer, "\r\n") + 2 : buffer, "CSeq:", cseq))
    return;
  // Keep the answer's CSeq within a line of its own.
  size_t bad = cseq.find_first_of("\r\n");
  if (bad != std::string::npos) cseq.erase(bad);
  // Whatever the method, the server is told that it is not allowed, and its own CSeq is repeated
  // so that it can pair the answer with its request.
  char* answer = formatNew("RTSP/1.0 405 Method Not Allowed\r\nCSeq: %s\r\n\r\n", cseq.c_str());
  send(fOutputSocketNum, answer, (int)strlen(answer), 0);
  delete[] answer;
}
