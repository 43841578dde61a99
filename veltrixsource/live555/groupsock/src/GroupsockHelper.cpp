/*
 * Puts the BSD and Winsock calls behind one set of functions on int sockets: creating and binding,
 * reading, sending, sizing buffers and multicast membership. The set-up functions describe a
 * failure in the UsageEnvironment, close a half-made socket and return -1. They read the two
 * interface globals, which therefore have to be set before sockets are made. The later part finds
 * this host's own address by hearing its own multicast datagram, or else through the host name,
 * and keeps it under a mutex. Finding it also seeds the random generator near the end.
 */
#include "GroupsockHelper.hh"
#include "UsageEnvironment.hh"
#include <string.h>
#include <stdio.h>
#include <errno.h>
#include <mutex>
#ifdef _WIN32
#include <windows.h>
// Winsock takes address lengths as int, so this lets the shared code below use one type name on
// both platforms.
typedef int socklen_t;
#else
#include <fcntl.h>
#include <netdb.h>
#include <sys/ioctl.h>
#endif

netAddressBits SendingInterfaceAddr = INADDR_ANY;
// Used for binding and again at every join and leave. A group should be left with the same value
// it was joined with, or the system may not find the membership to drop.
netAddressBits ReceivingInterfaceAddr = INADDR_ANY;

static void socketErr(UsageEnvironment& env, char const* errorMsg) {
  env.setResultErrMsg(errorMsg);
}

static Boolean setReuseAddr(UsageEnvironment& env, int sock) {
  int reuseFlag = 1;
  if (setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, (char const*)&reuseFlag, sizeof reuseFlag) < 0) {
    socketErr(env, "setsockopt(SO_REUSEADDR) error: ");
    return False;
  }
  return True;
}

// The address and port are stored unconverted because both are already in network order; only the
// message turns the port back. Port 0 lets the system choose one.
static Boolean bindTo(UsageEnvironment& env, int sock, netAddressBits addr, Port port) {
  struct sockaddr_in name;
  memset(&name, 0, sizeof name);
  name.sin_family = AF_INET;
  name.sin_addr.s_addr = addr;
  name.sin_port = port.num();
  if (bind(sock, (struct sockaddr*)&name, sizeof name) != 0) {
    char tmp[100];
    snprintf(tmp, sizeof tmp, "bind() error (port number: %d): ", ntohs(port.num()));
    socketErr(env, tmp);
    return False;
  }
  return True;
}

int setupDatagramSocket(UsageEnvironment& env, Port port, Boolean setLoopback) {
  // A given port binds to any address; a system-chosen one to the receiving interface.
  return setupDatagramSocketBoundTo(env, port.num() == 0 ? ReceivingInterfaceAddr : INADDR_ANY,
                                    port, setLoopback);
}

// The caller owns the returned socket, which is still in blocking mode. With port 0 and no
// particular address it is not bound here at all; getSourcePort or the first send binds it.
int setupDatagramSocketBoundTo(UsageEnvironment& env, netAddressBits bindAddress, Port port,
                               Boolean setLoopback) {
  if (!initializeWinsockIfNecessary()) {
    socketErr(env, "Failed to initialize 'winsock': ");
    return -1;
  }
  int newSocket = (int)socket(AF_INET, SOCK_DGRAM, 0);
  if (newSocket < 0) {
    socketErr(env, "unable to create datagram socket: ");
    return newSocket;
  }
  // A given port may be shared on purpose (receivers of one multicast group).
  // A system-chosen one must not: with the flag the system may hand out a
  // port that another socket with the flag holds, and the two would get each
  // other's datagrams.
  if (port.num() != 0 && !setReuseAddr(env, newSocket)) {
    closeSocket(newSocket);
    return -1;
  }
  // Loopback decides whether multicast sent from this host is also delivered on this host.
  // multicastSelfTest depends on it to hear its own datagram.
  uint8_t loop = (uint8_t)setLoopback;
  setsockopt(newSocket, IPPROTO_IP, IP_MULTICAST_LOOP, (char const*)&loop, sizeof loop);

  if (port.num() != 0 || bindAddress != INADDR_ANY) {
    if (!bindTo(env, newSocket, bindAddress, port)) {
      closeSocket(newSocket);
      return -1;
    }
  }
  // This picks the interface for multicast sends only; unicast datagrams still follow the routing
  // table.
  if (SendingInterfaceAddr != INADDR_ANY) {
    struct in_addr addr2;
    addr2.s_addr = SendingInterfaceAddr;
    if (setsockopt(newSocket, IPPROTO_IP, IP_MULTICAST_IF, (char const*)&addr2, sizeof addr2) < 0) {
      socketErr(env, "error setting outgoing multicast interface: ");
      closeSocket(newSocket);
      return -1;
    }
  }
  return newSocket;
}

Boolean makeSocketNonBlocking(int sock) {
#ifdef _WIN32
  unsigned long arg = 1;
  return ioctlsocket(sock, FIONBIO, &arg) == 0;
#else
  // F_SETFL replaces the whole set of status flags, so the current ones are read first and only
  // O_NONBLOCK is changed.
  int curFlags = fcntl(sock, F_GETFL, 0);
  return fcntl(sock, F_SETFL, curFlags | O_NONBLOCK) >= 0;
#endif
}

Boolean makeSocketBlocking(int sock) {
#ifdef _WIN32
  unsigned long arg = 0;
  return ioctlsocket(sock, FIONBIO, &arg) == 0;
#else
  int curFlags = fcntl(sock, F_GETFL, 0);
  return fcntl(sock, F_SETFL, curFlags & ~O_NONBLOCK) >= 0;
#endif
}

// Returns an unconnected socket that the caller owns; connecting or listening is left to the
// caller. With makeNonBlocking a later connect does not wait, so its completion has to be awaited
// separately.
int setupStreamSocketBoundTo(UsageEnvironment& env, netAddressBits bindAddress, Port port,
                             Boolean makeNonBlocking) {
  if (!initializeWinsockIfNecessary()) {
    socketErr(env, "Failed to initialize 'winsock': ");
    return -1;
  }
  int newSocket = (int)socket(AF_INET, SOCK_STREAM, 0);
  if (newSocket < 0) {
    socketErr(env, "unable to create stream socket: ");
    return -1;
  }
  // As for datagram sockets: a given port may be taken again at once (a
  // listener restarted); a system-chosen one is never shared.
  if (port.num() != 0 && !setReuseAddr(env, newSocket)) {
    closeSocket(newSocket);
    return -1;
  }
  if (port.num() != 0 || bindAddress != INADDR_ANY) {
    if (!bindTo(env, newSocket, bindAddress, port)) {
      closeSocket(newSocket);
      return -1;
    }
  }
  if (makeNonBlocking && !makeSocketNonBlocking(newSocket)) {
    socketErr(env, "failed to make non-blocking: ");
    closeSocket(newSocket);
    return -1;
  }
  return newSocket;
}

int setupStreamSocket(UsageEnvironment& env, Port port, Boolean makeNonBlocking) {
  return setupStreamSocketBoundTo(env, ReceivingInterfaceAddr, port, makeNonBlocking);
}

// Returns select's own result: positive when readable, 0 when the time ran out, negative on error.
// A stream whose peer has closed also counts as readable, and the read that follows then yields 0
// bytes.
static int waitReadable(int socket, struct timeval* timeout) {
  fd_set rd_set;
  FD_ZERO(&rd_set);
  FD_SET((unsigned)socket, &rd_set);
  // select may overwrite its timeout with the time left, as Linux does. The copy keeps the
  // caller's value whole, which readSocketExact needs because it passes the same timeout to every
  // read.
  struct timeval tv = *timeout;
  return select(socket + 1, &rd_set, NULL, NULL, &tv);
}

#ifdef _WIN32
// The datagram reads and the pending-data check pass an OVERLAPPED without an event:
// a call that completes at once then spares wine the reset of the thread's own wait
// event, a request to the wine server on every packet. One that does not complete
// at once is cancelled and waited for, so nothing refers to the OVERLAPPED later.
static Boolean completeOverlapped(int socket, WSAOVERLAPPED& ov, int rc, DWORD& bytes) {
  // The operation finished at once, so its byte count is fetched without waiting (the FALSE
  // argument).
  if (rc == 0) {
    DWORD flags = 0;
    return WSAGetOverlappedResult((SOCKET)socket, &ov, &bytes, FALSE, &flags) ? True : False;
  }
  if (WSAGetLastError() != WSA_IO_PENDING) return False;
  CancelIoEx((HANDLE)(SOCKET)socket, &ov);
  DWORD flags = 0;
  // The operation may finish before the cancellation reaches it. This wait then succeeds and the
  // received bytes are kept, so cancelling does not lose a datagram that arrived in between.
  if (WSAGetOverlappedResult((SOCKET)socket, &ov, &bytes, TRUE, &flags)) return True;
  // The read functions look for WSAEWOULDBLOCK to tell "nothing there yet" from a real error, so a
  // cancelled call is given that code.
  if (WSAGetLastError() == WSA_OPERATION_ABORTED) WSASetLastError(WSAEWOULDBLOCK);
  return False;
}

// One receive into the buffer as above; from and fromSize may be null.
static Boolean receiveOverlapped(int socket, unsigned char* buffer, unsigned bufferSize,
                                 struct sockaddr_in* from, socklen_t* fromSize, DWORD& got) {
  WSABUF buf;
  buf.len = bufferSize;
  buf.buf = (char*)buffer;
  DWORD flags = 0;
  got = 0;
  WSAOVERLAPPED ov;
  memset(&ov, 0, sizeof ov);
  int rc = WSARecvFrom((SOCKET)socket, &buf, 1, NULL, &flags, (struct sockaddr*)from, fromSize, &ov,
                       NULL);
  return completeOverlapped(socket, ov, rc, got);
}
#endif

Boolean socketHasPendingData(int socket) {
#ifdef _WIN32
  u_long n = 0;
  DWORD returned = 0;
  WSAOVERLAPPED ov;
  memset(&ov, 0, sizeof ov);
  int rc = WSAIoctl((SOCKET)socket, FIONREAD, NULL, 0, &n, sizeof n, &returned, &ov, NULL);
  return completeOverlapped(socket, ov, rc, returned) && n > 0;
#else
  int n = 0;
  return ioctl(socket, FIONREAD, &n) == 0 && n > 0;
#endif
}

// A result of 0 can also stand for an empty datagram or for one of the harmless errors mapped to 0
// below, so on a datagram socket it does not mean the end of anything.
int readSocket(UsageEnvironment& env, int socket, unsigned char* buffer, unsigned bufferSize,
               struct sockaddr_in& fromAddress, struct timeval* timeout) {
  if (timeout != NULL) {
    int result = waitReadable(socket, timeout);
    if (result == 0) return 0;   // nothing within the limit
    if (result < 0) {
      socketErr(env, "select() error: ");
      return -1;
    }
  }
  socklen_t addressSize = sizeof fromAddress;
#ifdef _WIN32
  DWORD got = 0;
  int bytesRead = receiveOverlapped(socket, buffer, bufferSize, &fromAddress, &addressSize, got)
                      ? (int)got
                      : -1;
#else
  int bytesRead = recvfrom(socket, (char*)buffer, bufferSize, 0, (struct sockaddr*)&fromAddress,
                           &addressSize);
#endif
  if (bytesRead < 0) {
#ifdef _WIN32
    int err = env.getErrno();
    // A datagram larger than the buffer: the truncated part is still usable,
    // and an ICMP port-unreachable is not a read error for us.
    if (err == WSAEMSGSIZE) return (int)bufferSize;
    if (err == WSAECONNRESET || err == WSAEWOULDBLOCK) {
      // No datagram was read, so the sender is cleared; otherwise an address left from an earlier
      // read could be taken for this one's.
      fromAddress.sin_addr.s_addr = 0;
      return 0;
    }
#else
    // ECONNREFUSED on a datagram socket reports that an earlier send met a closed port. The socket
    // can still receive, so this counts as nothing read.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ECONNREFUSED) {
      fromAddress.sin_addr.s_addr = 0;
      return 0;
    }
#endif
    socketErr(env, "recvfrom() error: ");
  }
  return bytesRead;
}

int readStreamSocketNow(UsageEnvironment& env, int socket, unsigned char* buffer,
                        unsigned bufferSize) {
  // A zero-length receive returns 0, which below would be taken for a closed connection.
  if (bufferSize == 0) return 0;
#ifdef _WIN32
  // One overlapped receive: no select before it, which under wine is a request
  // to the wine server of its own. Nothing there yet: it is cancelled.
  DWORD got = 0;
  if (receiveOverlapped(socket, buffer, bufferSize, NULL, NULL, got)) {
    // A completed receive of 0 bytes is the peer's orderly close; it falls through to the -1 at
    // the end.
    if (got > 0) return (int)got;
  } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
    return 0;
  }
#else
  int n = (int)recv(socket, (char*)buffer, bufferSize, MSG_DONTWAIT);
  if (n > 0) return n;
  // An interrupted call is reported as nothing arrived, so the caller simply tries again later. A
  // result of 0 is not caught here: on a stream it means the peer closed.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
#endif
  socketErr(env, "recv() error or connection closed: ");
  return -1;
}

// Collects partial reads: for 4 bytes arriving as 1 and then 3, total goes from 0 to 1 to 4 and
// the loop ends. As the timeout applies to each read, slow data can make the whole call last
// longer than one timeout.
int readSocketExact(UsageEnvironment& env, int socket, unsigned char* buffer, unsigned bufferSize,
                    struct sockaddr_in& fromAddress, struct timeval* timeout) {
  unsigned total = 0;
  while (total < bufferSize) {
    int n = readSocket(env, socket, buffer + total, bufferSize - total, fromAddress, timeout);
    if (n <= 0) break;
    total += (unsigned)n;
  }
  return (int)total;
}

Boolean writeSocket(UsageEnvironment& env, int socket, struct in_addr address, Port port,
                    uint8_t ttlArg, unsigned char* buffer, unsigned bufferSize) {
  // The TTL argument matters only for multicast destinations; for unicast it is ignored. The
  // option stays set on the socket after this send.
  if (IsMulticastAddress(address.s_addr)) {
    uint8_t ttl = ttlArg;
    if (setsockopt(socket, IPPROTO_IP, IP_MULTICAST_TTL, (char const*)&ttl, sizeof ttl) < 0) {
      socketErr(env, "setsockopt(IP_MULTICAST_TTL) error: ");
      return False;
    }
  }
  return writeSocket(env, socket, address, port, buffer, bufferSize);
}

// Sets no TTL, so a multicast datagram sent directly through this overload uses whatever the
// socket last had.
Boolean writeSocket(UsageEnvironment& env, int socket, struct in_addr address, Port port,
                    unsigned char* buffer, unsigned bufferSize) {
  struct sockaddr_in dest;
  memset(&dest, 0, sizeof dest);
  dest.sin_family = AF_INET;
  dest.sin_addr = address;
  dest.sin_port = port.num();
  int bytesSent = sendto(socket, (char const*)buffer, bufferSize, 0, (struct sockaddr*)&dest,
                         sizeof dest);
  // One comparison catches both a short send and the -1 that sendto returns on failure.
  if (bytesSent != (int)bufferSize) {
    char tmpBuf[100];
    snprintf(tmpBuf, sizeof tmpBuf,
             "writeSocket(%d), sendTo() error: wrote %d bytes instead of %u: ", socket, bytesSent,
             bufferSize);
    socketErr(env, tmpBuf);
    return False;
  }
  return True;
}

// Returns 0 when the option cannot be read, which increaseBufferTo then treats as a current size
// of 0.
static unsigned getBufferSize(UsageEnvironment& env, int bufOptName, int socket) {
  unsigned curSize = 0;
  socklen_t sizeSize = sizeof curSize;
  if (getsockopt(socket, SOL_SOCKET, bufOptName, (char*)&curSize, &sizeSize) < 0) {
    socketErr(env, "getBufferSize() error: ");
    return 0;
  }
  return curSize;
}

unsigned getSendBufferSize(UsageEnvironment& env, int socket) {
  return getBufferSize(env, SO_SNDBUF, socket);
}
unsigned getReceiveBufferSize(UsageEnvironment& env, int socket) {
  return getBufferSize(env, SO_RCVBUF, socket);
}

static unsigned setBufferTo(UsageEnvironment& env, int bufOptName, int socket,
                            unsigned requestedSize) {
  socklen_t sizeSize = sizeof requestedSize;
  setsockopt(socket, SOL_SOCKET, bufOptName, (char const*)&requestedSize, sizeSize);
  // The size is read back because the system may adjust the request. Linux, for instance, limits
  // it and then reports double the value it took.
  return getBufferSize(env, bufOptName, socket);
}

unsigned setSendBufferTo(UsageEnvironment& env, int socket, unsigned requestedSize) {
  return setBufferTo(env, SO_SNDBUF, socket, requestedSize);
}
unsigned setReceiveBufferTo(UsageEnvironment& env, int socket, unsigned requestedSize) {
  return setBufferTo(env, SO_RCVBUF, socket, requestedSize);
}

// Asks for the size, halving towards the current size until the system accepts one.
static unsigned increaseBufferTo(UsageEnvironment& env, int bufOptName, int socket,
                                 unsigned requestedSize) {
  unsigned curSize = getBufferSize(env, bufOptName, socket);
  while (requestedSize > curSize) {
    socklen_t sizeSize = sizeof requestedSize;
    // The accepted request is returned as it is, without being read back as setBufferTo does.
    if (setsockopt(socket, SOL_SOCKET, bufOptName, (char const*)&requestedSize, sizeSize) >= 0)
      return requestedSize;
    // Each refusal halves the distance to the current size: with 8000 now and 64000 asked, the
    // next tries are 36000 and 22000. Integer division takes 8001 to 8000, which ends the loop
    // even if every size is refused.
    requestedSize = (requestedSize + curSize) / 2;
  }
  return getBufferSize(env, bufOptName, socket);
}

unsigned increaseSendBufferTo(UsageEnvironment& env, int socket, unsigned requestedSize) {
  return increaseBufferTo(env, SO_SNDBUF, socket, requestedSize);
}
unsigned increaseReceiveBufferTo(UsageEnvironment& env, int socket, unsigned requestedSize) {
  return increaseBufferTo(env, SO_RCVBUF, socket, requestedSize);
}

Boolean socketJoinGroup(UsageEnvironment& env, int socket, netAddressBits groupAddress) {
  if (!IsMulticastAddress(groupAddress)) return True;   // nothing to join
  struct ip_mreq imr;
  imr.imr_multiaddr.s_addr = groupAddress;
  imr.imr_interface.s_addr = ReceivingInterfaceAddr;
  if (setsockopt(socket, IPPROTO_IP, IP_ADD_MEMBERSHIP, (char const*)&imr, sizeof imr) < 0) {
    socketErr(env, "setsockopt(IP_ADD_MEMBERSHIP) error: ");
    return False;
  }
  return True;
}

// Takes the environment only to match the join function; a failure shows in the return value and
// leaves the result message untouched.
Boolean socketLeaveGroup(UsageEnvironment&, int socket, netAddressBits groupAddress) {
  if (!IsMulticastAddress(groupAddress)) return True;
  struct ip_mreq imr;
  imr.imr_multiaddr.s_addr = groupAddress;
  imr.imr_interface.s_addr = ReceivingInterfaceAddr;
  return setsockopt(socket, IPPROTO_IP, IP_DROP_MEMBERSHIP, (char const*)&imr, sizeof imr) >= 0;
}

// Shared by source-specific join and leave, which differ only in the option. A null errMsg keeps
// the environment's message unchanged, so leaving does not overwrite an earlier error.
static Boolean ssmMembership(UsageEnvironment& env, int socket, int option, netAddressBits group,
                             netAddressBits source, char const* errMsg) {
  if (!IsMulticastAddress(group)) return True;
  // The members are assigned by name because their order in ip_mreq_source differs between
  // platforms.
  struct ip_mreq_source imr;
  memset(&imr, 0, sizeof imr);
  imr.imr_multiaddr.s_addr = group;
  imr.imr_sourceaddr.s_addr = source;
  imr.imr_interface.s_addr = ReceivingInterfaceAddr;
  if (setsockopt(socket, IPPROTO_IP, option, (char const*)&imr, sizeof imr) < 0) {
    if (errMsg) socketErr(env, errMsg);
    return False;
  }
  return True;
}

Boolean socketJoinGroupSSM(UsageEnvironment& env, int socket, netAddressBits groupAddress,
                           netAddressBits sourceFilterAddr) {
  return ssmMembership(env, socket, IP_ADD_SOURCE_MEMBERSHIP, groupAddress, sourceFilterAddr,
                       "setsockopt(IP_ADD_SOURCE_MEMBERSHIP) error: ");
}

Boolean socketLeaveGroupSSM(UsageEnvironment& env, int socket, netAddressBits groupAddress,
                            netAddressBits sourceFilterAddr) {
  return ssmMembership(env, socket, IP_DROP_SOURCE_MEMBERSHIP, groupAddress, sourceFilterAddr,
                       NULL);
}

// Gives the port in host order. True with port 0 means that the socket is valid but not bound yet.
static Boolean getSourcePort0(int socket, portNumBits& resultPortNum) {
  struct sockaddr_in test;
  test.sin_port = 0;
  socklen_t len = sizeof test;
  if (getsockname(socket, (struct sockaddr*)&test, &len) < 0) return False;
  resultPortNum = ntohs(test.sin_port);
  return True;
}

Boolean getSourcePort(UsageEnvironment& env, int socket, Port& port) {
  portNumBits portNum = 0;
  if (!getSourcePort0(socket, portNum) || portNum == 0) {
    // Not bound yet: bind to a system-chosen port and look again.
    struct sockaddr_in name;
    memset(&name, 0, sizeof name);
    name.sin_family = AF_INET;
    name.sin_addr.s_addr = INADDR_ANY;
    // The bind result needs no check of its own, since the second look at the port decides whether
    // it worked.
    bind(socket, (struct sockaddr*)&name, sizeof name);
    if (!getSourcePort0(socket, portNum) || portNum == 0) {
      socketErr(env, "getsockname() error: ");
      return False;
    }
  }
  // Port's constructor expects host order, which is what getSourcePort0 delivers.
  port = Port(portNum);
  return True;
}

// Guards the two variables below. It is held during the whole address search, so nothing called
// from there may call back into the functions that lock it: std::mutex is not recursive.
static std::mutex gSourceAddrMutex;
// In network order; 0 means not found yet.
static netAddressBits gOurAddress = 0;
static unsigned gSelfTestCount = 0;

void resetOurSourceAddressForMulticast() {
  std::lock_guard<std::mutex> lock(gSourceAddrMutex);
  gOurAddress = 0;
  gSelfTestCount = 0;
}

unsigned multicastSelfTestCount() {
  std::lock_guard<std::mutex> lock(gSourceAddrMutex);
  return gSelfTestCount;
}

static Boolean badAddress(netAddressBits addr) {
  netAddressBits host = ntohl(addr);
  return host == 0 || host == 0x7F000001 || host == 0xFFFFFFFF;
}

// Sends a datagram to a test group and sees where it comes back from.
static netAddressBits multicastSelfTest(UsageEnvironment& env) {
  // The caller already holds gSourceAddrMutex, so the counter is changed without locking here.
  ++gSelfTestCount;
  netAddressBits result = 0;
  // A fixed non-zero port gets SO_REUSEADDR, so several processes can run this test at the same
  // time.
  int sock = setupDatagramSocket(env, Port(15947), True);
  if (sock < 0) return 0;
  netAddressBits testGroup = our_inet_addr("228.67.43.91");
  if (socketJoinGroup(env, sock, testGroup)) {
    unsigned char testString[] = "hostIdTest";
    struct in_addr group;
    group.s_addr = testGroup;
    // TTL 0 keeps the datagram on this host; only the looped-back copy is wanted.
    if (writeSocket(env, sock, group, Port(15947), 0, testString, sizeof testString)) {
      unsigned char readBuffer[20];
      // Limits the wait where multicast does not work. Other threads asking for the address wait
      // on the mutex for as long.
      struct timeval timeout = {5, 0};
      struct sockaddr_in fromAddr;
      int n = readSocket(env, sock, readBuffer, sizeof readBuffer, fromAddr, &timeout);
      // The sender address of the looped-back datagram is the one the system chose for multicast,
      // which is the answer sought.
      if (n > 0 && !badAddress(fromAddr.sin_addr.s_addr)) result = fromAddr.sin_addr.s_addr;
    }
    socketLeaveGroup(env, sock, testGroup);
  }
  closeSocket(sock);
  return result;
}

static netAddressBits hostNameAddress() {
  char hostname[100];
  hostname[0] = '\0';
  gethostname(hostname, sizeof hostname);
  // gethostname need not terminate a name that it had to cut short.
  hostname[sizeof hostname - 1] = '\0';
  if (hostname[0] == '\0') return 0;
  NetAddressList addresses(hostname);
  NetAddressList::Iterator iter(addresses);
  NetAddress const* address;
  while ((address = iter.nextAddress()) != NULL) {
    if (address->length() != 4) continue;
    netAddressBits a;
    memcpy(&a, address->data(), 4);
    if (!badAddress(a)) return a;
  }
  return 0;
}

// Tries the kept address, then the multicast test, then the host name. The first successful call
// can take seconds and later ones return at once. A failure returns 0 and is not kept, so the next
// call searches again.
netAddressBits ourSourceAddressForMulticast(UsageEnvironment& env) {
  std::lock_guard<std::mutex> lock(gSourceAddrMutex);
  if (gOurAddress != 0) return gOurAddress;

  netAddressBits addr = 0;
  // Over an HTTP tunnel the receiving interface is loopback: no multicast there.
  if (ntohl(ReceivingInterfaceAddr) != 0x7F000001) addr = multicastSelfTest(env);
  if (addr == 0) addr = hostNameAddress();
  // This also catches an addr that is still 0 after both attempts.
  if (badAddress(addr)) {
    char tmp[100];
    snprintf(tmp, sizeof tmp, "This computer has an invalid IP address: 0x%x",
             (unsigned)ntohl(addr));
    env.setResultMsg(tmp);
    return 0;
  }
  gOurAddress = addr;
  struct timeval now;
  gettimeofday(&now, NULL);
  // Mixing address and time makes hosts started at the same moment, and restarts of one host, draw
  // different numbers. This runs again only after the kept address has been reset.
  our_srandom(ntohl(addr) ^ (unsigned)now.tv_sec ^ (unsigned)now.tv_usec);
  return gOurAddress;
}

netAddressBits our_inet_addr(char const* cp) {
  struct in_addr a;
  if (cp == NULL || inet_pton(AF_INET, cp, &a) != 1) return INADDR_NONE;
  return a.s_addr;
}

// Each thread has its own buffer, overwritten by the next call on that thread. Two results used in
// one expression would show the same text.
char const* our_inet_ntoa(struct in_addr in) {
  static thread_local char buf[INET_ADDRSTRLEN];
  if (inet_ntop(AF_INET, &in, buf, sizeof buf) == NULL) buf[0] = '\0';
  return buf;
}

// A small generator for SSRCs and sequence numbers (not for secrets).
static std::mutex gRandomMutex;
// Has a fixed start value, so without our_srandom every run draws the same sequence.
static uint64_t gRandomState = 0x853c49e6748fea9bULL;

void our_srandom(unsigned seed) {
  std::lock_guard<std::mutex> lock(gRandomMutex);
  // The seed is widened before the shift, so its top bit is not lost and different seeds give
  // different states. Seed 3 becomes 7 before the XOR.
  gRandomState = 0x853c49e6748fea9bULL ^ ((uint64_t)seed << 1 | 1);
}

// Advances the state by a multiply and add, then mixes its upper bits into the result, because the
// low bits of such a state repeat with short periods. The lock covers the update and the reads, so
// threads do not draw from a half-written state.
static uint32_t nextRandom() {
  std::lock_guard<std::mutex> lock(gRandomMutex);
  gRandomState = gRandomState * 6364136223846793005ULL + 1442695040888963407ULL;
  uint32_t xorshifted = (uint32_t)(((gRandomState >> 18) ^ gRandomState) >> 27);
  uint32_t rot = (uint32_t)(gRandomState >> 59);
  // Rotates right by the top five bits of the state, 0 to 31. The mask turns the left shift of 32
  // that rot 0 would need, undefined for a 32-bit value, into a shift by 0.
  return (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
}

// Clearing the top bit keeps the result non-negative even where long has 32 bits; our_random32
// gives the full range.
long our_random() { return (long)(nextRandom() & 0x7FFFFFFF); }
uint32_t our_random32() { return nextRandom(); }

char const* timestampString() {
  static thread_local char buf[16];
  struct timeval tv;
  gettimeofday(&tv, NULL);
  // Seconds since midnight UTC, not local time: 3725 is printed as 01:02:05.
  unsigned s = (unsigned)(tv.tv_sec % 86400);
  snprintf(buf, sizeof buf, "%02u:%02u:%02u", s / 3600, (s / 60) % 60, s % 60);
  return buf;
}
