// RTP reception on loopback: frame assembly per payload, reordering and loss,
// header checks, sender filtering and interleaved TCP.
#include <gtest/gtest.h>
#include <thread>
#include "AMRAudioRTPSource.hh"
#include "H264VideoRTPSource.hh"
#include "MPEG4ESVideoRTPSource.hh"
#include "MPEG4GenericRTPSource.hh"
#include "SimpleRTPSource.hh"
#include "GroupsockHelper.hh"
#include "RTPInterface.hh"
#include "RTCP.hh"
#include "rtp_test_support.h"
#include <atomic>
#include <random>
#ifdef _WIN32
#define PSAPI_VERSION 2
#include <psapi.h>
#else
#include <malloc.h>
#endif

namespace {

std::string bytes(std::initializer_list<int> b) {
  std::string s;
  for (int c : b) s += (char)c;
  return s;
}

RtpHeader hdr(uint16_t seq, bool marker = true, uint32_t ts = 9000) {
  RtpHeader h;
  h.seq = seq;
  h.marker = marker;
  h.timestamp = ts;
  return h;
}

std::vector<std::string> dataOf(std::vector<ReceivedFrame> const& frames) {
  std::vector<std::string> out;
  for (auto const& f : frames) out.push_back(f.data);
  return out;
}

class H264Receive : public ::testing::Test {
protected:
  RtpHarness h;
  H264VideoRTPSource* src = H264VideoRTPSource::createNew(h.env(), h.gs(), 96);
  ~H264Receive() override { Medium::close(src); }
};

const std::string kSps = bytes({0x67, 0x42, 0x00, 0x1f, 0xaa});
const std::string kPps = bytes({0x68, 0xce, 0x3c, 0x80});
const std::string kSlice = bytes({0x65, 0x88, 0x84, 0x00, 0x10, 0x20, 0x30});

TEST_F(H264Receive, SingleUnitsAndAggregatesGiveOneUnitPerFrameWithoutStartCodes) {
  std::string stap = bytes({0x78});   // STAP-A, NRI 3
  stap += bytes({0, (int)kSps.size()}) + kSps + bytes({0, (int)kPps.size()}) + kPps;
  h.send(rtpPacket(hdr(100, false), stap));
  h.send(rtpPacket(hdr(101), kSlice));
  auto frames = h.receive(src, 3);
  EXPECT_EQ((std::vector<std::string>{kSps, kPps, kSlice}), dataOf(frames));
}

TEST_F(H264Receive, FragmentsAreJoinedWithTheUnitHeaderRebuilt) {
  // FU indicator keeps F/NRI (0x60), FU header carries the type (5).
  h.send(rtpPacket(hdr(7, false), bytes({0x7c, 0x85, 'a', 'b'})));
  h.send(rtpPacket(hdr(8, false), bytes({0x7c, 0x05, 'c', 'd'})));
  h.send(rtpPacket(hdr(9, true), bytes({0x7c, 0x45, 'e'})));
  auto frames = h.receive(src, 1);
  ASSERT_EQ(1u, frames.size());
  EXPECT_EQ(bytes({0x65, 'a', 'b', 'c', 'd', 'e'}), frames[0].data);
}

TEST_F(H264Receive, PacketsOlderThanTheFirstAreLateAndAHeadlessFragmentIsDropped) {
  h.send(rtpPacket(hdr(11, false), bytes({0x7c, 0x45, 'z'})));   // end first
  h.send(rtpPacket(hdr(10, false), bytes({0x7c, 0x85, 'y'})));   // then start
  // The first packet seen sets the expected number; start from an earlier one.
  h.send(rtpPacket(hdr(12), kSlice));
  auto frames = h.receive(src, 2, 1500);
  // 11 came first, so 10 is late and dropped, and 11 (a middle-of-frame start)
  // is discarded: only the following unit survives.
  EXPECT_EQ((std::vector<std::string>{kSlice}), dataOf(frames));
}

TEST_F(H264Receive, SwappedNeighboursAfterTheStartAreDelivered) {
  h.send(rtpPacket(hdr(20), kSps));
  h.send(rtpPacket(hdr(22), kSlice));
  h.send(rtpPacket(hdr(21), kPps));
  auto frames = h.receive(src, 3);
  EXPECT_EQ((std::vector<std::string>{kSps, kPps, kSlice}), dataOf(frames));
}

TEST_F(H264Receive, AFrameThatLostAFragmentIsDroppedAndTheNextOneSurvives) {
  src->setPacketReorderingThresholdTime(50000);
  h.send(rtpPacket(hdr(30), kSps));
  h.send(rtpPacket(hdr(31, false), bytes({0x7c, 0x85, 'a'})));
  // 32 (the middle) never comes
  h.send(rtpPacket(hdr(33, false), bytes({0x7c, 0x45, 'c'})));
  h.sendAt(150, rtpPacket(hdr(34), kSlice));   // after the gap was given up
  auto frames = h.receive(src, 2, 1500);
  EXPECT_EQ((std::vector<std::string>{kSps, kSlice}), dataOf(frames));
}

struct HeaderCase {
  const char* what;
  std::string packet;
  bool delivered;
  std::string payload;
};

TEST(RtpHeaderChecks, OnlyWellFormedPacketsOfOurPayloadTypeAreUsed) {
  std::string base = rtpPacket(hdr(1), "");
  auto with = [&](int b0, std::string extra) {
    std::string p = base;
    p[0] = (char)b0;
    return p + extra;
  };
  const HeaderCase cases[] = {
      {"plain", rtpPacket(hdr(1), "abc"), true, "abc"},
      {"version 1", with(0x40, "abc"), false, ""},
      {"other payload type",
       rtpPacket(
           [] {
             RtpHeader x = hdr(1);
             x.payloadType = 97;
             return x;
           }(),
           "abc"),
       false, ""},
      {"two CSRCs skipped", with(0x82, std::string(8, '\x01') + "abc"), true, "abc"},
      {"extension skipped", with(0x90, bytes({0xbe, 0xde, 0, 1}) + "wxyz" + "abc"), true, "abc"},
      {"padding removed", with(0xa0, "abc" + bytes({0, 0, 3})), true, "abc"},
      {"padding longer than the packet", with(0xa0, bytes({'a', 0x40})), false, ""},
      {"short header", std::string("\x80\x60\x00", 3), false, ""},
      {"truncated CSRC list", with(0x8f, "abc"), false, ""},
  };
  for (auto const& c : cases) {
    RtpHarness h;
    SimpleRTPSource* src = SimpleRTPSource::createNew(h.env(), h.gs(), 96, 8000, "audio/PCMU");
    h.send(c.packet);
    auto frames = h.receive(src, 1, c.delivered ? 2000 : 300);
    ASSERT_EQ(c.delivered ? 1u : 0u, frames.size()) << c.what;
    if (c.delivered) {
      EXPECT_EQ(c.payload, frames[0].data) << c.what;
    }
    Medium::close(src);
  }
}

TEST(SimpleRtp, AudioPacketsAreFramesAndTimesFollowTheTimestamps) {
  RtpHarness h;
  SimpleRTPSource* src = SimpleRTPSource::createNew(h.env(), h.gs(), 0, 8000, "audio/PCMU");
  for (uint16_t i = 0; i < 3; ++i) {
    RtpHeader x = hdr(500 + i, false, 1000 + 160u * i);
    x.payloadType = 0;
    h.send(rtpPacket(x, std::string(160, (char)('a' + i))));
  }
  auto frames = h.receive(src, 3);
  ASSERT_EQ(3u, frames.size());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(std::string(160, (char)('a' + i)), frames[i].data);
  auto us = [](timeval t) { return (int64_t)t.tv_sec * 1000000 + t.tv_usec; };
  EXPECT_EQ(20000, us(frames[1].presentationTime) - us(frames[0].presentationTime));
  EXPECT_EQ(20000, us(frames[2].presentationTime) - us(frames[1].presentationTime));
  EXPECT_EQ(3u, src->receptionStatsDB().totNumPacketsReceived());
  Medium::close(src);
}

TEST(SenderFilter, DatagramsFromAnotherAddressThanTheServerAreDropped) {
  RtpHarness h;
  in_addr server;
  server.s_addr = our_inet_addr("127.0.0.2");   // configured only; nothing is sent there
  h.gs()->changeDestinationParameters(server, Port(0), -1);
  SimpleRTPSource* src = SimpleRTPSource::createNew(h.env(), h.gs(), 96, 8000, "audio/X");
  h.send(rtpPacket(hdr(1), "forged"));
  EXPECT_TRUE(h.receive(src, 1, 300).empty());
  EXPECT_EQ(0u, src->receptionStatsDB().totNumPacketsReceived());

  server.s_addr = htonl(INADDR_LOOPBACK);
  h.gs()->changeDestinationParameters(server, Port(0), -1);
  h.send(rtpPacket(hdr(2), "genuine"));
  auto frames = h.receive(src, 1);
  ASSERT_EQ(1u, frames.size());
  EXPECT_EQ("genuine", frames[0].data);
  Medium::close(src);
}

class Interleaved : public ::testing::Test {
protected:
  RtpHarness h;
  TcpPair tcp;
  SimpleRTPSource* src = SimpleRTPSource::createNew(h.env(), nullptr, 96, 8000, "audio/X");
  void SetUp() override { src->setStreamSocket(tcp.client, 0); }
  ~Interleaved() override { Medium::close(src); }
};

TEST_F(Interleaved, BodiesSplitAcrossSegmentsAreDeliveredWholeAndTextBeforeDollarIsSkipped) {
  std::string one = interleaved(0, rtpPacket(hdr(1), std::string(3000, 'x')));
  std::string two = interleaved(0, rtpPacket(hdr(2), "second"));
  std::thread server([&] {
    tcp.send("RTSP/1.0 200 OK\r\n\r\n", 19);
    tcp.send(one.data(), 1000);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    tcp.send(one.data() + 1000, (unsigned)one.size() - 1000);
    tcp.send(two.data(), (unsigned)two.size());
  });
  auto frames = h.receive(src, 2);
  server.join();
  ASSERT_EQ(2u, frames.size());
  EXPECT_EQ(std::string(3000, 'x'), frames[0].data);
  EXPECT_EQ("second", frames[1].data);
}

TEST_F(Interleaved, OversizedPacketIsSkippedWholeAndFramingKept) {
  std::string big = interleaved(0, rtpPacket(hdr(1), std::string(12000, '$')));
  std::string other = interleaved(5, rtpPacket(hdr(2), "not ours"));
  std::string next = interleaved(0, rtpPacket(hdr(3), "after"));
  std::string all = big + other + next;
  tcp.send(all.data(), (unsigned)all.size());
  auto frames = h.receive(src, 1);
  ASSERT_EQ(1u, frames.size());
  EXPECT_EQ("after", frames[0].data);
}

// RTCP interleaved on a connection it reads (a tunnel's GET) with its own
// reports sent on another (there, the one whose bytes are dropped): the
// sender's report is taken from the first, and the BYE at the close goes to the
// second alone.
TEST(InterleavedRtcp, ReportsAreReadOnTheStreamSocketAndOwnSentOnTheSendSocket) {
  RtpHarness h;
  TcpPair read, sent;
  SimpleRTPSource* src = SimpleRTPSource::createNew(h.env(), nullptr, 96, 8000, "audio/X");
  src->setStreamSocket(read.client, 0);
  RTCPInstance* rtcp = RTCPInstance::createNew(h.env(), nullptr, 64, (unsigned char const*)"t",
                                               nullptr, src);
  ASSERT_NE(nullptr, rtcp);
  rtcp->setStreamSocket(read.client, 1, sent.client);
  std::string rtp = interleaved(0, rtpPacket(hdr(1), "media"));
  read.send(rtp.data(), (unsigned)rtp.size());
  ASSERT_EQ(1u, h.receive(src, 1).size());
  std::string sr = {(char)0x80, (char)200, 0, 6};
  for (uint32_t v : {0x11223344u, 3900000000u, 0u, 9000u, 1u, 100u})
    for (int shift = 24; shift >= 0; shift -= 8) sr += (char)(v >> shift);
  // The report, then a packet whose time it places.
  std::string framed = interleaved(1, sr) + interleaved(0, rtpPacket(hdr(2, true, 9800), "after"));
  read.send(framed.data(), (unsigned)framed.size());
  ASSERT_EQ(1u, h.receive(src, 1).size());
  EXPECT_TRUE(src->hasBeenSynchronizedUsingRTCP());

  Medium::close(rtcp);
  std::string const bye = {(char)0x81, (char)203, 0, 1};
  std::string got;
  char buf[512];
  int64_t deadline = nowMs() + 5000;
  while (got.find(bye) == std::string::npos && nowMs() < deadline) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET((unsigned)sent.server, &set);
    timeval tv = {0, 200000};
    if (select(sent.server + 1, &set, NULL, NULL, &tv) <= 0) continue;
    int n = recv(sent.server, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, (size_t)n);
  }
  ASSERT_GE(got.size(), 4u);
  EXPECT_EQ('$', got[0]);
  EXPECT_EQ(1, got[1]);
  EXPECT_NE(std::string::npos, got.find(bye)) << "no BYE on the send socket";
  // Sent in order on one thread: had anything gone to the read socket, it would be there by now.
  EXPECT_FALSE(socketHasPendingData(read.server));
  Medium::close(src);
}

// A source reading interleaved packets from the client end of a loopback TCP
// pair, played into a collecting sink. The server end sends pieces one at a
// time, each once the reader has taken the one before from the socket, so
// that every piece is a receive of its own.
struct InterleavedFeed {
  RtpHarness h;
  TcpPair tcp;
  SimpleRTPSource* src = SimpleRTPSource::createNew(h.env(), nullptr, 96, 8000, "audio/X");
  std::vector<ReceivedFrame> frames;
  CollectingSink* sink = new CollectingSink(h.env(), frames);
  BasicTaskScheduler& sched = static_cast<BasicTaskScheduler&>(h.env().taskScheduler());

  InterleavedFeed() {
    src->setStreamSocket(tcp.client, 0);
    sink->startPlaying(*src, nullptr, nullptr);
  }
  ~InterleavedFeed() {
    stopSink();
    Medium::close(src);
  }
  void stopSink() {
    if (sink == nullptr) return;
    sink->stopPlaying();
    Medium::close(sink);
    sink = nullptr;
  }
  bool arrived(int ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET((unsigned)tcp.client, &set);
    timeval tv = {ms / 1000, (ms % 1000) * 1000};
    return select(tcp.client + 1, &set, nullptr, nullptr, &tv) > 0;
  }
  void feed(std::vector<std::string> const& pieces) {
    int64_t deadline = nowMs() + 20000;
    for (auto const& p : pieces) {
      tcp.send(p.data(), (unsigned)p.size());
      if (!arrived(10000)) return;
      while (socketHasPendingData(tcp.client) && nowMs() < deadline) sched.SingleStep(10000);
    }
  }
  void waitFrames(size_t count) {
    int64_t deadline = nowMs() + 10000;
    while (frames.size() < count && nowMs() < deadline) sched.SingleStep(10000);
  }
};

// Text before a packet, a packet for another channel, an empty body and
// packets of several sizes, cut at every byte boundary and byte by byte: the
// packets come out whole and in order wherever a receive ends.
TEST(InterleavedReads, PacketsComeOutWholeAndInOrderWhereverTheStreamIsCut) {
  std::string const stream = std::string("RTSP/1.0 200 OK\r\nCSeq: 4\r\n\r\n") +
                             interleaved(0, rtpPacket(hdr(1), "first")) +
                             interleaved(5, rtpPacket(hdr(9), "not ours")) + interleaved(0, "") +
                             interleaved(0, rtpPacket(hdr(2), std::string(40, 'm'))) +
                             interleaved(0, rtpPacket(hdr(3), "last"));
  std::vector<std::string> const expected = {"first", std::string(40, 'm'), "last"};

  std::vector<std::pair<std::string, std::vector<std::string>>> cuts;
  cuts.push_back({"all at once", {stream}});
  std::vector<std::string> bytewise;
  for (char c : stream) bytewise.push_back(std::string(1, c));
  cuts.push_back({"byte by byte", bytewise});
  for (size_t at = 1; at < stream.size(); ++at)
    cuts.push_back({"cut at " + std::to_string(at), {stream.substr(0, at), stream.substr(at)}});

  for (auto const& cut : cuts) {
    InterleavedFeed f;
    f.feed(cut.second);
    f.waitFrames(expected.size());
    ASSERT_EQ(expected, dataOf(f.frames)) << cut.first;
    for (auto const& frame : f.frames) EXPECT_EQ(0u, frame.truncated) << cut.first;
  }
}

// The reader goes (its source stops) while it holds the start of a packet: it
// reads that packet's rest, so whoever reads the socket next (the RTSP client
// at TEARDOWN) finds the next packet and the response after it.
TEST(InterleavedReads, AReaderThatGoesHoldingAPacketsStartLeavesTheSocketAtTheNextOne) {
  std::string const first = interleaved(0, rtpPacket(hdr(1), "first"));
  std::string const cutOne = interleaved(0, rtpPacket(hdr(2), std::string(30, 'h')));
  std::string const after = interleaved(0, rtpPacket(hdr(3), "after")) +
                            "RTSP/1.0 200 OK\r\nCSeq: 5\r\n\r\n";
  for (unsigned held : {1u, 3u, 4u, 14u}) {
    InterleavedFeed f;
    f.feed({first + cutOne.substr(0, held)});
    f.waitFrames(1);
    ASSERT_EQ(std::vector<std::string>{"first"}, dataOf(f.frames)) << held;
    unsigned char peek[64];
    ASSERT_EQ(held,
              RTPInterface::readHeldStreamBytes(f.h.env(), f.tcp.client, peek, sizeof peek, True))
        << held;
    std::string rest = cutOne.substr(held) + after;
    f.tcp.send(rest.data(), (unsigned)rest.size());
    f.stopSink();

    EXPECT_EQ(0u,
              RTPInterface::readHeldStreamBytes(f.h.env(), f.tcp.client, peek, sizeof peek, True))
        << held;
    std::string left;
    char buf[256];
    while (left.size() < after.size() && f.arrived(10000)) {
      int n = recv(f.tcp.client, buf, sizeof buf, 0);
      if (n <= 0) break;
      left.append(buf, (size_t)n);
    }
    EXPECT_EQ(after, left) << held;
  }
}

struct Closer {
  FramedSource* src;
  unsigned frames = 0;
  unsigned char buf[2000];
};
void closeOnFrame(void* d, unsigned, unsigned, timeval, unsigned) {
  Closer* c = static_cast<Closer*>(d);
  ++c->frames;
  Medium::close(c->src);
  c->src = nullptr;
}

TEST(SourceLifetime, TheReaderMayCloseTheSourceInsideItsFrameCallback) {
  for (bool useTcp : {false, true}) {
    RtpHarness h;
    TcpPair tcp;
    SimpleRTPSource* src = SimpleRTPSource::createNew(h.env(), useTcp ? nullptr : h.gs(), 96, 8000,
                                                      "audio/X");
    if (useTcp) src->setStreamSocket(tcp.client, 0);
    for (uint16_t seq : {1, 2, 3}) {
      std::string p = rtpPacket(hdr(seq), "frame");
      if (useTcp) {
        std::string f = interleaved(0, p);
        tcp.send(f.data(), (unsigned)f.size());
      } else {
        h.send(p);
      }
    }
    Closer c;
    c.src = src;
    src->getNextFrame(c.buf, sizeof c.buf, closeOnFrame, &c, nullptr, nullptr);
    BasicTaskScheduler& sched = static_cast<BasicTaskScheduler&>(h.env().taskScheduler());
    int64_t deadline = nowMs() + 3000;
    while (c.frames == 0 && nowMs() < deadline) sched.SingleStep(10000);
    for (int i = 0; i < 5; ++i) sched.SingleStep(10000);   // the rest finds no reader
    EXPECT_EQ(1u, c.frames) << (useTcp ? "tcp" : "udp");
  }
}

TEST(Mpeg4Generic, EachAccessUnitOfAPacketIsAFrame) {
  RtpHarness h;
  MPEG4GenericRTPSource* src = MPEG4GenericRTPSource::createNew(h.env(), h.gs(), 96, 16000, "audio",
                                                                "aac-hbr", 13, 3, 3);
  // AU-headers-length 32 bits: sizes 3 and 5 (13 bits each) with 3-bit indexes.
  std::string payload = bytes({0x00, 0x20, 0x00, 0x18, 0x00, 0x28}) + "abc" + "defgh";
  h.send(rtpPacket(hdr(1), payload));
  h.send(rtpPacket(hdr(2), bytes({0x00, 0x10, 0x00, 0x08}) + "z"));
  auto frames = h.receive(src, 3);
  EXPECT_EQ((std::vector<std::string>{"abc", "defgh", "z"}), dataOf(frames));
  Medium::close(src);
}

TEST(Mpeg4Es, FramesBeginAtAStartCodeAndEndAtTheMarker) {
  RtpHarness h;
  MPEG4ESVideoRTPSource* src = MPEG4ESVideoRTPSource::createNew(h.env(), h.gs(), 96, 90000);
  std::string vop = bytes({0, 0, 1, 0xb6});
  h.send(rtpPacket(hdr(1, false), "tail of an earlier frame"));   // dropped: no start
  h.send(rtpPacket(hdr(2, true), "end"));
  h.send(rtpPacket(hdr(3, false), vop + "one"));
  h.send(rtpPacket(hdr(4, true), "two"));
  auto frames = h.receive(src, 1);
  EXPECT_EQ((std::vector<std::string>{vop + "onetwo"}), dataOf(frames));
  Medium::close(src);
}

TEST(Amr, OctetAlignedPayloadsSplitIntoFramesWithTheirHeaders) {
  RtpHarness h;
  RTPSource* rtp = nullptr;
  FramedSource* src = AMRAudioRTPSource::createNew(h.env(), h.gs(), rtp, 97);
  ASSERT_NE(nullptr, src);
  ASSERT_NE(nullptr, rtp);
  EXPECT_NE((FramedSource*)rtp, src);
  // CMR 15; two 12.2 kbit/s frames (type 7, 31 bytes), the first with the follow bit.
  std::string a(31, 'a'), b(31, 'b');
  RtpHeader x = hdr(1);
  x.payloadType = 97;
  h.send(rtpPacket(x, bytes({0xf0, 0xbc, 0x3c}) + a + b));
  auto frames = h.receive(src, 2);
  ASSERT_EQ(2u, frames.size());
  EXPECT_EQ(bytes({0x3c}) + a, frames[0].data);
  EXPECT_EQ(bytes({0x3c}) + b, frames[1].data);
  auto us = [](timeval t) { return (int64_t)t.tv_sec * 1000000 + t.tv_usec; };
  EXPECT_EQ(20000, us(frames[1].presentationTime) - us(frames[0].presentationTime));
  Medium::close(src);

  // Network-chosen parameters we cannot handle are refused, not fatal.
  EXPECT_EQ(nullptr, AMRAudioRTPSource::createNew(h.env(), h.gs(), rtp, 97, False, 1, True, 2));
  EXPECT_EQ(nullptr, rtp);
  EXPECT_EQ(nullptr, AMRAudioRTPSource::createNew(h.env(), h.gs(), rtp, 97, False, 1, False));
}

}   // namespace

namespace {

// Bytes the process has allocated and not freed (the heap in use on Linux,
// the private commit under Windows).
int64_t heapInUse() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS_EX c = {};
  c.cb = sizeof c;
  GetProcessMemoryInfo(GetCurrentProcess(), (PROCESS_MEMORY_COUNTERS*)&c, sizeof c);
  return (int64_t)c.PrivateUsage;
#else
  return (int64_t)mallinfo2().uordblks;
#endif
}

unsigned records(RTPReceptionStatsDB& db) {
  RTPReceptionStatsDB::Iterator it(db);
  unsigned n = 0;
  while (it.next(True) != NULL) ++n;
  return n;
}

// Hostile senders on interleaved TCP (nothing is dropped by the socket): a
// thread writes the stream while the loop reads it.
struct HostileFeed {
  RtpHarness h;
  TcpPair tcp;
  SimpleRTPSource* src = SimpleRTPSource::createNew(h.env(), nullptr, 96, 8000, "audio/X");
  std::vector<ReceivedFrame> frames;
  CollectingSink* sink = new CollectingSink(h.env(), frames);
  BasicTaskScheduler& sched = static_cast<BasicTaskScheduler&>(h.env().taskScheduler());
  HostileFeed() {
    src->setStreamSocket(tcp.client, 0);
    sink->startPlaying(*src, nullptr, nullptr);
  }
  ~HostileFeed() {
    sink->stopPlaying();
    Medium::close(sink);
    Medium::close(src);
  }
  // Sends the stream, then runs the loop until the last packet (carrying
  // "end") came out or 30 s passed.
  void play(std::string const& stream) {
    std::thread writer([&] { tcp.send(stream.data(), (unsigned)stream.size()); });
    int64_t deadline = nowMs() + 30000;
    while (nowMs() < deadline && (frames.empty() || frames.back().data != "end"))
      sched.SingleStep(10000);
    writer.join();
  }
};

TEST(HostileRtp, RandomSsrcsKeepTheTableSmallAndTheStreamsOwnSender) {
  HostileFeed f;
  std::mt19937 random(7);
  std::string stream;
  uint16_t seq = 1;
  auto ours = [&](std::string const& payload) {
    RtpHeader r = hdr(seq++);
    stream += interleaved(0, rtpPacket(r, payload));
  };
  for (int i = 0; i < 40; ++i) ours("ours");
  for (int i = 0; i < 20000; ++i) {
    RtpHeader r = hdr((uint16_t)random());
    r.ssrc = random();
    stream += interleaved(0, rtpPacket(r, "forged"));
    if (i % 200 == 0) ours("ours");
  }
  ours("end");
  f.play(stream);
  ASSERT_FALSE(f.frames.empty());
  EXPECT_EQ("end", f.frames.back().data);
  RTPReceptionStatsDB& db = f.src->receptionStatsDB();
  EXPECT_LE(records(db), 64u);
  RTPReceptionStats* own = db.lookup(0x11223344);
  ASSERT_NE(nullptr, own);
  EXPECT_EQ((unsigned)(seq - 1), own->totNumPacketsReceived());
}

TEST(HostileRtp, SenderReportsWithRandomSsrcsKeepTheTableSmall) {
  RtpHarness h;
  SimpleRTPSource* src = SimpleRTPSource::createNew(h.env(), h.gs(), 96, 8000, "audio/X");
  in_addr lo;
  lo.s_addr = htonl(INADDR_LOOPBACK);
  Groupsock rtcpGs(h.env(), lo, Port(0), 255);
  RTCPInstance* rtcp = RTCPInstance::createNew(h.env(), &rtcpGs, 64, (unsigned char const*)"t",
                                               nullptr, src);
  ASSERT_NE(nullptr, rtcp);
  // The stream's own sender first: a few packets and a report.
  for (uint16_t i = 1; i <= 20; ++i) h.send(rtpPacket(hdr(i), "ours"));
  ASSERT_EQ(20u, h.receive(src, 20).size());
  int sender = (int)socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to = {};
  to.sin_family = AF_INET;
  to.sin_addr = lo;
  to.sin_port = rtcpGs.port().num();
  auto report = [&](uint32_t ssrc) {
    unsigned char sr[28] = {0x80, 200, 0, 6};
    for (int b = 0; b < 4; ++b) sr[4 + b] = (unsigned char)(ssrc >> (24 - 8 * b));
    sr[8] = 0xE0;   // an NTP time
    sendto(sender, (char const*)sr, sizeof sr, 0, (sockaddr*)&to, sizeof to);
  };
  std::mt19937 random(11);
  BasicTaskScheduler& sched = static_cast<BasicTaskScheduler&>(h.env().taskScheduler());
  RTPReceptionStatsDB& db = src->receptionStatsDB();
  unsigned most = 0;
  for (int round = 0; round < 100; ++round) {
    for (int i = 0; i < 50; ++i) report(random());
    report(0x11223344);
    int64_t deadline = nowMs() + 2000;
    while (socketHasPendingData(rtcpGs.socketNum()) && nowMs() < deadline) sched.SingleStep(1000);
    most = std::max(most, records(db));
  }
  EXPECT_GT(most, 1u);   // the reports were read
  EXPECT_LE(most, 64u);
  RTPReceptionStats* own = db.lookup(0x11223344);
  ASSERT_NE(nullptr, own);
  EXPECT_EQ(20u, own->totNumPacketsReceived());
  closeSocket(sender);
  Medium::close(rtcp);
  Medium::close(src);
}

// Packets ahead of the next expected one wait for the gap before them; with
// sequence numbers at random, thousands would wait. The buffer holds a bounded
// number, and gives a gap up early when full.
TEST(HostileRtp, RandomSequenceNumbersHoldBoundedMemory) {
  HostileFeed f;
  f.src->setPacketReorderingThresholdTime(60 * 1000000);   // nothing is given up by waiting
  std::mt19937 random(3);
  std::string stream = interleaved(0, rtpPacket(hdr(0), "first"));
  for (int i = 0; i < 5000; ++i)
    stream += interleaved(0,
                          rtpPacket(hdr((uint16_t)(2 + random() % 30000)), std::string(1000, 'r')));
  int64_t before = heapInUse();
  std::atomic<bool> written{false};
  std::thread writer([&] {
    f.tcp.send(stream.data(), (unsigned)stream.size());
    written = true;
  });
  int64_t deadline = nowMs() + 20000;
  int64_t most = 0;
  while (nowMs() < deadline && !(written && !socketHasPendingData(f.tcp.client))) {
    f.sched.SingleStep(10000);
    most = std::max(most, heapInUse() - before);
  }
  writer.join();
  // 5000 packets held would be 50 MB of buffers.
  EXPECT_LT(most, 16 * 1024 * 1024) << most;
  EXPECT_GT(f.frames.size(), 1u);   // gaps were given up without waiting out the threshold
}

// Aggregation packets (STAP-A, STAP-B) with made-up unit sizes: each packet's
// later units go out through the scheduler, one per loop round, while the
// interleaved reads keep coming; what waits stays bounded.
TEST(HostileRtp, BadAggregationPacketsHoldBoundedMemory) {
  RtpHarness h;
  TcpPair tcp;
  H264VideoRTPSource* src = H264VideoRTPSource::createNew(h.env(), nullptr, 96);
  src->setStreamSocket(tcp.client, 0);
  std::vector<ReceivedFrame> frames;
  CollectingSink* sink = new CollectingSink(h.env(), frames);
  sink->startPlaying(*src, nullptr, nullptr);
  BasicTaskScheduler& sched = static_cast<BasicTaskScheduler&>(h.env().taskScheduler());
  std::mt19937 random(5);
  std::string stream;
  for (int i = 0; i < 20000; ++i) {
    std::string p(1 + random() % 1400, 0);
    for (auto& c : p) c = (char)random();
    p[0] = (char)((random() & 1) ? 24 : 25);
    stream += interleaved(0, rtpPacket(hdr((uint16_t)i, random() & 1, random()), p));
  }
  int64_t before = heapInUse(), most = 0;
  std::atomic<bool> written{false};
  std::thread writer([&] {
    tcp.send(stream.data(), (unsigned)stream.size());
    written = true;
  });
  int64_t deadline = nowMs() + 30000;
  while (nowMs() < deadline && !(written && !socketHasPendingData(tcp.client))) {
    sched.SingleStep(10000);
    most = std::max(most, heapInUse() - before);
  }
  writer.join();
  EXPECT_EQ(20000u, src->receptionStatsDB().totNumPacketsReceived());
  // 20,000 packets held would be 200 MB of buffers.
  EXPECT_LT(most, 24 * 1024 * 1024) << most;
  sink->stopPlaying();
  Medium::close(sink);
  Medium::close(src);
}

}   // namespace
