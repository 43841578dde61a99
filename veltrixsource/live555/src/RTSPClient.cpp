/*
 * Handles the client side of an RTSP connection: URL parsing, the TCP socket, sending requests,
 * reading responses and building Authorization headers. openConnectionFromURL comes first, since
 * it sets the base URL and the sockets that sendRequest and getResponse work on. A response is
 * read in two steps: getResponse takes the header block up to its blank line, and readBody then
 * fetches what is still due of the content. Response headers go into one buffer owned by the
 * client, so pointers into it last only until the next response is read.
 */
#include "RTSPClient.hh"
#include "GroupsockHelper.hh"
#include "Base64.hh"
#include "RTPSource.hh"
#include "RTCP.hh"

#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <string>

// Shared by every client of the process, as servers see one sequence per host.
static unsigned rtspCSeq = 0;

static char const* const kLibraryName = "LIVE555 Streaming Media v";
static char const* const kLibraryVersion = "2007.08.03";

namespace {

// The value of the first header line named `name` (case-insensitive), or false.
bool findHeader(char const* lines, char const* name, std::string& value) {
  // Only the first nameLen characters of a line are compared, so the name has to include its colon
  // for the value to begin after it.
  size_t nameLen = strlen(name);
  for (char const* line = lines; line && *line;) {
    // The last line may lack its "\r\n"; it then runs to the end of the string and the loop stops
    // after it.
    char const* end = strstr(line, "\r\n");
    size_t lineLen = end ? (size_t)(end - line) : strlen(line);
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
  std::string pattern = std::string(key) + "=\"";
  size_t pos = 0;
  while ((pos = header.find(pattern, pos)) != std::string::npos) {
    // Only whole parameter names: "nonce" must not match inside "cnonce".
    if (pos == 0 || header[pos - 1] == ' ' || header[pos - 1] == ',' || header[pos - 1] == '\t') {
      size_t start = pos + pattern.size();
      size_t end = header.find('"', start);
      // An opening quote without a closing one counts as not found, and value is left untouched.
      if (end == std::string::npos) return false;
      value = header.substr(start, end - start);
      return true;
    }
    pos += pattern.size();
  }
  return false;
}

// The attribute lets the compiler check the arguments against the format at each call.
char* formatNew(char const* fmt, ...) __attribute__((format(printf, 1, 2)));
char* formatNew(char const* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  va_list ap2;
  // The text is formatted twice, first to measure it and then to write it. The first vsnprintf
  // uses up ap, so the second needs its own copy.
  va_copy(ap2, ap);
  int n = vsnprintf(NULL, 0, fmt, ap);
  va_end(ap);
  if (n < 0) { va_end(ap2); return NULL; }
  // One extra character holds the terminator. The caller owns the result and frees it with
  // delete[].
  char* out = new char[n + 1];
  vsnprintf(out, n + 1, fmt, ap2);
  va_end(ap2);
  return out;
}

}  // namespace

RTSPClient* RTSPClient::createNew(UsageEnvironment& env, int verbosityLevel,
                                  char const* applicationName,
                                  portNumBits tunnelOverHTTPPortNum) {
  return new RTSPClient(env, verbosityLevel, applicationName, tunnelOverHTTPPortNum);
}

RTSPClient::RTSPClient(UsageEnvironment& env, int verbosityLevel, char const* applicationName,
                       portNumBits tunnelOverHTTPPortNum)
    : Medium(env), fVerbosityLevel(verbosityLevel),
      fTunnelOverHTTPPortNum(tunnelOverHTTPPortNum), fUserAgentHeaderStr(NULL),
      fInputSocketNum(-1), fOutputSocketNum(-1), fServerAddress(0), fBaseURL(NULL),
      fTCPStreamIdCount(0), fLastSessionId(NULL), fDescribeStatusCode(0),
      fResponseBuffer(new char[responseBufferSize()]), fServerIsKasenna(False),
      fStreamingOverTCP(False) {
  fResponseBuffer[0] = '\0';
  char const* app = applicationName ? applicationName : "";
  bool named = app[0] != '\0';
  // An application name "app" gives "User-Agent: app (LIVE555 Streaming Media v2007.08.03)";
  // without a name, the library part is left out as well.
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

void RTSPClient::resetConnection() {
  if (fInputSocketNum >= 0) {
    // Read handling is turned off while the descriptor is still open; otherwise the scheduler
    // could go on watching a closed number, or one the system has since given to another socket.
    envir().taskScheduler().turnOffBackgroundReadHandling(fInputSocketNum);
    closeSocket(fInputSocketNum);
  }
  // Both numbers name the same socket after openConnectionFromURL, so the comparison keeps it from
  // being closed twice.
  if (fOutputSocketNum >= 0 && fOutputSocketNum != fInputSocketNum) closeSocket(fOutputSocketNum);
  // With both at -1, another call finds nothing to close, so failure paths and the destructor can
  // call this at any time.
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
  // An '@' after the first slash belongs to the path and leaves the host where it is.
  if (at != NULL && (slash == NULL || at < slash)) from = at + 1;

  char const* hostEnd = from;
  while (*hostEnd != '\0' && *hostEnd != ':' && *hostEnd != '/') ++hostEnd;
  size_t hostLen = hostEnd - from;
  if (hostLen == 0 || hostLen > 255) {
    env.setResultMsg("URL has no usable host name");
    return False;
  }
  std::string host(from, hostLen);
  // The name is resolved here, so parsing a URL can block on a name lookup.
  NetAddressList addresses(host.c_str());
  if (addresses.numAddresses() == 0) {
    env.setResultMsg("Failed to find network address for \"", host.c_str(), "\"");
    return False;
  }
  // The address stays in network byte order, as connectToServer stores it without conversion.
  memcpy(&address, addresses.firstAddress()->data(), sizeof address);

  portNum = 554;
  char const* p = hostEnd;
  if (*p == ':') {
    unsigned port = 0;
    int digits = 0;
    for (++p; *p >= '0' && *p <= '9'; ++p, ++digits) port = port * 10 + (*p - '0');
    // A long run of digits may wrap the unsigned port, but the digit count rejects it whatever
    // value came out. For ":8554/a" the port is 8554 and p stops at "/a".
    if (digits == 0 || digits > 5 || port < 1 || port > 65535) {
      env.setResultMsg("Bad port number in URL");
      return False;
    }
    portNum = (portNumBits)port;
  }
  // The suffix points into the caller's url, so it is valid only as long as that string is.
  if (urlSuffix != NULL) *urlSuffix = p;
  return True;
}

Boolean RTSPClient::parseRTSPURLUsernamePassword(char const* url, char*& username,
                                                 char*& password) {
  // Both are cleared first, so they are NULL whenever this returns False. On success each is a new
  // array that the caller frees with delete[].
  username = password = NULL;
  if (url == NULL || strncasecmp(url, "rtsp://", 7) != 0) return False;
  char const* from = url + 7;
  char const* slash = strchr(from, '/');
  char const* at = strchr(from, '@');
  if (at == NULL || (slash != NULL && at > slash)) return False;
  // The search for the colon ends at the '@', so a port's colon is never taken for the password
  // separator.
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

char const* RTSPClient::sessionURL(MediaSession const& session) const {
  char const* url = session.controlPath();
  // A missing control path or "*" stands for the whole presentation, which is addressed by the
  // base URL. That is NULL until openConnectionFromURL has stored one.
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
  // No slash is added where either side already supplies one, or where an empty suffix leaves the
  // prefix to stand alone.
  separator = (prefixLen == 0 || prefix[prefixLen - 1] == '/' || suffix[0] == '/' ||
               suffix[0] == '\0') ? "" : "/";
}

// ---- connection ----

int RTSPClient::createConnectionSocket() {
  return setupStreamSocket(envir(), Port(0), False);
}

Boolean RTSPClient::connectToServer(int socketNum, netAddressBits address, portNumBits port) {
  struct sockaddr_in remote;
  memset(&remote, 0, sizeof remote);
  remote.sin_family = AF_INET;
  // The address is already in network byte order, while the port is in host order and needs htons.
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

Boolean RTSPClient::openConnectionFromURL(char const* url, Authenticator* authenticator) {
  // The loop body runs once; each break leads to the shared cleanup below it.
  do {
    char* copy = strDup(url);
    if (copy == NULL) break;
    delete[] fBaseURL;
    fBaseURL = copy;

    netAddressBits address;
    portNumBits port;
    char const* urlSuffix;
    if (!parseRTSPURL(envir(), url, address, port, &urlSuffix)) break;
    // An open connection is reused, but fBaseURL has already taken the new URL, so later relative
    // control paths resolve against that one.
    if (fInputSocketNum >= 0) return True;

    int sock = createConnectionSocket();
    if (sock < 0) break;
    // The socket is recorded before connecting, so that resetConnection closes it if the connect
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

  // Every failure ends here, including a URL that doesn't parse while a connection is open, and
  // that connection is closed too. fBaseURL keeps the new URL.
  fDescribeStatusCode = 1;
  resetConnection();
  return False;
}

// ---- request and response ----

Boolean RTSPClient::sendRequest(char const* requestString, char const* tag) {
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
  // send() may accept only part of the text, so the rest is offered again until nothing is left.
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
  // encoded is still NULL when there is no tunnel, and delete[] then does nothing.
  delete[] encoded;
  return ok;
}

// Waits for data under the per-read limit; false when none came in time.
static Boolean waitReadable(int sock) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET((unsigned)sock, &set);
  // The limit is fetched for each wait because select() may change the timeval it is given.
  struct timeval limit = RTSPClient::responseReadLimit();
  return select(sock + 1, &set, NULL, NULL, &limit) > 0;
}

Boolean RTSPClient::readWithLimit(unsigned char* to, unsigned size) {
  // The limit applies to each wait and not to the whole transfer, so a slow but steady server can
  // take longer in total. On failure, the bytes read so far are already gone from the socket.
  while (size > 0) {
    if (!waitReadable(fInputSocketNum)) {
      envir().setResultMsg("Failed to read response: ");
      return False;
    }
    int n = recv(fInputSocketNum, (char*)to, (int)size, 0);
    // Zero means that the server closed the connection, which is a failure here because bytes are
    // still due.
    if (n <= 0) {
      envir().setResultErrMsg("Failed to read response: ");
      return False;
    }
    to += n;
    size -= (unsigned)n;
  }
  return True;
}

unsigned RTSPClient::getResponse1(char* responseBuffer, unsigned responseBufferSize) {
  unsigned total = 0;
  while (true) {
    // Every read waits at most the limit, so a stalled server cannot hold the caller.
    if (!waitReadable(fInputSocketNum)) {
      envir().setResultMsg("Failed to read response: ");
      return 0;
    }
    // One byte is held back for the terminator written once the response is complete.
    unsigned room = responseBufferSize - 1 - total;
    if (room == 0) {
      envir().setResultMsg("RTSP response was too large for the response buffer");
      return 0;
    }
    // Peek, so that bytes after the response (interleaved data) stay in the socket.
    int n = recv(fInputSocketNum, responseBuffer + total, (int)room, MSG_PEEK);
    if (n <= 0) {
      envir().setResultErrMsg("Failed to read response: ");
      return 0;
    }
    // Only the first byte of a message can mark a packet; a '$' further on is ordinary header
    // text.
    if (total == 0 && responseBuffer[0] == '$') {
      // An interleaved packet before the response: read and drop it.
      unsigned char header[4];
      // The peek consumed nothing, so the packet's four header bytes are still in the socket and
      // are read again here.
      if (!readWithLimit(header, 4)) return 0;
      // The length is big-endian: bytes 0x01 0x02 mean 258 bytes of payload.
      unsigned size = ((unsigned)header[2] << 8) | header[3];
      unsigned char scratch[1024];
      while (size > 0) {
        unsigned chunk = size < sizeof scratch ? size : (unsigned)sizeof scratch;
        if (!readWithLimit(scratch, chunk)) return 0;
        size -= chunk;
      }
      // total is still 0, so the next peek overwrites the packet bytes left in the buffer.
      continue;
    }
    unsigned have = total + (unsigned)n;
    // The blank line can be split between two reads, so the last three bytes already taken are
    // searched again. With total 10 and "\r\n\r" at 7 to 9, a following "\n" is matched from 7,
    // and take becomes 7 + 4 - 10 = 1.
    unsigned searchFrom = total >= 3 ? total - 3 : 0;
    unsigned take = (unsigned)n;
    bool complete = false;
    for (unsigned i = searchFrom; i + 4 <= have; ++i) {
      if (memcmp(responseBuffer + i, "\r\n\r\n", 4) == 0) {
        take = i + 4 - total;
        complete = true;
        break;
      }
    }
    // This removes from the socket the bytes just peeked, but none past the blank line, so a body
    // stays there for readBody.
    if (!readWithLimit((unsigned char*)responseBuffer + total, take)) return 0;
    total += take;
    if (complete) {
      responseBuffer[total] = '\0';
      return total;
    }
  }
}

Boolean RTSPClient::getResponse(char const* tag, unsigned& bytesRead, unsigned& responseCode,
                                char*& firstLine, char*& nextLineStart) {
  bytesRead = getResponse1(fResponseBuffer, responseBufferSize());
  if (bytesRead == 0) return False;
  // firstLine and nextLineStart point into fResponseBuffer; the caller doesn't free them and has
  // to use them before the next response.
  firstLine = fResponseBuffer;
  char* lineEnd = strstr(firstLine, "\r\n");
  *lineEnd = '\0';   // a complete response has at least one "\r\n"
  nextLineStart = lineEnd + 2;
  // In "RTSP/1.0 200 OK", %*s skips the version and %u reads 200. If no code is found, bytesRead
  // stays non-zero, so the return value is what tells of the failure.
  if ((strncmp(firstLine, "RTSP/", 5) != 0 && strncmp(firstLine, "HTTP/", 5) != 0) ||
      sscanf(firstLine, "%*s%u", &responseCode) != 1) {
    envir().setResultMsg("no response code in line: \"", firstLine, "\"");
    return False;
  }
  (void)tag;
  return True;
}

Boolean RTSPClient::readBody(char* bodyStart, unsigned haveBytes, unsigned contentLength) {
  // bodyStart needs room for contentLength bytes, and no terminator is added. If enough bytes are
  // already there, the socket isn't touched.
  if (haveBytes >= contentLength) return True;
  return readWithLimit((unsigned char*)bodyStart + haveBytes, contentLength - haveBytes);
}

void RTSPClient::noteResponseCode(char const*, unsigned) {}
void RTSPClient::traceRequest(char const*, char const*) {}
void RTSPClient::traceResponse(char const*, char const*, char const*) {}

// ---- authentication ----

char* RTSPClient::createAuthenticatorString(Authenticator const* authenticator, char const* cmd,
                                            char const* url) {
  // Incomplete credentials give an empty string instead of NULL, so the result can be put into a
  // request without a check.
  if (authenticator == NULL || authenticator->realm() == NULL ||
      authenticator->username() == NULL || authenticator->password() == NULL)
    return strDup("");
  // A nonce selects Digest; with only a realm, Basic is used.
  if (authenticator->nonce() != NULL) {
    // The digest covers the command and the URL, so both have to match those in the request that
    // carries this header.
    char const* response = authenticator->computeDigestResponse(cmd, url);
    char* result = formatNew(
        "Authorization: Digest username=\"%s\", realm=\"%s\", nonce=\"%s\", uri=\"%s\", "
        "response=\"%s\"\r\n",
        authenticator->username(), authenticator->realm(), authenticator->nonce(), url, response);
    // formatNew has copied the response text by now, so it can be given back to the authenticator.
    authenticator->reclaimDigestResponse(response);
    return result;
  }
  // Basic sends the pair in base-64, which is an encoding and not encryption: "user:pw" becomes
  // "dXNlcjpwdw==".
  std::string userPass = std::string(authenticator->username()) + ":" + authenticator->password();
  char* encoded = base64Encode(userPass.data(), (unsigned)userPass.size());
  char* result = formatNew("Authorization: Basic %s\r\n", encoded);
  delete[] encoded;
  return result;
}

