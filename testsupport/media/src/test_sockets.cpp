/*
 * Opens UDP and TCP socket pairs on loopback for sending data to code under test. Each constructor
 * binds port 0, so that the system picks a free port, then asks boundPort() for the number and
 * aims the other end at it. The pair owns both descriptors and closes them in its destructor.
 */
#include "test_sockets.h"
#include "GroupsockHelper.hh"
#include <string.h>
#include <stdexcept>
#ifdef _WIN32
typedef int socklen_t;
#endif

static sockaddr_in loopback(unsigned short port) {
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

unsigned short boundPort(int sock) {
  sockaddr_in a;
  socklen_t len = sizeof a;
  getsockname(sock, (sockaddr*)&a, &len);
  return ntohs(a.sin_port);
}

// Unlike boundPort(), this leaves its result in network byte order.
netAddressBits boundAddress(int sock) {
  sockaddr_in a;
  socklen_t len = sizeof a;
  getsockname(sock, (sockaddr*)&a, &len);
  return a.sin_addr.s_addr;
}

UdpPair::UdpPair() {
  initializeWinsockIfNecessary();
  receiver = (int)socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a = loopback(0);
  if (bind(receiver, (sockaddr*)&a, sizeof a) != 0) throw std::runtime_error("bind");
  port = boundPort(receiver);
  sender = (int)socket(AF_INET, SOCK_DGRAM, 0);
}

UdpPair::~UdpPair() {
  closeSocket(receiver);
  closeSocket(sender);
}

void UdpPair::send(void const* data, unsigned size) const {
  sockaddr_in a = loopback(port);
  sendto(sender, (char const*)data, size, 0, (sockaddr*)&a, sizeof a);
}

TcpPair::TcpPair() {
  initializeWinsockIfNecessary();
  int listener = (int)socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a = loopback(0);
  if (bind(listener, (sockaddr*)&a, sizeof a) != 0) throw std::runtime_error("bind");
  // The backlog lets connect() complete before accept() is called, so a single thread can set up
  // both ends.
  listen(listener, 1);
  a.sin_port = htons(boundPort(listener));
  client = (int)socket(AF_INET, SOCK_STREAM, 0);
  if (connect(client, (sockaddr*)&a, sizeof a) != 0) throw std::runtime_error("connect");
  server = (int)accept(listener, NULL, NULL);
  // The accepted socket does not depend on the listener.
  closeSocket(listener);
  int one = 1;
  // Without this, small successive sends could be held back and merged while earlier data awaits
  // its acknowledgement.
  setsockopt(server, IPPROTO_TCP, 1 /* TCP_NODELAY */, (char const*)&one, sizeof one);
}

TcpPair::~TcpPair() {
  closeSocket(client);
  closeSocket(server);
}

void TcpPair::send(void const* data, unsigned size) const {
  ::send(server, (char const*)data, size, 0);
}
