#pragma once
#include "Media.hh"
#include "Groupsock.hh"
#include "BasicUsageEnvironment.hh"
#include <vector>

typedef void AuxHandlerFunc(void* clientData, unsigned char* packet, unsigned packetSize);

// How RTP and RTCP reach a source or instance: datagrams on a groupsock, or
// '$'-framed packets interleaved on RTSP TCP connections.
class RTPInterface {
public:
  RTPInterface(Medium* owner, Groupsock* gs);
  virtual ~RTPInterface();

  Groupsock* gs() const { return fGS; }

  void setStreamSocket(int sockNum, unsigned char streamChannelId);
  // The same, with what this interface sends going framed to sendSockNum
  // instead of sockNum.
  void setStreamSocket(int sockNum, unsigned char streamChannelId, int sendSockNum);
  void addStreamSocket(int sockNum, unsigned char streamChannelId);
  void removeStreamSocket(int sockNum, unsigned char streamChannelId);
  Boolean hasStreamSockets() const { return !fTCPStreams.empty(); }

  // Sends on the groupsock and, framed, on every stream socket (or the socket
  // given for its sends).
  Boolean sendPacket(unsigned char* packet, unsigned packetSize);

  void startNetworkReading(TaskScheduler::BackgroundHandlerProc* handlerProc);
  void stopNetworkReading();

  // Reads one packet: the pending interleaved body, or a datagram. A body
  // larger than the buffer is dropped whole (True, bytesRead 0), keeping the
  // stream's framing. Datagrams from an address other than the unicast
  // destination (the server) are dropped (True, bytesRead 0).
  Boolean handleRead(unsigned char* buffer, unsigned bufferMaxSize, unsigned& bytesRead,
                     struct sockaddr_in& fromAddress);

  void setAuxilliaryReadHandler(AuxHandlerFunc* handlerFunc, void* handlerClientData);

  UsageEnvironment& envir() const { return fOwner->envir(); }

  // The interleaved reader of an RTSP connection never waits for data: it
  // takes what has arrived in one receive and hands out every whole packet of
  // it. Only when it goes while holding the start of a packet does it read the
  // rest (to drop it, keeping the framing), and that wait is limited to this.
  static struct timeval interleavedReadLimit() { return {5, 0}; }

  // The bytes of an RTSP connection that its interleaved reader took from the
  // socket and has not handed out (the start of a packet whose rest has not
  // arrived yet). Whoever reads the socket otherwise (the RTSP client's
  // responses) reads these first. Copies up to size of them and, unless peek,
  // removes them; 0 when none are held.
  static unsigned readHeldStreamBytes(UsageEnvironment& env, int sockNum, unsigned char* to,
                                      unsigned size, Boolean peek);

private:
  friend class SocketDescriptor;
  struct TCPStream {
    int sockNum;
    unsigned char channelId;
    int sendSockNum;
  };
  Medium* fOwner;
  Groupsock* fGS;
  std::vector<TCPStream> fTCPStreams;
  // The interleaved body about to be read (null when none): in the reader's buffer.
  unsigned char const* fNextTCPReadData;
  unsigned short fNextTCPReadSize;
  TaskScheduler::BackgroundHandlerProc* fReadHandlerProc;
  AuxHandlerFunc* fAuxReadHandlerFunc;
  void* fAuxReadHandlerClientData;
};
