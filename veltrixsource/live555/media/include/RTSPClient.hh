#pragma once
#include "Media.hh"
#include "MediaSession.hh"
#include "DigestAuthentication.hh"
#include "NetCommon.h"
#include <stdint.h>

// A synchronous RTSP client: each request is sent and its response read
// before the method returns. One TCP connection per client carries the
// requests and, with RTP over TCP, the '$'-framed interleaved packets.
class RTSPClient : public Medium {
public:
  static RTSPClient* createNew(UsageEnvironment& env, int verbosityLevel = 0,
                               char const* applicationName = NULL,
                               portNumBits tunnelOverHTTPPortNum = 0);

  // OPTIONS; the "Public:" text (delete[] by the caller) or null.
  char* sendOptionsCmd(char const* url, char* username = NULL, char* password = NULL,
                       Authenticator* authenticator = NULL);
  // DESCRIBE; the SDP text (delete[] by the caller) or null. A 401 with a
  // challenge is answered by one retry with the credentials; 301/302 follow "Location:".
  char* describeURL(char const* url, Authenticator* authenticator = NULL,
                    Boolean allowKasennaProtocol = False);
  char* describeWithPassword(char const* url, char const* username, char const* password,
                             Boolean allowKasennaProtocol = False);
  Boolean setupMediaSubsession(MediaSubsession& subsession, Boolean streamOutgoing = False,
                               Boolean streamUsingTCP = False,
                               Boolean forceMulticastOnUnspecified = False);
  Boolean playMediaSession(MediaSession& session, float start = 0.0f, float end = -1.0f,
                           float scale = 1.0f);
  Boolean teardownMediaSession(MediaSession& session);

  // 0 success, 1 the connection failed, 2 a later failure.
  int describeStatus() const { return fDescribeStatusCode; }
  int socketNum() const { return fInputSocketNum; }
  char const* userAgentHeader() const { return fUserAgentHeaderStr; }

  // "rtsp://[user:password@]host[:port][/suffix]"; the port defaults to 554.
  static Boolean parseRTSPURL(UsageEnvironment& env, char const* url, netAddressBits& address,
                              portNumBits& portNum, char const** urlSuffix = NULL);
  // The user name and password of the URL (new strings), False when it has none.
  static Boolean parseRTSPURLUsernamePassword(char const* url, char*& username, char*& password);

  Boolean isRTSPClient() const override;

  // How long each read of a response may wait for data.
  static struct timeval responseReadLimit() { return {3, 0}; }
  // How long one response (with interleaved data before it and its body) may
  // take in all, however the server paces its bytes. TEARDOWN's is the read limit.
  static struct timeval responseTotalLimit() { return {10, 0}; }
  // Size of the response buffer; a response (with its body) must fit in it.
  static unsigned responseBufferSize() { return 20000; }
  // How many redirections one DESCRIBE follows.
  static unsigned maxRedirections() { return 10; }

protected:
  RTSPClient(UsageEnvironment& env, int verbosityLevel, char const* applicationName,
             portNumBits tunnelOverHTTPPortNum);
  ~RTSPClient() override;

  // Opens the connection unless it is open; replaces the base URL by the URL.
  virtual Boolean openConnectionFromURL(char const* url, Authenticator* authenticator);
  // The TCP socket that carries RTSP (blocking), bound as the layer binds stream sockets.
  virtual int createConnectionSocket();
  // Direct mode: connect to the server. Sets the result message on failure.
  virtual Boolean connectToServer(int socketNum, netAddressBits address, portNumBits port);
  // Tunnel mode: the tunnel's set-up after the socket exists. Plain: not available.
  virtual Boolean openTunnel(char const* urlSuffix, Authenticator* authenticator);
  // Called after every response code read for OPTIONS and DESCRIBE.
  virtual void noteResponseCode(char const* command, unsigned responseCode);
  // The request text after it was sent, and the response after it was read.
  virtual void traceRequest(char const* command, char const* request);
  virtual void traceResponse(char const* command, char const* firstLine, char const* rest);
  // Where the interleaved RTCP this client sends goes: the connection it reads
  // (a tunnel may read one connection and take what is sent on another).
  virtual int streamSendSocket() const { return fInputSocketNum; }

  // Closes the connection's sockets (each once).
  virtual void resetConnection();
  Boolean sendRequest(char const* requestString, char const* tag);
  // Sends the request, traced under tag, and reads its response within the
  // overall limit (as getResponseWithin); false when either fails.
  Boolean exchange(char const* request, char const* tag, struct timeval overallLimit,
                   unsigned& bytesRead, unsigned& responseCode, char*& firstLine,
                   char*& nextLineStart);
  // The same with the response traced, and false (with the result message)
  // for a status other than 200. nextLineStart then points at its headers.
  Boolean exchangeExpecting200(char const* request, char const* tag, struct timeval overallLimit,
                               char*& nextLineStart);
  // Reads one response within the overall limit given: skips interleaved
  // packets before it, parses the status line. On success firstLine and
  // nextLineStart point into the response buffer.
  Boolean getResponseWithin(struct timeval overallLimit, char const* tag, unsigned& bytesRead,
                            unsigned& responseCode, char*& firstLine, char*& nextLineStart);
  // The response up to "\r\n\r\n" into the buffer; 0 on failure.
  unsigned getResponse1(char* responseBuffer, unsigned responseBufferSize);
  // The reads of one response share a deadline from here.
  void startResponseWait(struct timeval overallLimit);
  Boolean waitReadable();
  Boolean readWithLimit(unsigned char* to, unsigned size);
  // Reads the rest of a body whose first part already is in the buffer.
  Boolean readBody(char* bodyStart, unsigned haveBytes, unsigned contentLength);

  // "Authorization:" header for the command, or "" (delete[] by the caller).
  char* createAuthenticatorString(Authenticator const* authenticator, char const* cmd,
                                  char const* url);
  // Takes the challenge of a 401 response into the authenticator: Digest when
  // offered, Basic only when that is all the server asks for.
  static Boolean takeChallenge(char const* headers, Authenticator& authenticator);
  char* describeURL1(char const* url, Authenticator* authenticator, unsigned redirectionsLeft);
  // One OPTIONS exchange; challengeTaken tells that a 401 gave the authenticator
  // a challenge worth one retry.
  char* sendOptionsCmd1(char const* url, Authenticator* authenticator, Boolean& challengeTaken);
  char* describeOnce(char const* url, Authenticator* authenticator, Boolean& challengeTaken,
                     char*& redirection);
  char const* sessionURL(MediaSession const& session) const;
  void constructSubsessionURL(MediaSubsession const& subsession, char const*& prefix,
                              char const*& separator, char const*& suffix);
  Boolean parseTransportResponse(char const* line, char*& serverAddressStr,
                                 portNumBits& serverPortNum, unsigned char& rtpChannelId,
                                 unsigned char& rtcpChannelId);
  static void incomingRequestHandler(void* instance, int mask);
  void incomingRequestHandler1();

  int fVerbosityLevel;
  portNumBits fTunnelOverHTTPPortNum;
  char* fUserAgentHeaderStr;
  int fInputSocketNum;
  int fOutputSocketNum;
  netAddressBits fServerAddress;
  char* fBaseURL;
  Authenticator fCurrentAuthenticator;
  unsigned char fTCPStreamIdCount;
  char* fLastSessionId;
  int fDescribeStatusCode;
  char* fResponseBuffer;
  Boolean fServerIsKasenna;
  Boolean fStreamingOverTCP;
  int64_t fResponseDeadlineUs;   // steady clock, of the response being read
};
