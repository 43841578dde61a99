#include "RTPInterface.hh"
#include <map>
#include <mutex>
#include <string.h>

// One per RTSP TCP socket carrying interleaved streams: finds the interface
// registered for each channel id, and reads the socket for them. Each read
// event takes what has arrived in one receive (no wait: the socket is
// readable) and hands out every whole packet in it; the start of a packet
// whose rest has not arrived stays held until a later event. Under wine every
// socket call is a request to the wine server, so reading packet by packet,
// header field by header field, would cost several per packet.
class SocketDescriptor {
public:
  static SocketDescriptor* lookup(UsageEnvironment& env, int sockNum, Boolean create);
  static void removeChannel(UsageEnvironment& env, int sockNum, unsigned char channelId);
  void registerInterface(unsigned char channelId, RTPInterface* rtpInterface);
  unsigned readHeld(unsigned char* to, unsigned size, Boolean peek);

  // Room for the largest packet with its header, so any packet fits whole.
  static unsigned const kBufferSize = 4 + 0xFFFF;

private:
  SocketDescriptor(UsageEnvironment& env, int sockNum) : fEnv(env), fOurSocketNum(sockNum) {}
  static void tcpReadHandler(void* clientData, int mask);
  void readAndDeliver(int mask);
  void dropRestOfHeldPacket();
  RTPInterface* interfaceFor(unsigned char channelId);

  UsageEnvironment& fEnv;
  int fOurSocketNum;
  std::map<unsigned char, RTPInterface*> fSubChannels;
  bool* fAliveFlag = NULL;           // cleared when deleted during a handler call
  std::vector<unsigned char> fBuf;   // allocated on the first read
  unsigned fHead = 0, fTail = 0;     // the bytes held: [fHead, fTail)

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
    d->dropRestOfHeldPacket();
    std::lock_guard<std::mutex> guard(tableLock());
    table().erase(std::make_pair(&env, sockNum));
    if (d->fAliveFlag != NULL) *d->fAliveFlag = false;
    delete d;
  }
}

void SocketDescriptor::registerInterface(unsigned char channelId, RTPInterface* rtpInterface) {
  Boolean first = fSubChannels.empty();
  fSubChannels[channelId] = rtpInterface;
  if (first) fEnv.taskScheduler().turnOnBackgroundReadHandling(fOurSocketNum, tcpReadHandler, this);
}

RTPInterface* SocketDescriptor::interfaceFor(unsigned char channelId) {
  auto it = fSubChannels.find(channelId);
  return it == fSubChannels.end() ? NULL : it->second;
}

unsigned SocketDescriptor::readHeld(unsigned char* to, unsigned size, Boolean peek) {
  unsigned n = fTail - fHead;
  if (n > size) n = size;
  if (n > 0) memcpy(to, &fBuf[fHead], n);
  if (!peek) fHead += n;
  return n;
}

void SocketDescriptor::tcpReadHandler(void* clientData, int mask) {
  static_cast<SocketDescriptor*>(clientData)->readAndDeliver(mask);
}

// Reads and drops count bytes, all within one interleaved read limit.
static void discardBytes(UsageEnvironment& env, int sock, unsigned count) {
  unsigned char scratch[1024];
  struct sockaddr_in from;
  struct timeval limit = RTPInterface::interleavedReadLimit();
  while (count > 0) {
    unsigned chunk = count < sizeof scratch ? count : (unsigned)sizeof scratch;
    int n = readSocket(env, sock, scratch, chunk, from, &limit);
    if (n <= 0) return;
    count -= (unsigned)n;
  }
}

void SocketDescriptor::readAndDeliver(int mask) {
  int sock = fOurSocketNum;
  if (fBuf.empty()) fBuf.resize(kBufferSize);
  if (fHead > 0) {
    // What is held is the start of one packet at most: moved to the front,
    // the rest of any packet fits behind it.
    memmove(&fBuf[0], &fBuf[fHead], fTail - fHead);
    fTail -= fHead;
    fHead = 0;
  }
  int n = readStreamSocketNow(fEnv, sock, &fBuf[fTail], (unsigned)fBuf.size() - fTail);
  if (n < 0) {
    fEnv.taskScheduler().turnOffBackgroundReadHandling(sock);
    return;
  }
  fTail += (unsigned)n;

  for (;;) {
    // What comes before a '$' is RTSP text nobody reads now: skipped.
    while (fHead < fTail && fBuf[fHead] != '$') ++fHead;
    if (fTail - fHead < 4) return;
    unsigned char streamChannelId = fBuf[fHead + 1];
    unsigned size = (unsigned)fBuf[fHead + 2] << 8 | fBuf[fHead + 3];
    if (fTail - fHead - 4 < size) return;   // its rest comes with a later read
    unsigned char const* body = &fBuf[fHead + 4];
    fHead += 4 + size;

    RTPInterface* rtpInterface = interfaceFor(streamChannelId);
    if (rtpInterface == NULL || rtpInterface->fReadHandlerProc == NULL)
      continue;   // skipped whole: the framing holds for the next packet
    rtpInterface->fNextTCPReadData = body;
    rtpInterface->fNextTCPReadSize = (unsigned short)size;
    // The handler may close the source (and with it this descriptor).
    bool alive = true;
    fAliveFlag = &alive;
    rtpInterface->fReadHandlerProc(rtpInterface->fOwner, mask);
    if (!alive) return;
    fAliveFlag = NULL;
    // A handler that did not read the body leaves it: it is skipped.
    if (interfaceFor(streamChannelId) == rtpInterface) rtpInterface->fNextTCPReadData = NULL;
  }
}

// When the last channel goes with the start of a packet held, the socket is
// left in the middle of that packet: its rest is read and dropped, so the
// next reader (the RTSP client, for the TEARDOWN response) finds the framing.
void SocketDescriptor::dropRestOfHeldPacket() {
  unsigned at = fHead;
  while (at < fTail) {
    if (fBuf[at] != '$') {
      ++at;
      continue;
    }
    unsigned have = fTail - at;
    unsigned char header[4];
    memcpy(header, &fBuf[at], have < 4 ? have : 4);
    if (have < 4) {
      struct sockaddr_in from;
      struct timeval limit = RTPInterface::interleavedReadLimit();
      if (readSocketExact(fEnv, fOurSocketNum, header + have, 4 - have, from, &limit) !=
          (int)(4 - have))
        break;
      have = 4;
    }
    unsigned size = (unsigned)header[2] << 8 | header[3];
    if (have - 4 < size) {
      discardBytes(fEnv, fOurSocketNum, size - (have - 4));
      break;
    }
    at += 4 + size;
  }
  fHead = fTail = 0;
}

unsigned RTPInterface::readHeldStreamBytes(UsageEnvironment& env, int sockNum, unsigned char* to,
                                           unsigned size, Boolean peek) {
  SocketDescriptor* d = SocketDescriptor::lookup(env, sockNum, False);
  return d == NULL ? 0 : d->readHeld(to, size, peek);
}

RTPInterface::RTPInterface(Medium* owner, Groupsock* gs)
    : fOwner(owner), fGS(gs), fNextTCPReadData(NULL), fNextTCPReadSize(0), fReadHandlerProc(NULL),
      fAuxReadHandlerFunc(NULL), fAuxReadHandlerClientData(NULL) {}

RTPInterface::~RTPInterface() { stopNetworkReading(); }

void RTPInterface::setStreamSocket(int sockNum, unsigned char streamChannelId) {
  setStreamSocket(sockNum, streamChannelId, sockNum);
}

void RTPInterface::setStreamSocket(int sockNum, unsigned char streamChannelId, int sendSockNum) {
  if (fGS != NULL && fReadHandlerProc != NULL)
    envir().taskScheduler().turnOffBackgroundReadHandling(fGS->socketNum());
  for (auto const& s : fTCPStreams)
    SocketDescriptor::removeChannel(envir(), s.sockNum, s.channelId);
  fTCPStreams.clear();
  addStreamSocket(sockNum, streamChannelId);
  if (!fTCPStreams.empty()) fTCPStreams.back().sendSockNum = sendSockNum;
}

void RTPInterface::addStreamSocket(int sockNum, unsigned char streamChannelId) {
  if (sockNum < 0) return;
  for (auto const& s : fTCPStreams)
    if (s.sockNum == sockNum && s.channelId == streamChannelId) return;
  fTCPStreams.push_back(TCPStream{sockNum, streamChannelId, sockNum});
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
    ok = sendFramed(envir(), s.sendSockNum, s.channelId, packet, packetSize) && ok;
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
  for (auto const& s : fTCPStreams)
    SocketDescriptor::removeChannel(envir(), s.sockNum, s.channelId);
  fReadHandlerProc = NULL;
}

Boolean RTPInterface::handleRead(unsigned char* buffer, unsigned bufferMaxSize, unsigned& bytesRead,
                                 struct sockaddr_in& fromAddress) {
  bytesRead = 0;
  if (fNextTCPReadData != NULL) {
    unsigned char const* body = fNextTCPReadData;
    unsigned total = fNextTCPReadSize;
    fNextTCPReadData = NULL;
    memset(&fromAddress, 0, sizeof fromAddress);
    // Too large for the packet buffer: dropped whole (the reader has moved past it).
    if (total > bufferMaxSize) return True;
    memcpy(buffer, body, total);
    bytesRead = total;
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
