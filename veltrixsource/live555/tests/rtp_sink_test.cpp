// The RTP sink and the sender's RTCP reports, received on loopback sockets.
#include <gtest/gtest.h>
#include <string.h>
#include <chrono>
#include <vector>
#include "BasicUsageEnvironment.hh"
#include "GroupsockHelper.hh"
#include "RTCP.hh"
#include "RTPSink.hh"
#include "frame_test_source.h"
#include "test_sockets.h"

namespace {

// Sends audio frames through a sink over real loopback UDP sockets and checks the received packets
// field by field, then checks the RTCP packet that closing the RTCP instance sends. The scheduler
// is stepped by hand until the source's end sets a flag; only then are the datagrams read, having
// waited in the receivers' socket queues. A second test compares the local addresses that
// Groupsocks bind to. Multi-byte fields are put together big-endian, the order they have on the
// wire.
uint32_t get32(unsigned char const* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Waits at most 10 s for one datagram, so a lost packet gives an empty vector that fails the
// caller's size check instead of hanging the test. The vector is cut to the received length.
std::vector<unsigned char> receive(int sock) {
  std::vector<unsigned char> buf(2000);
  fd_set set;
  FD_ZERO(&set);
  FD_SET((unsigned)sock, &set);
  timeval limit = {10, 0};
  if (select(sock + 1, &set, nullptr, nullptr, &limit) != 1) return {};
  int n = (int)recv(sock, (char*)buf.data(), (int)buf.size(), 0);
  buf.resize(n > 0 ? (size_t)n : 0);
  return buf;
}

// The environment uses the scheduler, so it is reclaimed first. Tests close their media and delete
// their Groupsocks before a Session leaves scope.
struct Session {
  BasicTaskScheduler* sched = BasicTaskScheduler::createNew();
  UsageEnvironment* env = BasicUsageEnvironment::createNew(*sched);
  in_addr loopback;
  Session() { loopback.s_addr = htonl(INADDR_LOOPBACK); }
  ~Session() {
    env->reclaim();
    delete sched;
  }
  // Port(0) lets the system pick the local port; destPort is only where packets go. The caller
  // owns the result and deletes it.
  Groupsock* sender(unsigned short destPort) {
    Groupsock* gs = new Groupsock(*env, loopback, Port(0), 255, INADDR_ANY);
    gs->changeDestinationParameters(loopback, Port(destPort), 255);
    return gs;
  }
};

TEST(RTPSink, EachFrameGoesOutInItsOwnPacket) {
  Session s;
  UdpPair rtp, rtcp;
  Groupsock* rtpGs = s.sender(rtp.port);
  Groupsock* rtcpGs = s.sender(rtcp.port);
  RTPSink* sink = SimpleRTPSink::createNew(*s.env, rtpGs, 8, 8000, "audio", "PCMA", 1, True, True);
  RTCPInstance* rtcpInstance = RTCPInstance::createNew(
      *s.env, rtcpGs, 64, (unsigned char const*)"talk-host", sink, nullptr);
  std::vector<unsigned char> frame(160);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = (unsigned char)i;
  // Five 20-ms frames, then the end of the source.
  BlockSource* source = new BlockSource(*s.env, frame, 5, {100, 0}, 20000);
  bool ended = false;
  ASSERT_TRUE(sink->startPlaying(
      *source, [](void* d) { *static_cast<bool*>(d) = true; }, &ended));
  // The deadline turns a source that never ends into a failed assertion rather than an endless
  // loop.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!ended && std::chrono::steady_clock::now() < deadline) s.sched->SingleStep();
  ASSERT_TRUE(ended);

  uint32_t firstTs = 0;
  for (unsigned i = 0; i < 5; ++i) {
    std::vector<unsigned char> p = receive(rtp.receiver);
    ASSERT_EQ(12u + 160u, p.size()) << i;
    EXPECT_EQ(0x80, p[0]);   // version 2, nothing else
    EXPECT_EQ(8, p[1]);      // PCMA, no marker on audio
    // After five packets currentSeqNo() is the next number to use, so packet i carries that number
    // minus 5 plus i. The 16-bit cast keeps this true across a wrap: with a current number of 2,
    // packet 0 carries 65533.
    EXPECT_EQ((uint16_t)(sink->currentSeqNo() - 5 + i), (uint16_t)(p[2] << 8 | p[3]));
    if (i == 0) firstTs = get32(p.data() + 4);
    EXPECT_EQ(firstTs + 160 * i, get32(p.data() + 4));   // 20 ms at 8 kHz per frame
    EXPECT_EQ(sink->SSRC(), get32(p.data() + 8));
    EXPECT_EQ(0, memcmp(p.data() + 12, frame.data(), frame.size()));
  }
  EXPECT_EQ(5u, sink->packetCount());
  // 5 frames of 160 bytes; the 12-byte RTP headers are not counted.
  EXPECT_EQ(800u, sink->octetCount());

  // Closing the RTCP instance says goodbye with a sender report first.
  Medium::close(rtcpInstance);
  std::vector<unsigned char> r = receive(rtcp.receiver);
  ASSERT_GE(r.size(), 28u);
  EXPECT_EQ(0x80, r[0]);
  EXPECT_EQ(200, r[1]);   // SR
  EXPECT_EQ(sink->SSRC(), get32(r.data() + 4));
  EXPECT_EQ(5u, get32(r.data() + 20));
  EXPECT_EQ(800u, get32(r.data() + 24));
  // The length field holds 32-bit words minus one. A sender report without report blocks has 6
  // there, giving 4 * 7 = 28 bytes, and the next packet of the compound starts at that offset.
  size_t sr = 4 * ((r[2] << 8 | r[3]) + 1);
  ASSERT_GT(r.size(), sr + 10);
  EXPECT_EQ(202, r[sr + 1]);   // SDES with the CNAME
  // After 4 bytes of header and 4 of SSRC comes the item: type 1 (CNAME), its length 9, then the
  // text without a terminating zero.
  EXPECT_EQ(1, r[sr + 8]);
  EXPECT_EQ(9, r[sr + 9]);
  EXPECT_EQ(0, memcmp(r.data() + sr + 10, "talk-host", 9));
  bool bye = false;
  // Hops from packet to packet by their length fields; each hop is at least 4 bytes, so the walk
  // ends.
  for (size_t at = 0; at + 4 <= r.size(); at += 4 * ((r[at + 2] << 8 | r[at + 3]) + 1))
    bye = bye || r[at + 1] == 203;
  EXPECT_TRUE(bye);

  Medium::close(sink);
  Medium::close(source);
  delete rtpGs;
  delete rtcpGs;
}

TEST(RTPSink, BoundToAnyAddressWhateverTheReceivingInterface) {
  Session s;
  netAddressBits saved = ReceivingInterfaceAddr;
  // This is a global, so it is put back as soon as both Groupsocks are built. Only the one made
  // without an explicit INADDR_ANY follows it.
  ReceivingInterfaceAddr = htonl(INADDR_LOOPBACK);
  Groupsock* own = s.sender(9);
  Groupsock* shared = new Groupsock(*s.env, s.loopback, Port(0), 255);
  ReceivingInterfaceAddr = saved;
  EXPECT_EQ((netAddressBits)INADDR_ANY, boundAddress(own->socketNum()));
  EXPECT_EQ(htonl(INADDR_LOOPBACK), boundAddress(shared->socketNum()));
  EXPECT_NE(0, ntohs(own->port().num()));
  delete own;
  delete shared;
}

}   // namespace
