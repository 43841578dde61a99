#pragma once
#include "Media.hh"
#include "NetCommon.h"

// The talk-back control connection: asks the camera for its inbound audio
// channel ("INIT InboundChannel1", with a digest retry on 401), reads the UDP
// port from the SDP answer, stays open while the audio flows and ends it with
// "TEARDOWN InboundChannel1".
class InboundClient : public Medium {
public:
  // Connects (blocking) to host:port; null when the socket, the name lookup or
  // the connection fails.
  static InboundClient* createNew(UsageEnvironment& env, char const* userName, char const* password,
                                  char const* host, int port);

  Boolean sendInitCmd();
  Boolean sendInitCmdWithDigest(char const* realm, char const* nonce);
  Boolean sendTeardownCmd();

  // Reads one reply (headers ending with an empty line, then a body of its
  // "Content-Length:"). The parts are copied NUL-terminated into the caller's
  // buffers, cut to their sizes. Status: 200 when "OK" appears anywhere, else
  // 401 when it carries "WWW-Authenticate:", else 400. False on a timeout, a
  // closed connection, or a reply longer than the reply buffer.
  Boolean getResponse(int& status, char* headers, unsigned headersSize, unsigned& headerLength,
                      char* body, unsigned bodySize, unsigned& bodyLength, int timeoutSeconds);

  // The realm and nonce of the "WWW-Authenticate: Digest" line of a reply's
  // headers, cut to the buffers' sizes; False without such a line.
  static Boolean parseDigestChallenge(char const* headers, char* realm, unsigned realmSize,
                                      char* nonce, unsigned nonceSize);

  // Reads the destination port of the SDP answer ("a=dest_port:" after an
  // "m=" line, the last one wins). False, with "Invalid SDP line: " and the
  // line as result message, on a line that is not SDP, and False when no
  // usable port was given (1 to 65534: RTCP takes the next one).
  Boolean parseSDPAnswer(char const* sdp);

  // Background reading of the control socket: what arrives is read and
  // dropped; the end of the connection turns the reading off.
  void startReadHandling();

  portNumBits rtpDestinationPort() const { return fRTPDestPort; }     // host order
  portNumBits rtcpDestinationPort() const { return fRTCPDestPort; }   // host order
  struct in_addr serverAddress() const {
    return fServerAddress;
  }
  int socketNum() const { return fSocket; }
  Boolean isReading() const { return fReading; }
  char const* lastRequest() const { return fMessage; }

  static unsigned const bufferSize = 1024;

protected:
  InboundClient(UsageEnvironment& env, int socket, char const* userName, char const* password,
                struct in_addr serverAddress);
  ~InboundClient() override;

private:
  Boolean sendWithTimeout(char const* data, unsigned length, int seconds);
  static void incomingConnectionHandler1(void* clientData, int mask);
  void incomingData();

  int fSocket;
  char fMessage[bufferSize];
  char fReply[bufferSize];
  char* fUserName;
  char* fPassword;
  portNumBits fRTPDestPort;
  portNumBits fRTCPDestPort;
  struct in_addr fServerAddress;
  Boolean fReading;
};
