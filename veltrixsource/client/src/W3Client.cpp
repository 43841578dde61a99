#include "W3Client.hh"
#include "W3Trace.hh"
#include "http_url.h"
#include "Base64.hh"

#include <algorithm>

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

namespace {

W3TraceFunc* volatile gTrace = NULL;

void trace(char const* format, ...) {
  W3TraceFunc* f = gTrace;
  if (f == NULL) return;
  char text[512];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  f(text);
}

void raise(char const* text) { throw W3Error{text}; }

void addHeader(HINTERNET request, char const* header, DWORD modifiers) {
  if (header == NULL || header[0] == '\0') return;
  if (!HttpAddRequestHeadersA(request, header, (DWORD)-1, modifiers))
    raise("additional header failed...");
}

// The tunnel GET connection's receive timeout: longer than any pause of a
// live stream, which the session's 10-s gap check ends first; a GET given up
// whose camera stays silent still ends.
DWORD const kTunnelReceiveLimitMs = 30000;

}   // namespace

std::string w3::basicLogin(std::string const& user, std::string const& password) {
  std::string pair = user + ":" + password;
  char* encoded = base64Encode(pair.data(), (unsigned)pair.size());
  std::fill(pair.begin(), pair.end(), '\0');
  if (encoded == NULL) return std::string();
  std::string line = std::string("Authorization: Basic ") + encoded + "\r\n";
  std::fill(encoded, encoded + strlen(encoded), '\0');
  delete[] encoded;
  return line;
}

void setW3TraceFunc(W3TraceFunc* func) { gTrace = func; }

void w3Trace(char const* text) {
  W3TraceFunc* f = gTrace;
  if (f != NULL) f(text);
}

// ---- W3Client ----

W3Client::W3Client() : fSession(NULL), fConnection(NULL), fRequest(NULL), fPort(0), fType(kHttp) {}

W3Client::~W3Client() {}

bool W3Client::takeURL(char const* url, w3::SplitURL& parts, char const*& user,
                       char const*& password, int& type) {
  if (url == NULL || !w3::splitURL(url, parts)) return false;
  type = parts.scheme == "https" ? kHttps : parts.scheme == "ftp" ? kFtp : kHttp;
  fURI = parts.path;
  if (user == NULL && !parts.user.empty()) user = parts.user.c_str();
  if (password == NULL && !parts.password.empty()) password = parts.password.c_str();
  return true;
}

bool W3Client::Connect(char const* url, char const* user, char const* password, char const* agent) {
  w3::SplitURL parts;
  int type;
  if (!takeURL(url, parts, user, password, type)) return false;
  return Connect(parts.host.c_str(), parts.port, user, password, type, agent);
}

bool W3Client::Connect(char const* host, unsigned short port, char const* user,
                       char const* password, int type, char const* agent) {
  return connectWith(host, port, user, password, type, agent, 0, NULL, 0, NULL);
}

bool W3Client::connectWith(char const* host, unsigned short port, char const* user,
                           char const* password, int type, char const* agent, DWORD openFlags,
                           INTERNET_STATUS_CALLBACK callback, DWORD_PTR context,
                           char const* proxy) {
  if (port == 0) port = defaultPort(type);
  try {
    fSession = proxy != NULL
                   ? InternetOpenA(agent, INTERNET_OPEN_TYPE_PROXY, proxy, NULL, openFlags)
                   : InternetOpenA(agent, INTERNET_OPEN_TYPE_PRECONFIG, NULL, NULL, openFlags);
    if (fSession == NULL) raise("open internet failed...");
    if (callback != NULL &&
        InternetSetStatusCallbackA(fSession, callback) == INTERNET_INVALID_STATUS_CALLBACK)
      raise("open internet failed...");
    DWORD service = type == kFtp ? INTERNET_SERVICE_FTP : INTERNET_SERVICE_HTTP;
    DWORD flags = type == kFtp ? INTERNET_FLAG_PASSIVE : 0;
    fConnection = InternetConnectA(fSession, host, port, user, password, service, flags, context);
    if (fConnection == NULL) raise("connect failed...");
    if (InternetAttemptConnect(0) != ERROR_SUCCESS) raise("connect failed...");
  } catch (W3Error const& e) {
    trace("W3Client::Connect %s\n", e.text);
    if (fConnection) InternetCloseHandle(fConnection);
    if (fSession) InternetCloseHandle(fSession);
    fConnection = fSession = NULL;
    return false;
  }
  fHost = host;
  fPort = port;
  fType = type;
  if (user) fUser = user;
  if (password) fPassword = password;
  return true;
}

void W3Client::closeRequest() {
  if (fRequest) InternetCloseHandle(fRequest);
  fRequest = NULL;
}

void W3Client::Close() {
  closeRequest();
  if (fConnection) InternetCloseHandle(fConnection);
  if (fSession) InternetCloseHandle(fSession);
  fConnection = fSession = NULL;
}

bool W3Client::Request(char const* object, int method) {
  bool ok = false;
  try {
    if (fConnection == NULL) raise("handle not opened...");
    ok = method == kGet && Get(object);
  } catch (W3Error const& e) {
    trace("W3Client::Request %s\n", e.text);
    ok = false;
  }
  if (!ok) {
    closeRequest();
    return false;
  }
  fURI = object;
  return true;
}

bool W3Client::Get(char const* object) {
  closeRequest();
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                secureFlag();
  char const* accept[] = {"*/*", NULL};
  fRequest = HttpOpenRequestA(fConnection, "GET", object, "HTTP/1.0", NULL, accept, flags, 0);
  if (fRequest == NULL) raise("request failed...");
  addHeader(fRequest, "Accept: */*\r\n", HTTP_ADDREQ_FLAG_REPLACE | HTTP_ADDREQ_FLAG_ADD);
  if (!HttpSendRequestA(fRequest, NULL, 0, NULL, 0)) raise("request failed...");
  return true;
}

void W3Client::startPost(char const* object, char const* const* headers, size_t headerCount,
                         DWORD announcedBody, char const* extraHeaders) {
  closeRequest();
  if (fConnection == NULL) raise("handle not opened...");
  DWORD flags = INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
                INTERNET_FLAG_FORMS_SUBMIT | secureFlag();
  fRequest = HttpOpenRequestA(fConnection, "POST", object, "HTTP/1.0", NULL, NULL, flags, 0);
  if (fRequest == NULL) raise("request failed...");
  DWORD const ifNew = HTTP_ADDREQ_FLAG_ADD_IF_NEW;
  addHeader(fRequest, extraHeaders, ifNew);
  for (size_t i = 0; i < headerCount; ++i) addHeader(fRequest, headers[i], ifNew);
  INTERNET_BUFFERSA body;
  memset(&body, 0, sizeof body);
  body.dwStructSize = sizeof body;
  body.dwBufferTotal = announcedBody;
  if (!HttpSendRequestExA(fRequest, &body, NULL, HSR_INITIATE, 0)) {
    trace("W3Client::startPost HttpSendRequestEx:%d\n", (int)GetLastError());
    raise("request failed...");
  }
  fURI = object;
}

void W3Client::RequestTunnelPost(char const* object, char const* headers) {
  static char const* const kHeaders[] = {"Content-Type: application/x-rtsp-tunnelled\r\n",
                                         "Cache-Control: no-cache\r\n",
                                         "Content-Length: 32767\r\n"};
  startPost(object, kHeaders, 3, 1000000, headers);
}

void W3Client::RequestPostSinglePart(char const* object) {
  static char const* const kHeaders[] = {"Content-Type: audio/basic\r\n",
                                         "Cache-Control: no-cache\r\n"};
  // The body is streamed and cannot be sent again after a challenge, so
  // WinInet's answer to a 401 never comes: the login of the URL goes with the
  // request itself, as Basic credentials.
  std::string login = fUser.empty() ? std::string() : w3::basicLogin(fUser, fPassword);
  try {
    startPost(object, kHeaders, 2, 30000000, login.empty() ? NULL : login.c_str());
  } catch (...) {
    std::fill(login.begin(), login.end(), '\0');
    throw;
  }
  std::fill(login.begin(), login.end(), '\0');
}

DWORD W3Client::RequestPostSinglePartData(void const* buffer, DWORD length) {
  DWORD written = 0;
  if (fRequest == NULL || !InternetWriteFile(fRequest, buffer, length, &written)) {
    trace("W3Client::RequestPostSinglePartData InternetWriteFile:%d\n", (int)GetLastError());
    raise("request failed");
  }
  return written;
}

DWORD W3Client::QueryRawHeader(char* buffer, DWORD size) {
  if (fRequest == NULL || buffer == NULL || size == 0) return 0;
  DWORD length = size;
  if (!HttpQueryInfoA(fRequest, HTTP_QUERY_RAW_HEADERS_CRLF, buffer, &length, NULL)) return 0;
  return length;
}

// ---- AsyncW3Client ----

AsyncW3Client::AsyncW3Client()
    : fCompletion(NULL), fLockInitialised(false), fAborted(false), fPending(false),
      fSignalled(false), fReadLimitMs(0), fLastResult(0), fLastError(0),
      fState(new PendingState()) {
  memset(&fState->buffers, 0, sizeof fState->buffers);
  fState->available = 0;
}

AsyncW3Client::~AsyncW3Client() {
  if (fCompletion) CloseHandle(fCompletion);
  delete fState;
}

void AsyncW3Client::InitializeLock() {
  if (!fLockInitialised) InitializeCriticalSection(&fLock);
  fLockInitialised = true;
}

bool AsyncW3Client::CreateCompletionEvent() {
  if (fCompletion == NULL) fCompletion = CreateEventA(NULL, FALSE, FALSE, NULL);
  return fCompletion != NULL;
}

bool AsyncW3Client::Connect(char const* url, INTERNET_STATUS_CALLBACK callback, char const* user,
                            char const* password, char const* agent) {
  w3::SplitURL parts;
  int type;
  if (!takeURL(url, parts, user, password, type)) return false;
  InitializeLock();
  unsigned short port = parts.port != 0 ? parts.port : defaultPort(type);
  // Plain HTTP reaches the camera through a relay of the client's own, which
  // Close stops: that ends a read WinInet would otherwise keep up after its
  // handles are closed. HTTPS stays on WinInet's own connection: wine's
  // WinInet aborts the process when a TLS handshake through a proxy fails
  // (its retry connects to a camera address it never resolved).
  bool relayed = type == kHttp;
  if (relayed && !fRelay.start(parts.host.c_str(), port)) return false;
  // Resolved as WinInet resolves it, so its connection is found by its peer.
  if (relayed)
    fCamera.clear();
  else
    fCamera.resolve(parts.host.c_str(), port);
  if (connectWith(parts.host.c_str(), port, user, password, type, agent, INTERNET_FLAG_ASYNC,
                  callback, (DWORD_PTR)this, relayed ? fRelay.proxyName().c_str() : NULL))
    return true;
  fRelay.stop();
  return false;
}

void AsyncW3Client::Close() {
  // Child handles took the callback when they were made: remove it from each,
  // then wait out a callback that is running.
  for (HINTERNET h : {fRequest, fConnection, fSession})
    if (h) InternetSetStatusCallbackA(h, NULL);
  bool pending = false;
  std::vector<PeerSockets::Connection> own;
  if (fLockInitialised) {
    EnterCriticalSection(&fLock);
    pending = fPending;
    own.swap(fOwnConnections);
    fBeforeConnect.clear();
    // A callback that ran meanwhile may have signalled: the next call resets.
    fSignalled = true;
    LeaveCriticalSection(&fLock);
  }
  // First the connection to the camera: a read still in progress ends. Only
  // for a request given up: a completed one leaves WinInet's connection to it.
  fRelay.stop();
  if (pending || fAborted) fCamera.shutDown(own);
  W3Client::Close();
  if (pending) {
    // A call that was given up may still complete into its buffers: they stay
    // allocated (a few kilobytes, once per stalled stream).
    fState = new PendingState();
    memset(&fState->buffers, 0, sizeof fState->buffers);
    fState->available = 0;
    fPending = false;
  }
  if (fLockInitialised) DeleteCriticalSection(&fLock);
  fLockInitialised = false;
}

void AsyncW3Client::Abort() { fAborted = true; }

bool AsyncW3Client::beginCall() {
  if (fCompletion == NULL || !fLockInitialised || fAborted) return false;
  for (;;) {
    EnterCriticalSection(&fLock);
    if (!fPending) {
      if (fSignalled) ResetEvent(fCompletion);
      fSignalled = false;
      fPending = true;
      LeaveCriticalSection(&fLock);
      return true;
    }
    LeaveCriticalSection(&fLock);
    // The previous call has not completed (its wait timed out): its signal
    // must not be taken for this call's.
    if (!waitCompletion(fReadLimitMs)) return false;
  }
}

bool AsyncW3Client::callPending() {
  if (!fLockInitialised) return false;
  EnterCriticalSection(&fLock);
  bool pending = fPending;
  LeaveCriticalSection(&fLock);
  return pending;
}

void AsyncW3Client::endCallSynchronously() {
  EnterCriticalSection(&fLock);
  fPending = false;
  LeaveCriticalSection(&fLock);
}

bool AsyncW3Client::waitCompletion(DWORD limitMs) {
  for (DWORD waited = 0;; waited += 100) {
    if (fAborted) return false;
    if (limitMs != 0 && waited >= limitMs) return false;
    if (WaitForSingleObject(fCompletion, 100) == WAIT_OBJECT_0) return signalTaken();
  }
}

bool AsyncW3Client::signalTaken() {
  EnterCriticalSection(&fLock);
  fSignalled = false;
  LeaveCriticalSection(&fLock);
  return true;
}

bool AsyncW3Client::Get(char const* object) {
  closeRequest();
  if (!CreateCompletionEvent()) raise("asynchronized request failed...");
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                secureFlag();
  char const* accept[] = {"*/*", NULL};
  fRequest = HttpOpenRequestA(fConnection, "GET", object, "HTTP/1.0", NULL, accept, flags,
                              (DWORD_PTR)this);
  if (fRequest == NULL) raise("request failed...");
  addHeader(fRequest, "Accept: */*\r\n", HTTP_ADDREQ_FLAG_REPLACE | HTTP_ADDREQ_FLAG_ADD);
  sendAsync();
  return true;
}

void AsyncW3Client::sendAsync() {
  if (!beginCall()) raise("asynchronized request failed...");
  if (HttpSendRequestA(fRequest, NULL, 0, NULL, 0)) {
    endCallSynchronously();
  } else if (GetLastError() != ERROR_IO_PENDING) {
    endCallSynchronously();
    raise("asynchronized request failed...");
  }
}

void AsyncW3Client::RequestTunnelGet(char const* object, char const* headers) {
  closeRequest();
  if (fConnection == NULL) raise("handle not opened...");
  if (!CreateCompletionEvent()) raise("request failed...");
  DWORD size = kTunnelBufferBytes;
  InternetSetOptionA(fConnection, INTERNET_OPTION_READ_BUFFER_SIZE, &size, sizeof size);
  InternetSetOptionA(fConnection, INTERNET_OPTION_WRITE_BUFFER_SIZE, &size, sizeof size);
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES |
                INTERNET_FLAG_PRAGMA_NOCACHE | secureFlag();
  char const* accept[] = {"*/*", NULL};
  fRequest = HttpOpenRequestA(fConnection, "GET", object, "HTTP/1.0", NULL, accept, flags,
                              (DWORD_PTR)this);
  if (fRequest == NULL) raise("request failed...");
  addHeader(fRequest, "Accept: application/x-rtsp-tunnelled\r\n",
            HTTP_ADDREQ_FLAG_REPLACE | HTTP_ADDREQ_FLAG_ADD);
  addHeader(fRequest, headers, HTTP_ADDREQ_FLAG_ADD_IF_NEW);
  // WinInet gives the connection the receive timeout set when it connects,
  // for all its reads: a 2-s one would end the tunnel at the camera's first
  // pause of 2 s. The connection's limit is above the session's own gap
  // check (which ends a dead stream), and the 2 s hold only for the answer.
  SetReceiveTimeout(kTunnelReceiveLimitMs);
  sendAsync();
  if (!WaitCompleteRequest(2000)) {
    Cancel();
    raise("request failed...");
  }
}

void AsyncW3Client::Cancel() {
  Abort();
  Close();
}

bool AsyncW3Client::WaitCompleteRequest(DWORD milliseconds) {
  if (fCompletion == NULL || !fLockInitialised) return false;
  EnterCriticalSection(&fLock);
  bool pending = fPending;
  LeaveCriticalSection(&fLock);
  if (!pending) return true;
  // In slices, so an Abort from another thread ends the wait.
  for (DWORD waited = 0;; waited += 100) {
    if (fAborted) return false;
    DWORD slice = milliseconds - waited < 100 ? milliseconds - waited : 100;
    if (WaitForSingleObject(fCompletion, slice) == WAIT_OBJECT_0) return signalTaken();
    if (waited + slice >= milliseconds) return false;
  }
}

void AsyncW3Client::SetReceiveTimeout(DWORD milliseconds) {
  if (fRequest == NULL) return;
  InternetSetOptionA(fRequest, INTERNET_OPTION_CONTROL_RECEIVE_TIMEOUT, &milliseconds,
                     sizeof milliseconds);
  InternetSetOptionA(fRequest, INTERNET_OPTION_RECEIVE_TIMEOUT, &milliseconds, sizeof milliseconds);
}

DWORD AsyncW3Client::QueryDataAvailable() {
  if (fRequest == NULL) return 0;
  // A pending query completes with the count; asking again then answers at once.
  for (int round = 0; round < 2; ++round) {
    if (!beginCall()) return 0;
    fState->available = 0;
    if (InternetQueryDataAvailable(fRequest, &fState->available, 0, 0)) {
      endCallSynchronously();
      return fState->available;
    }
    if (GetLastError() != ERROR_IO_PENDING) {
      endCallSynchronously();
      return 0;
    }
    if (!waitCompletion(fReadLimitMs)) return 0;
    if (fLastResult == 0) return 0;
    if (round == 1) return fLastError;
  }
  return 0;
}

DWORD AsyncW3Client::Response(void* buffer, DWORD size) {
  if (fRequest == NULL || buffer == NULL || size == 0) return 0;
  if (!beginCall()) return 0;
  INTERNET_BUFFERSA& buffers = fState->buffers;
  std::vector<char>& data = fState->data;
  if (data.size() < size) data.resize(size);
  memset(&buffers, 0, sizeof buffers);
  buffers.dwStructSize = sizeof buffers;
  buffers.lpvBuffer = data.data();
  buffers.dwBufferLength = size;
  if (InternetReadFileExA(fRequest, &buffers, IRF_ASYNC, (DWORD_PTR)this)) {
    endCallSynchronously();
  } else {
    if (GetLastError() != ERROR_IO_PENDING) {
      endCallSynchronously();
      return 0;
    }
    if (!waitCompletion(fReadLimitMs) || fLastResult == 0) return 0;
  }
  DWORD got = buffers.dwBufferLength;
  if (got > size) return 0;
  memcpy(buffer, data.data(), got);
  return got;
}

DWORD AsyncW3Client::QueryStatusCode() {
  if (fRequest == NULL) return 0;
  DWORD code = 0, length = sizeof code;
  if (!HttpQueryInfoA(fRequest, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &code, &length,
                      NULL))
    return 0;
  return code;
}

void AsyncW3Client::noteStatus(DWORD status, LPVOID info, DWORD infoLength) {
  EnterCriticalSection(&fLock);
  trace("AsyncInternetCallback code:%d\n", (int)status);
  int textLength = info && infoLength ? (int)strnlen((char const*)info, infoLength) : 0;
  char const* text = info ? (char const*)info : "";
  switch (status) {
    case INTERNET_STATUS_RESOLVING_NAME:
      trace("Looking up the IP address for %.*s\n", textLength, text);
      break;
    case INTERNET_STATUS_NAME_RESOLVED: trace("Name resolved %.*s\n", textLength, text); break;
    case INTERNET_STATUS_CONNECTING_TO_SERVER:
      trace("Connecting to server--%.*s...\n", textLength, text);
      // WinInet reports this and the connect below on the thread that
      // connects, the socket made between them.
      if (!fCamera.empty()) fBeforeConnect = fCamera.find();
      break;
    case INTERNET_STATUS_CONNECTED_TO_SERVER: {
      trace("Connected to server--%.*s\n", textLength, text);
      if (fCamera.empty()) break;
      // The connection to the camera that appeared meanwhile is this
      // request's. Another connection of the process to the same camera made
      // in the same moment would make two: then neither is taken, for a
      // connection of another stream must never be shut down.
      std::vector<PeerSockets::Connection> added = PeerSockets::added(fBeforeConnect,
                                                                      fCamera.find());
      if (added.size() == 1) fOwnConnections.push_back(added[0]);
      trace("connections to the camera made for the request: %d\n", (int)added.size());
      break;
    }
    case INTERNET_STATUS_CLOSING_CONNECTION: trace("Closing connection\n"); break;
    case INTERNET_STATUS_CONNECTION_CLOSED: trace("Connection closed\n"); break;
    case INTERNET_STATUS_SENDING_REQUEST: trace("request sending...\n"); break;
    case INTERNET_STATUS_REQUEST_SENT:
      trace("bytes sent: %d\n", info && infoLength >= sizeof(DWORD) ? (int)*(DWORD*)info : 0);
      trace("request sent...\n");
      break;
    case INTERNET_STATUS_RESPONSE_RECEIVED:
      trace("bytes received: %d\n", info && infoLength >= sizeof(DWORD) ? (int)*(DWORD*)info : 0);
      trace("response received...\n");
      break;
    case INTERNET_STATUS_REQUEST_COMPLETE: {
      trace("Function call finished\n");
      INTERNET_ASYNC_RESULT const* result = (INTERNET_ASYNC_RESULT const*)info;
      fLastResult = result ? result->dwResult : 0;
      fLastError = result ? result->dwError : 0;
      trace("dwResult: %d\n", (int)fLastResult);
      trace("dwError:  %d\n", (int)fLastError);
      trace("request complete...\n");
      if (fPending) {
        fPending = false;
        fSignalled = true;
        SetEvent(fCompletion);
      }
      break;
    }
    default: trace("AsyncInternetCallback code:-  %d\n", (int)status); break;
  }
  LeaveCriticalSection(&fLock);
}

void CALLBACK W3ClientStatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                                     DWORD infoLength) {
  if (status == INTERNET_STATUS_HANDLE_CLOSING || context == 0) return;
  static_cast<AsyncW3Client*>((void*)context)->noteStatus(status, info, infoLength);
}
