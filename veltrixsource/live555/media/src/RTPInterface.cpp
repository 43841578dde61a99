#include "RTPInterface.hh"
#include <map>
#include <mutex>
#include <string.h>

// One per RTSP TCP socket carrying interleaved streams: finds the interface
// registered for each channel id.
class SocketDescriptor {
public:
  static SocketDescriptor* lookup(UsageEnvironment& env, int sockNum, Boolean create);
  static void removeChannel(UsageEnvironment& env, int sockNum, unsigned char channelId);
  void registerInterface(unsigned char channelId, RTPInterface* rtpInterface);

private:
  SocketDescriptor(UsageEnvironment& env, int sockNum) : fEnv(env), fOurSocketNum(sockNum) {}
  static void tcpReadHandler(void* clientData, int mask);
  void handleOnePacket(int mask);
  RTPInterface* interfaceFor(unsigned char channelId);

  UsageEnvironment& fEnv;
  int fOurSocketNum;
  std::map<unsigned char, RTPInterface*> fSubChannels;
  bool* fAliveFlag = NULL;   // cleared when deleted during a handler call

  typedef std::map<std::pair<UsageEnvironment*, int>, SocketDescriptor*> Table;
  static Table& table() {
    static Table t;
    return t;
  }
  static std::mutex& tableLock() {
    static std::mutex m;
    return m;
  }
};

SocketDescriptor* SocketDescriptor::lookup(UsageEnvironment& env, int sockNum, Boolean create) {
  std::lock_guard<std::mutex> guard(tableLock());
  auto key = std::make_pair(&env, sockNum);
  auto it = table().find(key);
  if (it != table().end()) return it->second;
  if (!create) return NULL;
  SocketDescriptor* d = new SocketDescriptor(env, sockNum);
  table()[key] = d;
  return d;
}

void SocketDescriptor::removeChannel(UsageEnvironment& env, int sockNum, unsigned char channelId) {
  SocketDescriptor* d = lookup(env, sockNum, False);
  if (d == NULL) return;
  d->fSubChannels.erase(channelId);
  if (d->fSubChannels.empty()) {
    env.taskScheduler().turnOffBackgroundReadHandling(sockNum);
    std::lock_guard<std::mutex> guard(tableLock());
    table().erase(std::make_pair(&env, sockNum));
    if (d->fAliveFlag != NULL) *d->fAliveFlag = false;
    delete d;
  }
}

void SocketDescriptor::registerInterface(unsigned char channelId, RTPInterface* rtpInterface) {
  Boolean first = fSubChannels.empty();
  fSubChannels[channelId] = rtpInterface;
  if (first)
    fEnv.taskScheduler().turnOnBackgroundReadHandling(fOurSocketNum, tcpReadHandler, this);
}

RTPInterface* SocketDescriptor::interfaceFor(unsigned char channelId) {
  auto it = fSubChannels.find(channelId);
  return it == fSubChannels.end() ? NULL : it->second;
}

void SocketDescriptor::tcpReadHandler(void* clientData, int mask) {
  static_cast<SocketDescriptor*>(clientData)->handleOnePacket(mask);
}

static void discardBytes(UsageEnvironment& env, int sock, unsigned count) {
  unsigned char scratch[1024];
  struct sockaddr_in from;
  while (count > 0) {
    struct timeval limit = RTPInterface::interleavedReadLimit();
    unsigned chunk = count < sizeof scratch ? count : (unsigned)sizeof scratch;
    int n = readSocket(env, sock, scratch, chunk, from, &limit);
    if (n <= 0) return;
    count -= (unsigned)n;
  }
}

void SocketDescriptor::handleOnePacket(int mask) {
  int sock = fOurSocketNum;
  unsigned char c;
  struct sockaddr_in fromAddress;
  struct timeval limit;

  // Skip to the next '$': what comes before it is RTSP text nobody reads now.
  do {
    limit = RTPInterface::interleavedReadLimit();
    if (readSocket(fEnv, sock, &c, 1, fromAddress, &limit) != 1) {
      fEnv.taskScheduler().turnOffBackgroundReadHandling(sock);
      return;
    }
  } while (c != '$');

  unsigned char streamChannelId;
  limit = RTPInterface::interleavedReadLimit();
  if (readSocket(fEnv, sock, &streamChannelId, 1, fromAddress, &limit) != 1) return;

  // The size is read with the same limit: a peer stalling here must not
  // block the event loop (and with it every stop) for good.
  unsigned char sizeBytes[2];
  limit = RTPInterface::interleavedReadLimit();
  if (readSocketExact(fEnv, sock, sizeBytes, 2, fromAddress, &limit) != 2) return;
  unsigned short size = (unsigned short)((sizeBytes[0] << 8) | sizeBytes[1]);

  RTPInterface* rtpInterface = interfaceFor(streamChannelId);
  if (rtpInterface == NULL || rtpInterface->fReadHandlerProc == NULL) {
    discardBytes(fEnv, sock, size);   // keep the framing for the next packet
    return;
  }
  rtpInterface->fNextTCPReadSize = size;
  rtpInterface->fNextTCPReadStreamSocketNum = sock;
  // The handler may close the source (and with it this descriptor).
  bool alive = true;
  fAliveFlag = &alive;
  rtpInterface->fReadHandlerProc(rtpInterface->fOwner, mask);
  if (!alive) return;
  fAliveFlag = NULL;
  // A handler that did not read the body leaves it: skip it.
  if (interfaceFor(streamChannelId) == rtpInterface && rtpInterface->fNextTCPReadSize != 0) {
    unsigned left = rtpInterface->fNextTCPReadSize;
    rtpInterface->fNextTCPReadSize = 0;
    discardBytes(fEnv, sock, left);
  }
}

RTPInterface::RTPInterface(Medium* owner, Groupsock* gs)
    : fOwner(owner), fGS(gs), fNextTCPReadSize(0), fNextTCPReadStreamSocketNum(-1),
      fReadHandlerProc(NULL), fAuxReadHandlerFunc(NULL), fAuxReadHandlerClientData(NULL) {}

RTPInterface::~RTPInterface() { stopNetworkReading(); }

void RTPInterface::setStreamSocket(int sockNum, unsigned char streamChannelId) {
  if (fGS != NULL && fReadHandlerProc != NULL)
    envir().taskScheduler().turnOffBackgroundReadHandling(fGS->socketNum());
  for (auto const& s : fTCPStreams) SocketDescriptor::removeChannel(envir(), s.sockNum, s.channelId);
  fTCPStreams.clear();
  addStreamSocket(sockNum, streamChannelId);
}

void RTPInterface::addStreamSocket(int sockNum, unsigned char streamChannelId) {
  if (sockNum < 0) return;
  for (auto const& s : fTCPStreams)
    if (s.sockNum == sockNum && s.channelId == streamChannelId) return;
  fTCPStreams.push_back(TCPStream{sockNum, streamChannelId});
  if (fReadHandlerProc != NULL)
    SocketDescriptor::lookup(envir(), sockNum, True)->registerInterface(streamChannelId, this);
}

void RTPInterface::removeStreamSocket(int sockNum, unsigned char streamChannelId) {
  for (auto it = fTCPStreams.begin(); it != fTCPStreams.end(); ++it) {
    if (it->sockNum == sockNum && it->channelId == streamChannelId) {
      fTCPStreams.erase(it);
      SocketDescriptor::removeChannel(envir(), sockNum, streamChannelId);
      return;
    }
  }
}

static Boolean sendFramed(UsageEnvironment& env, int sock, unsigned char channelId,
                          unsigned char* packet, unsigned packetSize) {
  unsigned char header[4] = {'$', channelId, (unsigned char)(packetSize >> 8),
                             (unsigned char)packetSize};
  if (send(sock, (char const*)header, 4, 0) != 4) return False;
  unsigned sent = 0;
  while (sent < packetSize) {
    int n = send(sock, (char const*)packet + sent, (int)(packetSize - sent), 0);
    if (n <= 0) return False;
    sent += (unsigned)n;
  }
  return True;
}

Boolean RTPInterface::sendPacket(unsigned char* packet, unsigned packetSize) {
  Boolean ok = True;
  if (fGS != NULL) ok = fGS->output(envir(), fGS->ttl(), packet, packetSize);
  for (auto const& s : fTCPStreams)
    ok = sendFramed(envir(), s.sockNum, s.channelId, packet, packetSize) && ok;
  return ok;
}

void RTPInterface::startNetworkReading(TaskScheduler::BackgroundHandlerProc* handlerProc) {
  fReadHandlerProc = handlerProc;
  if (fTCPStreams.empty()) {
    if (fGS != NULL && fGS->socketNum() >= 0)
      envir().taskScheduler().turnOnBackgroundReadHandling(fGS->socketNum(), handlerProc, fOwner);
    return;
  }
  for (auto const& s : fTCPStreams)
    SocketDescriptor::lookup(envir(), s.sockNum, True)->registerInterface(s.channelId, this);
}

void RTPInterface::stopNetworkReading() {
  if (fGS != NULL && fGS->socketNum() >= 0)
    envir().taskScheduler().turnOffBackgroundReadHandling(fGS->socketNum());
  for (auto const& s : fTCPStreams) SocketDescriptor::removeChannel(envir(), s.sockNum, s.channelId);
  fReadHandlerProc = NULL;
}

Boolean RTPInterface::handleRead(unsigned char* buffer, unsigned bufferMaxSize,
                                 unsigned& bytesRead, struct sockaddr_in& fromAddress) {
  bytesRead = 0;
  if (fNextTCPReadSize != 0) {
    unsigned total = fNextTCPReadSize;
    int sock = fNextTCPReadStreamSocketNum;
    fNextTCPReadSize = 0;
    memset(&fromAddress, 0, sizeof fromAddress);
    if (total > bufferMaxSize) {
      // Too large for any packet buffer: read it whole and drop it, so the
      // next read starts at the next packet's '$'.
      discardBytes(envir(), sock, total);
      return True;
    }
    unsigned wanted = total;
    while (bytesRead < wanted) {
      struct timeval limit = interleavedReadLimit();
      int n = readSocket(envir(), sock, buffer + bytesRead, wanted - bytesRead, fromAddress, &limit);
      if (n <= 0) {
        bytesRead = 0;
        return False;   // the packet is lost; the next read looks for '$' again
      }
      bytesRead += (unsigned)n;
    }
  } else {
    if (fGS == NULL || !fGS->handleRead(buffer, bufferMaxSize, bytesRead, fromAddress))
      return False;
    netAddressBits server = fGS->destAddress().s_addr;
    if (bytesRead > 0 && server != 0 && !IsMulticastAddress(server) &&
        fromAddress.sin_addr.s_addr != server) {
      bytesRead = 0;   // not from the server: dropped
      return True;
    }
  }
  if (bytesRead > 0 && fAuxReadHandlerFunc != NULL)
    fAuxReadHandlerFunc(fAuxReadHandlerClientData, buffer, bytesRead);
  return True;
}

void RTPInterface::setAuxilliaryReadHandler(AuxHandlerFunc* handlerFunc, void* handlerClientData) {
  fAuxReadHandlerFunc = handlerFunc;
  fAuxReadHandlerClientData = handlerClientData;
}
