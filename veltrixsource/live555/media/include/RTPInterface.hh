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
  void addStreamSocket(int sockNum, unsigned char streamChannelId);
  void removeStreamSocket(int sockNum, unsigned char streamChannelId);
  Boolean hasStreamSockets() const { return !fTCPStreams.empty(); }

  // Sends on the groupsock and, framed, on every stream socket.
  Boolean sendPacket(unsigned char* packet, unsigned packetSize);

  void startNetworkReading(TaskScheduler::BackgroundHandlerProc* handlerProc);
  void stopNetworkReading();

  // Reads one packet: the pending interleaved body, or a datagram. A body
  // larger than the buffer is read whole and dropped (True, bytesRead 0),
  // keeping the stream's framing. Datagrams from an address other than the unicast
  // destination (the server) are dropped (True, bytesRead 0).
  Boolean handleRead(unsigned char* buffer, unsigned bufferMaxSize, unsigned& bytesRead,
                     struct sockaddr_in& fromAddress);

  void setAuxilliaryReadHandler(AuxHandlerFunc* handlerFunc, void* handlerClientData);

  UsageEnvironment& envir() const { return fOwner->envir(); }

  // Each wait inside an interleaved read is limited to this.
  static struct timeval interleavedReadLimit() { return {5, 0}; }

private:
  friend class SocketDescriptor;
  struct TCPStream { int sockNum; unsigned char channelId; };
  Medium* fOwner;
  Groupsock* fGS;
  std::vector<TCPStream> fTCPStreams;
  unsigned short fNextTCPReadSize;     // the size of the interleaved body about to be read
  int fNextTCPReadStreamSocketNum;
  TaskScheduler::BackgroundHandlerProc* fReadHandlerProc;
  AuxHandlerFunc* fAuxReadHandlerFunc;
  void* fAuxReadHandlerClientData;
};
