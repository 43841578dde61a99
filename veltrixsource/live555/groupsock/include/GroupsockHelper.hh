#pragma once
#include "NetAddress.hh"

// Socket helpers. Sockets are plain ints; -1 means none.

int setupDatagramSocket(UsageEnvironment& env, Port port, Boolean setLoopback = True);
// The same, bound to the given address (network order) instead of the receiving interface.
int setupDatagramSocketBoundTo(UsageEnvironment& env, netAddressBits bindAddress, Port port,
                               Boolean setLoopback = True);
int setupStreamSocket(UsageEnvironment& env, Port port, Boolean makeNonBlocking = True);
// The same, bound to the given address (network order) instead of the receiving interface.
int setupStreamSocketBoundTo(UsageEnvironment& env, netAddressBits bindAddress, Port port,
                             Boolean makeNonBlocking);

// One recv/recvfrom. With a timeout, waits at most that long for data first.
// Returns the byte count, 0 when the wait ran out or the peer closed, -1 on error.
int readSocket(UsageEnvironment& env, int socket, unsigned char* buffer, unsigned bufferSize,
               struct sockaddr_in& fromAddress, struct timeval* timeout = NULL);
// What has arrived on a stream socket, up to bufferSize, without waiting:
// the byte count, 0 when nothing has arrived, -1 when the peer closed or on error.
int readStreamSocketNow(UsageEnvironment& env, int socket, unsigned char* buffer,
                        unsigned bufferSize);
// Whether a datagram (or stream data) already waits on the socket; never waits.
Boolean socketHasPendingData(int socket);
// Reads exactly bufferSize bytes, each wait limited by timeout. Returns the
// bytes read (less than bufferSize on a timeout, error or close).
int readSocketExact(UsageEnvironment& env, int socket, unsigned char* buffer, unsigned bufferSize,
                    struct sockaddr_in& fromAddress, struct timeval* timeout = NULL);

Boolean writeSocket(UsageEnvironment& env, int socket, struct in_addr address, Port port,
                    uint8_t ttlArg, unsigned char* buffer, unsigned bufferSize);
Boolean writeSocket(UsageEnvironment& env, int socket, struct in_addr address, Port port,
                    unsigned char* buffer, unsigned bufferSize);

unsigned getSendBufferSize(UsageEnvironment& env, int socket);
unsigned getReceiveBufferSize(UsageEnvironment& env, int socket);
unsigned setSendBufferTo(UsageEnvironment& env, int socket, unsigned requestedSize);
// Sets SO_RCVBUF and returns the size the system granted (0 when unreadable).
unsigned setReceiveBufferTo(UsageEnvironment& env, int socket, unsigned requestedSize);
unsigned increaseSendBufferTo(UsageEnvironment& env, int socket, unsigned requestedSize);
unsigned increaseReceiveBufferTo(UsageEnvironment& env, int socket, unsigned requestedSize);

Boolean makeSocketNonBlocking(int sock);
Boolean makeSocketBlocking(int sock);

Boolean socketJoinGroup(UsageEnvironment& env, int socket, netAddressBits groupAddress);
Boolean socketLeaveGroup(UsageEnvironment& env, int socket, netAddressBits groupAddress);
Boolean socketJoinGroupSSM(UsageEnvironment& env, int socket, netAddressBits groupAddress,
                           netAddressBits sourceFilterAddr);
Boolean socketLeaveGroupSSM(UsageEnvironment& env, int socket, netAddressBits groupAddress,
                            netAddressBits sourceFilterAddr);

Boolean getSourcePort(UsageEnvironment& env, int socket, Port& port);

// This host's address as seen by others. Found once and kept; the multicast
// round trip is skipped while the receiving interface is the loopback address.
netAddressBits ourSourceAddressForMulticast(UsageEnvironment& env);
// Forgets the kept address (tests).
void resetOurSourceAddressForMulticast();
// How many multicast self-test datagrams were sent (tests).
unsigned multicastSelfTestCount();

// Interface addresses in network order; 0 = any.
extern netAddressBits SendingInterfaceAddr;
extern netAddressBits ReceivingInterfaceAddr;

netAddressBits our_inet_addr(char const* cp);
char const* our_inet_ntoa(struct in_addr in);   // a static buffer
long our_random();
void our_srandom(unsigned seed);
uint32_t our_random32();

char const* timestampString();
