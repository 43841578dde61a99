// Socket helpers: time limits, binding rules, buffer sizes, groupsocks.
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include "BasicUsageEnvironment.hh"
#include "Groupsock.hh"
#include "GroupsockHelper.hh"
#include "test_sockets.h"

namespace {

// Exercises the socket helpers on real loopback sockets, so the results rest on what the system
// does with binds, time limits and buffers. Every test in the fixture gets its own scheduler and
// environment, while ReceivingInterfaceAddr and Groupsock::joinWarning are shared by the whole
// process. The destructor clears the first, and the test that replaces the second sets it again at
// its end. Tests that need a known free port make a socket pair, note its port, close the receiver
// and bind to that number again.
class Sockets : public ::testing::Test {
protected:
  BasicTaskScheduler* sched = BasicTaskScheduler::createNew();
  UsageEnvironment* env = BasicUsageEnvironment::createNew(*sched);
  // Runs after a failed ASSERT too, so an interface address set by one test does not change the
  // binds of the next. The environment goes before the scheduler it was created with.
  ~Sockets() override {
    ReceivingInterfaceAddr = 0;
    env->reclaim();
    delete sched;
  }
};

TEST_F(Sockets, ReadSocketReturnsZeroWhenNothingArrivesWithinTheLimit) {
  UdpPair p;
  unsigned char buf[16];
  sockaddr_in from;
  // tv_usec counts microseconds, so this is 0.2 s. Nothing has been sent yet, and running out of
  // time must give 0 rather than a negative error.
  timeval limit = {0, 200000};
  EXPECT_EQ(0, readSocket(*env, p.receiver, buf, sizeof buf, from, &limit));
  p.send("hello", 5);
  limit = {2, 0};
  EXPECT_EQ(5, readSocket(*env, p.receiver, buf, sizeof buf, from, &limit));
  EXPECT_EQ(htonl(INADDR_LOOPBACK), from.sin_addr.s_addr);
}

TEST_F(Sockets, ReadSocketExactJoinsSegmentsAndStopsShortOnSilence) {
  TcpPair t;
  // The pause makes it likely that the first receive sees only "abc", so the call has to go on
  // reading to reach 3 + 4 = 7 bytes.
  std::thread writer([&] {
    t.send("abc", 3);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    t.send("defg", 4);
  });
  unsigned char buf[10];
  sockaddr_in from;
  timeval limit = {2, 0};
  // EXPECT rather than ASSERT: leaving the function before the join would destroy a joinable
  // thread and end the process.
  EXPECT_EQ(7, readSocketExact(*env, t.client, buf, 7, from, &limit));
  EXPECT_EQ("abcdefg", std::string((char*)buf, 7));
  writer.join();
  t.send("hi", 2);
  limit = {0, 200000};
  // Five bytes are asked for and two come; after 0.2 s of silence the result is the count so far,
  // 2.
  EXPECT_EQ(2, readSocketExact(*env, t.client, buf, 5, from, &limit));
}

TEST_F(Sockets, SystemChosenPortsBindToTheReceivingInterface) {
  ReceivingInterfaceAddr = htonl(INADDR_LOOPBACK);
  int dgram = setupDatagramSocket(*env, Port(0));
  int stream = setupStreamSocket(*env, Port(0), True);
  ASSERT_GE(dgram, 0);
  ASSERT_GE(stream, 0);
  EXPECT_EQ(htonl(INADDR_LOOPBACK), boundAddress(dgram));
  EXPECT_NE(0, boundPort(dgram));
  EXPECT_EQ(htonl(INADDR_LOOPBACK), boundAddress(stream));
  closeSocket(dgram);
  closeSocket(stream);

  // A given datagram port binds to any address.
  UdpPair probe;
  // The interface address is still loopback here, yet the socket given this port must report
  // address 0.
  unsigned short freePort = probe.port;
  closeSocket(probe.receiver);
  probe.receiver = setupDatagramSocket(*env, Port(freePort));
  ASSERT_GE(probe.receiver, 0);
  EXPECT_EQ(0u, boundAddress(probe.receiver));
  EXPECT_EQ(freePort, boundPort(probe.receiver));
}

// A system-chosen port is the socket's alone: a socket given that port (which
// may be shared on purpose, as multicast receivers share theirs) cannot bind
// to it, so the two never get each other's datagrams or connections. A given port is still
// shared by two sockets given it.
TEST_F(Sockets, SystemChosenPortsAreNotShared) {
  // With loopback the port comes from the bind; with INADDR_ANY it may come only from the sendto
  // below. Both ways must give a port nobody else can take.
  for (netAddressBits receiving :
       {(netAddressBits)htonl(INADDR_LOOPBACK), (netAddressBits)INADDR_ANY}) {
    ReceivingInterfaceAddr = receiving;
    int chosen = setupDatagramSocket(*env, Port(0));
    ASSERT_GE(chosen, 0);
    // The port is fixed by the bind or, unbound, by the first send.
    sockaddr_in to = {};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(9);
    sendto(chosen, "x", 1, 0, (sockaddr*)&to, sizeof to);
    unsigned short port = boundPort(chosen);
    ASSERT_NE(0, port);
    ReceivingInterfaceAddr = 0;
    int given = setupDatagramSocket(*env, Port(port));
    // A negative socket number is the expected result. If the bind does succeed, the socket is
    // closed so that the next round starts clear.
    EXPECT_LT(given, 0) << "port " << port << " was shared";
    if (given >= 0) closeSocket(given);
    closeSocket(chosen);
  }

  // Stream sockets alike, between the bind and the listen.
  int chosen = setupStreamSocketBoundTo(*env, htonl(INADDR_LOOPBACK), Port(0), False);
  ASSERT_GE(chosen, 0);
  // boundPort gives host order and Port converts to network order, so the value passes straight
  // through without htons.
  int given = setupStreamSocketBoundTo(*env, htonl(INADDR_LOOPBACK), Port(boundPort(chosen)),
                                       False);
  EXPECT_LT(given, 0) << "port " << boundPort(chosen) << " was shared";
  if (given >= 0) closeSocket(given);
  closeSocket(chosen);

  UdpPair probe;
  unsigned short freePort = probe.port;
  closeSocket(probe.receiver);
  probe.receiver = setupDatagramSocket(*env, Port(freePort));
  int second = setupDatagramSocket(*env, Port(freePort));
  EXPECT_GE(probe.receiver, 0);
  EXPECT_GE(second, 0);
  if (second >= 0) closeSocket(second);
}

TEST_F(Sockets, SetReceiveBufferReturnsTheGrantedSize) {
  UdpPair p;
  // The system may grant another size than the one asked for, so the result is compared with what
  // the socket reports, not with 524280.
  unsigned granted = setReceiveBufferTo(*env, p.receiver, 524280);
  EXPECT_EQ(getReceiveBufferSize(*env, p.receiver), granted);
  EXPECT_GT(granted, 0u);
  EXPECT_EQ(0u, setReceiveBufferTo(*env, -1, 1000));
  // find() giving 0 means that the message starts with this text; the system's own error text may
  // follow.
  EXPECT_EQ(0u, std::string(env->getResultMsg()).find("getBufferSize() error: "));
  EXPECT_GE(increaseReceiveBufferTo(*env, p.receiver, 51200), 51200u);
}

TEST_F(Sockets, LoopbackReceivingInterfaceSkipsTheMulticastSelfTest) {
  // The address is kept between calls, so one found by earlier code would hide what this setting
  // does. The reset at the end keeps this result from later tests in turn.
  resetOurSourceAddressForMulticast();
  ReceivingInterfaceAddr = htonl(INADDR_LOOPBACK);
  netAddressBits a = ourSourceAddressForMulticast(*env);
  EXPECT_EQ(0u, multicastSelfTestCount());
  // Whether an address is found depends on the machine, so both outcomes are accepted, each with
  // its own check.
  if (a != 0) {
    EXPECT_EQ(a, ourSourceAddressForMulticast(*env));   // kept after the first call
  } else {
    EXPECT_EQ(0u,
              std::string(env->getResultMsg()).find("This computer has an invalid IP address: 0x"));
  }
  resetOurSourceAddressForMulticast();
}

// Plain globals, because the hook is a bare function that gets only the port and has no argument
// for a test's own data.
int gWarnings = 0;
portNumBits gWarnedPort = 0;
void countWarning(portNumBits p) {
  ++gWarnings;
  gWarnedPort = p;
}

TEST_F(Sockets, UnicastGroupsockNeverWarnsAndCarriesDatagrams) {
  gWarnings = 0;
  Groupsock::joinWarning = countWarning;
  in_addr lo;
  lo.s_addr = htonl(INADDR_LOOPBACK);
  Groupsock rx(*env, lo, Port(0), 255);
  ASSERT_GE(rx.socketNum(), 0);
  EXPECT_NE(0, rx.port().num());
  Groupsock tx(*env, lo, Port(0), 255);
  // tx was made with port 0, which is no place to send to; rx's real port is known only after its
  // socket exists.
  tx.changeDestinationParameters(lo, rx.port(), 255);
  unsigned char data[] = "rtp";
  ASSERT_TRUE(tx.output(*env, 255, data, 3));
  unsigned char buf[16];
  unsigned n = 0;
  sockaddr_in from;
  timeval limit = {2, 0};
  fd_set set;
  FD_ZERO(&set);
  FD_SET((unsigned)rx.socketNum(), &set);
  select(rx.socketNum() + 1, &set, NULL, NULL, &limit);
  ASSERT_TRUE(rx.handleRead(buf, sizeof buf, n, from));
  EXPECT_EQ(3u, n);
  // Both sides are in network order, so neither is converted.
  EXPECT_EQ(tx.port().num(), from.sin_port);
  EXPECT_EQ(0, gWarnings);
  Groupsock::joinWarning = Groupsock::showJoinWarningBox;
}

TEST(Addresses, ParsingAndMulticastRanges) {
  struct {
    const char* text;
    bool multicast;
  } cases[] = {{"224.0.0.255", false},
               {"224.0.1.0", true},
               {"239.255.255.255", true},
               {"240.0.0.0", false},
               {"127.0.0.1", false}};
  for (auto const& c : cases)
    EXPECT_EQ(c.multicast, (bool)IsMulticastAddress(our_inet_addr(c.text))) << c.text;
  EXPECT_EQ(INADDR_NONE, our_inet_addr("not-an-address"));
  in_addr a;
  a.s_addr = our_inet_addr("10.1.2.3");
  EXPECT_STREQ("10.1.2.3", our_inet_ntoa(a));
  NetAddressList list("127.0.0.1");
  ASSERT_EQ(1u, list.numAddresses());
  EXPECT_EQ(0, memcmp(list.firstAddress()->data(), "\x7f\0\0\x01", 4));
  // num() holds network order: 554 is 0x022A, which a little-endian machine stores as 0x2A02.
  EXPECT_EQ(htons(554), Port(554).num());
}

}   // namespace
