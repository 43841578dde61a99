#pragma once
#include "OskaRTSPClient.hh"
#include "W3Client.hh"

#include <atomic>
#include <string>
#include <thread>

class UsageEnvironment;

// RTSP over HTTP(S): two loopback listeners joined by three pump threads to the
// tunnel's GET (camera to client: responses and interleaved data) and POST
// (client to camera: base-64 requests). Each listener accepts only the RTSP
// client's own socket; any other local connection is closed.
//
// A plain-HTTP GET without a proxy runs on a connection of the bridge's own:
// the platform client, once it has started a request, reads its answer head
// to the end even after the request is closed, so an endless head would be
// read (and kept) for as long as the camera sends it. With a login or a
// configured proxy the GET is the platform client's, which reaches the camera
// through a relay of its own that it closes; over HTTPS it is the platform
// client's alone. That connection the RTSP client reads itself when the
// answer has no Content-Length and nothing came behind its head; otherwise a
// pump copies it to the loopback connection, counting and holding back.
class HTTPTunnelBridge : public RTSPTunnelBridge {
public:
  static HTTPTunnelBridge* createNew(UsageEnvironment& env);
  ~HTTPTunnelBridge() override;

  // RTSPTunnelBridge.
  bool start(struct sockaddr_in& getListener, volatile char* stop,
             struct sockaddr_in const& getPeer) override;
  bool openGet(char const* httpURL, char const* cookieHeader, char const* object) override;
  bool openPost(char const* httpURL, char const* cookieHeader, char const* object,
                struct sockaddr_in& postListener, struct sockaddr_in const& postPeer) override;
  void close() override;
  int directGetSocket() const override;

  bool openGetListener();
  bool openPostListener();
  bool getGetListenerAddress(struct sockaddr_in* out) const;
  bool getPostListenerAddress(struct sockaddr_in* out) const;

  // Bytes a pump copies at most per call.
  static unsigned const kChunk = 40960;
  // The GET's answer head must be complete within this.
  static unsigned const kGetAnswerLimitMs = 2000;
  // close() returns within this.
  static unsigned const kCloseLimitMs = 5000;

  // The agent text of both channels.
  static char const* agent() { return "Mozilla/4.0 (compatible; )"; }

private:
  explicit HTTPTunnelBridge(UsageEnvironment& env);
  bool openListener(int& socket, struct sockaddr_in& address);
  // One connection from the expected peer; strangers are closed. -1 when the
  // bridge stops or the listener fails.
  int acceptPeer(int listener, struct sockaddr_in const& expected);
  bool stopped() const;
  // The GET on the bridge's own connection; false (the connection closed) when
  // its answer is not a complete 200 head within the answer limit.
  bool openPlainGet(char const* host, unsigned short port, char const* cookieHeader,
                    char const* object);
  void pumpPlainGet(int loopback);
  bool waitAllEnded(unsigned milliseconds) const;
  void endTunnel();

  void pumpGetChannel();
  void drainGetSocket();
  void pumpPostChannel();

  UsageEnvironment& fEnv;
  AsyncW3Client fGetChannel;
  W3Client fPostChannel;
  int fGetListener;
  std::atomic<int> fGetAccepted;
  std::atomic<int> fPlainGet;     // the bridge's own GET connection, -1 when none
  std::atomic<bool> fDirectGet;   // the RTSP client reads fPlainGet itself
  std::string fPlainGetBody;      // body bytes that came with the answer head
  bool fPlainGetLimited;          // the answer gave a Content-Length
  uint64_t fPlainGetLeft;         // body bytes still to come when it did
  int fPostListener;
  std::atomic<int> fPostAccepted;
  struct sockaddr_in fGetAddress, fPostAddress, fGetPeer, fPostPeer;
  std::atomic<bool> fRunning, fClosing, fGetOk;
  std::atomic<bool> fAlive[3];
  std::thread fThreads[3];
  HANDLE fGetOkEvent;   // manual reset: GET answered 200, or closing
  volatile char* fStop;
};

// The factory the RTSP client takes its bridges from.
RTSPTunnelBridge* createHTTPTunnelBridge(UsageEnvironment& env);
