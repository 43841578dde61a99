/*
 * Owns one UDP socket from construction to destruction, including its membership of a multicast
 * group. The constructors differ only in bind address and source filter, and init() does the
 * opening and joining for them. A constructor cannot report failure, so fSocketNum stays negative
 * when opening fails, and sending, receiving and destruction each check it first. Sending goes to
 * a destination that starts as the group address and can be changed later without affecting what
 * the socket receives.
 */
#include "Groupsock.hh"
#include "UsageEnvironment.hh"
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#endif

// On Windows the message box holds the calling thread until it is dismissed, and init() calls this
// from inside a constructor.
void Groupsock::showJoinWarningBox(portNumBits portHostOrder) {
  char text[300];
  snprintf(text, sizeof text,
           "Failed to use port: %u. It might be used by other programs and cause streaming "
           "problem.\n\nPlease check port status or change multicast ports if it's running "
           "multicast mode.",
           (unsigned)portHostOrder);
#ifdef _WIN32
  MessageBoxA(NULL, text, "Warning", MB_OK);
#else
  fprintf(stderr, "Warning: %s\n", text);
#endif
}

Groupsock::JoinWarningFunc* Groupsock::joinWarning = Groupsock::showJoinWarningBox;

Groupsock::Groupsock(UsageEnvironment& env, struct in_addr const& groupAddr, Port port, uint8_t ttl)
    : fEnv(env), fSocketNum(-1), fGroupAddr(groupAddr), fIsSSM(False), fPort(port), fTTL(ttl),
      fDestAddr(groupAddr), fDestPort(port) {
  fSourceFilterAddr.s_addr = 0;
  init(False);
}

Groupsock::Groupsock(UsageEnvironment& env, struct in_addr const& groupAddr, Port port, uint8_t ttl,
                     netAddressBits bindAddress)
    : fEnv(env), fSocketNum(-1), fGroupAddr(groupAddr), fIsSSM(False), fPort(port), fTTL(ttl),
      fDestAddr(groupAddr), fDestPort(port) {
  fSourceFilterAddr.s_addr = 0;
  init(False, True, bindAddress);
}

Groupsock::Groupsock(UsageEnvironment& env, struct in_addr const& groupAddr,
                     struct in_addr const& sourceFilterAddr, Port port)
    : fEnv(env), fSocketNum(-1), fGroupAddr(groupAddr), fSourceFilterAddr(sourceFilterAddr),
      fIsSSM(True), fPort(port), fTTL(255), fDestAddr(groupAddr), fDestPort(port) {
  init(True);
}

void Groupsock::init(Boolean ssm, Boolean ownBindAddress, netAddressBits bindAddress) {
  fSocketNum = ownBindAddress ? setupDatagramSocketBoundTo(fEnv, bindAddress, fPort)
                              : setupDatagramSocket(fEnv, fPort);
  if (fSocketNum < 0) return;
  // With port 0 the system's choice is read back, so port() reports the real one. fDestPort stays
  // 0 until changeDestinationParameters gives a port.
  if (fPort.num() == 0) getSourcePort(fEnv, fSocketNum, fPort);

  Boolean joined = ssm ? socketJoinGroupSSM(fEnv, fSocketNum, fGroupAddr.s_addr,
                                            fSourceFilterAddr.s_addr)
                       : socketJoinGroup(fEnv, fSocketNum, fGroupAddr.s_addr);
  // A failed join leaves the socket open and usable for sending. Unicast addresses never warn, as
  // their join returns True.
  if (!joined && joinWarning != NULL) joinWarning(ntohs(fPort.num()));
}

Groupsock::~Groupsock() {
  if (fSocketNum < 0) return;
  if (fIsSSM)
    socketLeaveGroupSSM(fEnv, fSocketNum, fGroupAddr.s_addr, fSourceFilterAddr.s_addr);
  else
    socketLeaveGroup(fEnv, fSocketNum, fGroupAddr.s_addr);
  closeSocket(fSocketNum);
}

// Zero or negative arguments leave a setting alone, so a TTL of 0 is a real value. output() sends
// with its own ttl argument, not with fTTL.
void Groupsock::changeDestinationParameters(struct in_addr const& newDestAddr, Port newDestPort,
                                            int newDestTTL) {
  if (newDestAddr.s_addr != 0) fDestAddr = newDestAddr;
  if (newDestPort.num() != 0) fDestPort = newDestPort;
  if (newDestTTL >= 0) fTTL = (uint8_t)newDestTTL;
}

Boolean Groupsock::output(UsageEnvironment& env, uint8_t ttl, unsigned char* buffer,
                          unsigned bufferSize) {
  if (fSocketNum < 0) return False;
  return writeSocket(env, fSocketNum, fDestAddr, fDestPort, ttl, buffer, bufferSize);
}

Boolean Groupsock::handleRead(unsigned char* buffer, unsigned bufferMaxSize, unsigned& bytesRead,
                              struct sockaddr_in& fromAddress) {
  bytesRead = 0;
  if (fSocketNum < 0) return False;
  int n = readSocket(fEnv, fSocketNum, buffer, bufferMaxSize, fromAddress);
  if (n < 0) return False;
  // The group test comes first so that unicast sockets never trigger the address search, which can
  // wait for seconds. Address and port must both match; if our address is unknown (0), the
  // datagram is passed on.
  if (n > 0 && IsMulticastAddress(fGroupAddr.s_addr) &&
      fromAddress.sin_addr.s_addr == ourSourceAddressForMulticast(fEnv) &&
      fromAddress.sin_port == fPort.num()) {
    return True;   // our own multicast, looped back
  }
  bytesRead = (unsigned)n;
  return True;
}
