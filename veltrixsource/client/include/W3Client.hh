// The filter's HTTP(S) client over WinInet: W3Client (blocking) and
// AsyncW3Client (asynchronous, with a status callback and a completion event).
// Errors inside a request are raised as W3Error; Connect and Request catch them
// and return false, the tunnel and upload operations let them reach the caller.
#pragma once
#include <windows.h>
#include <wininet.h>

#include "PeerSockets.hh"
#include "ProxyRelay.hh"

#include <atomic>
#include <string>
#include <vector>

namespace w3 {
struct SplitURL;
// "Authorization: Basic ..." with its line end for the login (empty if it
// cannot be encoded); the copies made on the way are wiped.
std::string basicLogin(std::string const& user, std::string const& password);
}   // namespace w3

struct W3Error {
  char const* text;
};

class W3Client {
public:
  enum ConnectionType { kFtp = 0, kHttp = 1, kHttps = 2 };
  enum Method { kGet = 0, kFormPost = 1, kMultipartPost = 2 };

  W3Client();
  virtual ~W3Client();

  // Splits the URL; the scheme gives the connection type. A null user or
  // password is taken from the URL. False for a malformed URL or a failure.
  bool Connect(char const* url, char const* user, char const* password, char const* agent);
  virtual bool Connect(char const* host, unsigned short port, char const* user,
                       char const* password, int type, char const* agent);
  virtual void Close();

  // Method 0 is the GET of the object; any other method is not offered here:
  // the request handle is closed and false returned.
  bool Request(char const* object, int method);

  // The tunnel's POST: started with a 1,000,000-byte body announced, written
  // with RequestPostSinglePartData and never ended. Raises on failure.
  void RequestTunnelPost(char const* object, char const* headers);
  // The talk-back audio POST (audio/basic, 30,000,000 bytes announced). Raises.
  void RequestPostSinglePart(char const* object);
  // Writes into the open request body; the count written. Raises "request failed".
  DWORD RequestPostSinglePartData(void const* buffer, DWORD length);

  // The raw response headers, CR LF separated; their length, 0 on failure.
  DWORD QueryRawHeader(char* buffer, DWORD size);

  int connectionType() const { return fType; }
  unsigned short port() const { return fPort; }
  std::string const& host() const { return fHost; }
  std::string const& uri() const { return fURI; }
  bool hasRequest() const { return fRequest != NULL; }

  // Flags for the connection type: INTERNET_FLAG_SECURE for HTTPS.
  DWORD secureFlag() const { return fType == kHttps ? INTERNET_FLAG_SECURE : 0; }

protected:
  virtual bool Get(char const* object);
  // Splits the URL into parts; user and password from it where none was given.
  bool takeURL(char const* url, w3::SplitURL& parts, char const*& user, char const*& password,
               int& type);
  bool connectWith(char const* host, unsigned short port, char const* user, char const* password,
                   int type, char const* agent, DWORD openFlags, INTERNET_STATUS_CALLBACK callback,
                   DWORD_PTR context, char const* proxy);
  static unsigned short defaultPort(int type) {
    return type == kFtp ? 21 : type == kHttps ? 443 : 80;
  }
  void closeRequest();
  void startPost(char const* object, char const* const* headers, size_t headerCount,
                 DWORD announcedBody, char const* extraHeaders);

  HINTERNET fSession;
  HINTERNET fConnection;
  HINTERNET fRequest;
  std::string fHost, fUser, fPassword, fURI;
  unsigned short fPort;
  int fType;
};

// WinInet's status callback for AsyncW3Client; the context is the client.
void CALLBACK W3ClientStatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID info,
                                     DWORD infoLength);

class AsyncW3Client : public W3Client {
public:
  AsyncW3Client();
  ~AsyncW3Client() override;

  // The owner initialises the lock before Connect; Close deletes it.
  void InitializeLock();
  // The completion event (auto-reset, not signalled); the tunnel GET makes its own.
  bool CreateCompletionEvent();

  bool Connect(char const* url, INTERNET_STATUS_CALLBACK callback, char const* user,
               char const* password, char const* agent);
  using W3Client::Connect;
  // Removes the status callback, waits for one in progress, closes the
  // connection to the camera (plain HTTP: the relay's) and the handles. A
  // request given up (Cancel, or a call still pending) over WinInet's own
  // connection has that connection shut down first.
  void Close() override;

  // The tunnel's GET: 0x80000 buffers, "Accept: application/x-rtsp-tunnelled",
  // the caller's headers, a 2000-ms wait for the answer; the connection's
  // receive timeout (30 s) is above the session's gap check. An answer not
  // complete within the wait cancels the request (Cancel); raises on failure.
  void RequestTunnelGet(char const* object, char const* headers);
  // The tunnel GET connection's read and write buffers.
  static DWORD const kTunnelBufferBytes = 0x80000;

  // Gives the request up for good: later waits fail at once (Abort), the
  // connection to the camera and the handles are closed (Close), so nothing
  // more of the request is read. Over HTTPS the connection is WinInet's: it is
  // shut down (under wine, closing the handles leaves a read of an answer head
  // going on until the server stops sending).
  void Cancel();

  bool WaitCompleteRequest(DWORD milliseconds);
  // The request's receive timeouts (control and data); 0: none.
  void SetReceiveTimeout(DWORD milliseconds);
  // Bytes available (waits while pending); 0 on failure or at the end.
  DWORD QueryDataAvailable();
  // Reads up to size bytes (waits while pending); 0 when the read fails or the
  // body ended. WinInet reads into the client's own buffer, which lives until
  // the read completed, and the bytes are copied out after that.
  DWORD Response(void* buffer, DWORD size);
  // The HTTP status; 0 when it cannot be read.
  DWORD QueryStatusCode();

  // Bounds each wait of QueryDataAvailable and Response (0: no bound, the
  // default). WinInet does not end a pending asynchronous read at its receive
  // timeout. A read that ran out leaves its call pending: a reader that can
  // lose no bytes (the tunnel) keeps the default; for others the read gives 0.
  void SetReadLimit(DWORD milliseconds) { fReadLimitMs = milliseconds; }
  // An asynchronous call has not completed (its wait ran out).
  bool callPending();

  // From any thread: pending and later waits give up (their results are 0);
  // the handles stay until Close. Use before joining the thread that reads.
  void Abort();
  bool aborted() const { return fAborted.load(); }

  // For the status callback.
  void noteStatus(DWORD status, LPVOID info, DWORD infoLength);

protected:
  bool Get(char const* object) override;

private:
  // Each asynchronous call starts after the previous one completed, with no
  // signal left in the event (reset when one may be): a late signal of an
  // earlier call is never taken for its own.
  bool beginCall();
  void endCallSynchronously();
  // Waits for the completion of the call just made; false when aborted.
  bool waitCompletion(DWORD limitMs = 0);
  // A wait took the completion's signal: true.
  bool signalTaken();
  void sendAsync();

  HANDLE fCompletion;
  CRITICAL_SECTION fLock;
  bool fLockInitialised;
  std::atomic<bool> fAborted;
  bool fPending;   // under fLock
  // The completion event may hold a signal no wait has taken (under fLock):
  // only then does the next call reset it (under wine a request to its server).
  bool fSignalled;
  DWORD fReadLimitMs;
  DWORD_PTR fLastResult;
  DWORD fLastError;
  // What WinInet may still write into while a call is pending: kept apart
  // from the client, so a call that never completed cannot write into freed
  // memory (Close then leaves it allocated).
  struct PendingState {
    INTERNET_BUFFERSA buffers;
    std::vector<char> data;
    DWORD available;
  };
  PendingState* fState;
  // WinInet's proxy for a plain-HTTP client: the connection to the camera is its.
  ProxyRelay fRelay;
  // Otherwise the camera's addresses, and WinInet's connections to it that this
  // client's requests made (under fLock): the sockets that appeared while
  // WinInet connected for it, from its status callback.
  PeerSockets fCamera;
  std::vector<PeerSockets::Connection> fBeforeConnect, fOwnConnections;
};
