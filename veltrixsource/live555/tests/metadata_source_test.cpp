// The metadata stream: the SDP names that select it and its frame assembly
// from the 4-byte payload header and the RTP marker.
#include <gtest/gtest.h>
#include "MediaSession.hh"
#include "MetaframeRTPSource.hh"
#include "rtp_test_support.h"

namespace {

std::string header(int first, unsigned offset) {
  std::string h(4, '\0');
  h[0] = (char)first;
  h[1] = (char)(offset >> 16);
  h[2] = (char)(offset >> 8);
  h[3] = (char)offset;
  return h;
}

struct Packet {
  uint16_t seq;
  std::string payload;
  bool marker;
  int delayMs = 0;   // sent from the event loop after this long
};

struct AssemblyCase {
  const char* name;
  std::vector<Packet> packets;
  std::vector<std::string> frames;
};

TEST(MetaframeRTPSource, FramesAreJoinedFromTheirFirstPacketToTheMarker) {
  const std::string a(300, 'a'), b(500, 'b'), c(77, 'c');
  const AssemblyCase cases[] = {
      {"one packet", {{10, header(0, 0) + "motion", true}}, {"motion"}},
      {"byte 0 does not matter", {{10, header(0xff, 0) + "x", true}}, {"x"}},
      {"three packets, header bytes not kept",
       {{10, header(0, 0) + a, false},
        {11, header(0, 300) + b, false},
        {12, header(0, 800) + c, true}},
       {a + b + c}},
      {"a 3-byte payload is dropped",
       {{10, std::string("\0\0\0", 3), true}, {11, header(0, 0) + "next", true}},
       {"next"}},
      {"a frame whose first packet was lost is dropped",
       {{10, header(0, 0) + "one", true},
        {12, header(0, 300) + b, true},
        {13, header(0, 0) + "three", true, 400}},
       {"one", "three"}},
  };
  for (const AssemblyCase& t : cases) {
    SCOPED_TRACE(t.name);
    RtpHarness h;
    MetaframeRTPSource* src = MetaframeRTPSource::createNew(h.env(), h.gs(), 97, 90000);
    for (const Packet& p : t.packets) {
      RtpHeader rh;
      rh.seq = p.seq;
      rh.marker = p.marker;
      rh.payloadType = 97;
      rh.timestamp = 1000 + p.seq;
      // A gap is given up only when a packet comes after the reordering wait.
      if (p.delayMs)
        h.sendAt(p.delayMs, rtpPacket(rh, p.payload));
      else
        h.send(rtpPacket(rh, p.payload));
    }
    // Waits for one frame more than expected, so a frame that should have been
    // dropped has every chance to show up.
    auto frames = h.receive(src, t.frames.size() + 1, 1500);
    std::vector<std::string> got;
    for (auto const& f : frames) got.push_back(f.data);
    EXPECT_EQ(t.frames, got);
    Medium::close(src);
  }
}

struct InitiateCase {
  const char* codec;
  const char* mime;   // null: not the metadata stream, refused as unknown
};

TEST(MetadataSubsession, TheCodecNameSelectsTheSourceInAnyLetterCase) {
  const InitiateCase cases[] = {
      {"TQ.METADATA", "application/TQ.METADATA"},
      {"tq.metadata", "application/TQ.METADATA"},
      {"Tq.MetaData", "application/TQ.METADATA"},
      {"TQMETADATA", nullptr},
      {"TQ.METADATA2", nullptr},
  };
  BasicTaskScheduler* sched = BasicTaskScheduler::createNew();
  UsageEnvironment* env = BasicUsageEnvironment::createNew(*sched);
  for (const InitiateCase& t : cases) {
    SCOPED_TRACE(t.codec);
    std::string sdp = std::string("v=0\r\nc=IN IP4 127.0.0.1\r\nm=application 0 RTP/AVP 107\r\n") +
                      "a=rtpmap:107 " + t.codec + "/90000\r\n";
    MediaSession* session = MediaSession::createNew(*env, sdp.c_str());
    ASSERT_NE(nullptr, session);
    MediaSubsessionIterator it(*session);
    MediaSubsession* sub = it.next();
    ASSERT_NE(nullptr, sub);
    if (t.mime) {
      ASSERT_TRUE(sub->initiate(-1));
      EXPECT_STREQ(t.mime, sub->readSource()->MIMEtype());
      EXPECT_EQ((FramedSource*)sub->rtpSource(), sub->readSource());
      EXPECT_NE(nullptr, sub->rtcpInstance());
    } else {
      EXPECT_FALSE(sub->initiate(-1));
      EXPECT_STREQ("RTP payload format unknown or not supported", env->getResultMsg());
      EXPECT_EQ(0, sub->clientPortNum());
    }
    Medium::close(session);
  }
  env->reclaim();
  delete sched;
}

}   // namespace
