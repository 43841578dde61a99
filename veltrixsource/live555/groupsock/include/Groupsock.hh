#pragma once
#include "GroupsockHelper.hh"

// A UDP socket bound to a port, with one destination (address, port, TTL).
// For a multicast group address the socket joins the group; for any other
// address the join is a no-op that succeeds.
class Groupsock {
public:
  Groupsock(UsageEnvironment& env, struct in_addr const& groupAddr, Port port, uint8_t ttl);
  // The same, with the socket bound to the given address (network order)
  // whatever the process's receiving interface is.
  Groupsock(UsageEnvironment& env, struct in_addr const& groupAddr, Port port, uint8_t ttl,
            netAddressBits bindAddress);
  // Source-specific multicast.
  Groupsock(UsageEnvironment& env, struct in_addr const& groupAddr,
            struct in_addr const& sourceFilterAddr, Port port);
  virtual ~Groupsock();

  UsageEnvironment& env() const { return fEnv; }
  int socketNum() const { return fSocketNum; }
  struct in_addr const& groupAddress() const {
    return fGroupAddr;
  }
  struct in_addr const& sourceFilterAddress() const {
    return fSourceFilterAddr;
  }
  Boolean isSSM() const { return fIsSSM; }
  Port port() const { return fPort; }   // the bound port
  uint8_t ttl() const { return fTTL; }
  Port destPort() const { return fDestPort; }
  struct in_addr const& destAddress() const {
    return fDestAddr;
  }

  void changeDestinationParameters(struct in_addr const& newDestAddr, Port newDestPort,
                                   int newDestTTL);   // 0 address/port/negative TTL keep the old

  Boolean output(UsageEnvironment& env, uint8_t ttl, unsigned char* buffer, unsigned bufferSize);

  // Reads one datagram. A multicast datagram looped back from this host's own
  // socket is dropped (bytesRead 0, True).
  Boolean handleRead(unsigned char* buffer, unsigned bufferMaxSize, unsigned& bytesRead,
                     struct sockaddr_in& fromAddress);

  // Shown when a group cannot be joined; replaceable so that tests and hosts
  // without a desktop never block on it.
  typedef void JoinWarningFunc(portNumBits portHostOrder);
  static JoinWarningFunc* joinWarning;
  static void showJoinWarningBox(portNumBits portHostOrder);

private:
  void init(Boolean ssm, Boolean ownBindAddress = False, netAddressBits bindAddress = 0);
  UsageEnvironment& fEnv;
  int fSocketNum;
  struct in_addr fGroupAddr;
  struct in_addr fSourceFilterAddr;
  Boolean fIsSSM;
  Port fPort;
  uint8_t fTTL;
  struct in_addr fDestAddr;
  Port fDestPort;
};
