#pragma once
#include "RTSPClient.hh"
#include <string>

// The transport of RTSP over HTTP(S): two loopback listeners whose pumps carry
// the GET side (responses and interleaved data) and the POST side (requests)
// to the camera's web server.
class RTSPTunnelBridge {
public:
  virtual ~RTSPTunnelBridge() {}
  // Opens both listeners and starts the GET pump and the GET-side drain;
  // getListener gets the address the input socket connects to, and getPeer is
  // that socket's own address: no other connection is accepted. The pumps end
  // when *stop becomes nonzero.
  virtual bool start(struct sockaddr_in& getListener, volatile char* stop,
                     struct sockaddr_in const& getPeer) = 0;
  // The tunnel's GET; true when the server answered 200.
  virtual bool openGet(char const* httpURL, char const* cookieHeader, char const* object) = 0;
  // The tunnel's POST, then its pump; postListener gets the address the output
  // socket connects to, postPeer is that socket's own address.
  virtual bool openPost(char const* httpURL, char const* cookieHeader, char const* object,
                        struct sockaddr_in& postListener, struct sockaddr_in const& postPeer) = 0;
  // Stops the pumps and closes the channels (bounded wait).
  virtual void close() = 0;
  // After openGet succeeded: the GET's own connection when the RTSP client is
  // to read it itself (nothing of it for a pump to count or hold back), -1
  // when the GET pump carries it to the input socket. The bridge still owns
  // it: it ends it with the tunnel and closes it in close().
  virtual int directGetSocket() const { return -1; }
};
typedef RTSPTunnelBridge* RTSPTunnelBridgeFactory(UsageEnvironment& env);

// The filter's RTSP client: the layer's synchronous client with the RTSP
// connection's large receive buffer, the last OPTIONS/DESCRIBE status code for
// the owner, traces of each exchange and the HTTP(S) tunnel through a bridge.
class OskaRTSPClient : public RTSPClient {
public:
  static OskaRTSPClient* createNew(UsageEnvironment& env, int verbosityLevel,
                                   char const* applicationName, portNumBits tunnelOverHTTPPortNum);

  // Status code of the last OPTIONS or DESCRIBE response read.
  int fLastResponseCode;
  // Set before the first request to run the tunnel over HTTPS.
  char fHttpsTunnel;

  // The local address of the RTSP connection in direct mode (0 in tunnel mode
  // or before the connection): the interface that reaches the camera. Kept per
  // client so that one session's choice never leaks into another's sockets.
  netAddressBits receivingInterfaceAddr() const { return fReceivingInterfaceAddr; }

  // Where the bridges come from (null: tunnelling fails). Process-wide.
  static void setTunnelBridgeFactory(RTSPTunnelBridgeFactory* factory);
  // The trace function (null: traces are dropped). "Authorization:" values are
  // replaced before a text reaches it.
  typedef void TraceFunc(char const* text);
  static void setTraceFunc(TraceFunc* func);

  // "http" or "https" followed by the base URL from its first ':'.
  static std::string tunnelURL(char const* baseURL, bool https);
  // 23 lower-case hex digits: MD5 of the time and a process-wide counter.
  static std::string makeSessionCookie();

  static unsigned connectionReceiveBufferSize() { return 524280; }

protected:
  OskaRTSPClient(UsageEnvironment& env, int verbosityLevel, char const* applicationName,
                 portNumBits tunnelOverHTTPPortNum);
  ~OskaRTSPClient() override;

  int createConnectionSocket() override;
  Boolean connectToServer(int socketNum, netAddressBits address, portNumBits port) override;
  Boolean openTunnel(char const* urlSuffix, Authenticator* authenticator) override;
  void noteResponseCode(char const* command, unsigned responseCode) override;
  int streamSendSocket() const override;
  void resetConnection() override;
  void traceRequest(char const* command, char const* request) override;
  void traceResponse(char const* command, char const* firstLine, char const* rest) override;

private:
  Boolean setupHTTPTunneling(char const* urlSuffix);
  void closeBridge();

  RTSPTunnelBridge* fHTTPTunnelBridge;
  // While the input socket is the tunnel GET's own connection: the socket on
  // the bridge's GET listener it replaced, which still takes what the client
  // sends on its input side (RTCP reports), for the bridge to drop. -1 otherwise.
  int fTunnelLoopbackSocketNum;
  volatile char fTunnelStop;
  netAddressBits fReceivingInterfaceAddr;
};
