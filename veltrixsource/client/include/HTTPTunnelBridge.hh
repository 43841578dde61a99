#pragma once
#include "OskaRTSPClient.hh"
#include "W3Client.hh"

#include <atomic>
#include <thread>

class UsageEnvironment;

// RTSP over HTTP(S): two loopback listeners joined by three pump threads to the
// tunnel's GET (camera to client: responses and interleaved data) and POST
// (client to camera: base-64 requests). Each listener accepts only the RTSP
// client's own socket; any other local connection is closed.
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

  bool openGetListener();
  bool openPostListener();
  bool getGetListenerAddress(struct sockaddr_in* out) const;
  bool getPostListenerAddress(struct sockaddr_in* out) const;

  // Bytes a pump copies at most per call.
  static unsigned const kChunk = 40960;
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
