// The loopback stream socket for local listeners.
#include <gtest/gtest.h>
#include <string>
#include <string.h>
#include "BasicUsageEnvironment.hh"
#include "GroupsockHelper.hh"
#include "LoopbackSocket.hh"

namespace {

sockaddr_in boundName(int s) {
  sockaddr_in a;
  int len = sizeof a;
  getsockname(s, (sockaddr*)&a, &len);
  return a;
}

class Loopback : public ::testing::Test {
protected:
  BasicTaskScheduler* sched = BasicTaskScheduler::createNew();
  UsageEnvironment* env = BasicUsageEnvironment::createNew(*sched);
  ~Loopback() override {
    ReceivingInterfaceAddr = 0;
    env->reclaim();
    delete sched;
  }
};

TEST_F(Loopback, PortZeroGetsAFreeLoopbackPortWhateverTheReceivingInterface) {
  ReceivingInterfaceAddr = our_inet_addr("0.0.0.0");
  int s = setupLoopbackStreamSocket(*env, Port(0), True);
  ASSERT_GE(s, 0);
  sockaddr_in a = boundName(s);
  EXPECT_EQ(htonl(INADDR_LOOPBACK), a.sin_addr.s_addr);
  EXPECT_NE(0, a.sin_port);
  // It works as a listener that a local client reaches.
  ASSERT_EQ(0, listen(s, 1));
  int c = (int)socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(0, connect(c, (sockaddr*)&a, sizeof a));
  closesocket(c);
  closesocket(s);
}

TEST_F(Loopback, BindFailureReportsThePortInHostOrder) {
  // An exclusive owner of the port makes our bind fail even with SO_REUSEADDR.
  int owner = (int)socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(owner, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, (char const*)&one, sizeof one);
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, bind(owner, (sockaddr*)&a, sizeof a));
  ASSERT_EQ(0, listen(owner, 1));
  unsigned short port = ntohs(boundName(owner).sin_port);

  EXPECT_EQ(-1, setupLoopbackStreamSocket(*env, Port(port), False));
  std::string expected = "bind() error (port number: " + std::to_string(port) + "): ";
  EXPECT_EQ(0u, std::string(env->getResultMsg()).find(expected)) << env->getResultMsg();
  closesocket(owner);
}

}   // namespace
