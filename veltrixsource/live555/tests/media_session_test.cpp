// Stream descriptions: parsing, payload-type defaults, and setting up
// receivers that get frames and RTCP from a server on loopback.
#include <gtest/gtest.h>
#include <string.h>
#include "MediaSession.hh"
#include "RTCP.hh"
#include "RTPSource.hh"
#include "rtp_test_support.h"

namespace {

// Checks how stream descriptions become a session with subsessions, and how those subsessions then
// receive. The parsing tests hand SDP text to MediaSession::createNew and compare the fields, or
// the message left in the environment. The Receivers fixture adds the network: initiate() opens a
// subsession's ports, Server sends hand-made packets to them over loopback, and stepping the
// scheduler brings the frames to a sink. The fixture closes whatever session holds, so a test that
// closes it early must set it to null or to a new session. The environment and the scheduler go
// after it.
class Sdp : public ::testing::Test {
protected:
  BasicTaskScheduler* sched = BasicTaskScheduler::createNew();
  UsageEnvironment* env = BasicUsageEnvironment::createNew(*sched);
  MediaSession* session = nullptr;
  ~Sdp() override {
    Medium::close(session);
    env->reclaim();
    delete sched;
  }
  // Starts a new iterator on each call, so index 0 is the first media line whatever was asked
  // before; one past the last gives null. The session owns the result, which is gone once the
  // session is closed.
  MediaSubsession* sub(unsigned index) {
    MediaSubsessionIterator it(*session);
    MediaSubsession* s = nullptr;
    for (unsigned i = 0; i <= index; ++i) s = it.next();
    return s;
  }
};

// Lines before the first m= line describe the session, and those after an m= line describe that
// medium. The session's range ends at 30.5 and the second medium has its own ending at 12, so the
// test can tell an inherited value from a medium's own. Names in mixed case, and fmtp lists with
// and without spaces after the semicolons, are there to be parsed alike.
const char kCameraSdp[] =
    "v=0\r\n"
    "o=- 1188340656180883 1 IN IP4 127.0.0.1\r\n"
    "s=Session streamed by the camera\r\n"
    "i=live\r\n"
    "t=0 0\r\n"
    "a=type:broadcast\r\n"
    "a=control:*\r\n"
    "a=range:npt=0-30.5\r\n"
    "c=IN IP4 127.0.0.1\r\n"
    "m=video 0 RTP/AVP 96\r\n"
    "b=AS:4000\r\n"
    "a=rtpmap:96 h264/90000\r\n"
    "a=fmtp:96 packetization-mode=1;Profile-Level-Id=42e01f;"
    "sprop-parameter-sets=Z0IAKeKQFAe2AtwEBAaQeJEV,aM48gA==\r\n"
    "a=control:trackID=1\r\n"
    "a=x-dimensions:1920,1080\r\n"
    "a=framerate:25.0\r\n"
    "m=audio 0 RTP/AVP 97\r\n"
    "c=IN IP4 127.0.0.1/255\r\n"
    "a=rtpmap:97 MPEG4-GENERIC/16000/2\r\n"
    "a=fmtp:97 streamtype=5; profile-level-id=15; mode=AAC-hbr; Config=1408; "
    "SizeLength=13; IndexLength=3; IndexDeltaLength=3\r\n"
    "a=control:trackID=2\r\n"
    "a=range:npt=0-12\r\n"
    "m=audio 0 RTP/AVP 0\r\n"
    "a=control:trackID=3\r\n"
    "a=x-framerate:12\r\n";

TEST_F(Sdp, CameraDescriptionGivesSessionAndSubsessionFields) {
  session = MediaSession::createNew(*env, kCameraSdp);
  ASSERT_NE(nullptr, session) << env->getResultMsg();
  EXPECT_STREQ("Session streamed by the camera", session->sessionName());
  EXPECT_STREQ("live", session->sessionDescription());
  EXPECT_STREQ("broadcast", session->mediaSessionType());
  EXPECT_STREQ("*", session->controlPath());
  EXPECT_DOUBLE_EQ(30.5, session->playEndTime());
  EXPECT_STREQ("127.0.0.1", session->connectionEndpointName());

  MediaSubsession* video = sub(0);
  ASSERT_NE(nullptr, video);
  EXPECT_STREQ("video", video->mediumName());
  EXPECT_STREQ("H264", video->codecName());   // upper-cased
  EXPECT_STREQ("RTP", video->protocolName());
  EXPECT_EQ(96, video->rtpPayloadFormat());
  EXPECT_EQ(90000u, video->rtpTimestampFrequency());
  EXPECT_STREQ("trackID=1", video->controlPath());
  EXPECT_EQ(4000u, video->bandwidth());
  EXPECT_EQ(1920, video->videoWidth());
  EXPECT_EQ(1080, video->videoHeight());
  EXPECT_EQ(25u, video->videoFPS());
  EXPECT_STREQ("Z0IAKeKQFAe2AtwEBAaQeJEV,aM48gA==", video->fmtp_spropparametersets());
  // The text is 42e01f; reading stops at the e and leaves 42.
  EXPECT_EQ(42u, video->fmtp_profile_level_id());   // read as a decimal number
  EXPECT_DOUBLE_EQ(30.5, video->playEndTime());     // from the session

  MediaSubsession* aac = sub(1);
  ASSERT_NE(nullptr, aac);
  EXPECT_STREQ("MPEG4-GENERIC", aac->codecName());
  EXPECT_EQ(16000u, aac->rtpTimestampFrequency());
  EXPECT_EQ(2u, aac->numChannels());
  // The value was sent as AAC-hbr: the mode is lower-cased, while the parameter sets above keep
  // their case, which base64 needs.
  EXPECT_STREQ("aac-hbr", aac->fmtp_mode());
  EXPECT_STREQ("1408", aac->fmtp_config());
  EXPECT_EQ(13u, aac->fmtp_sizelength());
  EXPECT_EQ(3u, aac->fmtp_indexlength());
  EXPECT_EQ(3u, aac->fmtp_indexdeltalength());
  EXPECT_EQ(5u, aac->fmtp_streamtype());
  EXPECT_EQ(15u, aac->fmtp_profile_level_id());
  // This medium's own range replaces the session's 30.5.
  EXPECT_DOUBLE_EQ(12, aac->playEndTime());
  // The /255 after the address in the c= line is not part of the name.
  EXPECT_STREQ("127.0.0.1", aac->connectionEndpointName());

  MediaSubsession* pcmu = sub(2);
  ASSERT_NE(nullptr, pcmu);
  EXPECT_STREQ("PCMU", pcmu->codecName());   // static payload type
  EXPECT_EQ(8000u, pcmu->rtpTimestampFrequency());
  // The x-framerate form is read like framerate, and on an audio line too.
  EXPECT_EQ(12u, pcmu->videoFPS());
  EXPECT_EQ(nullptr, sub(3));
}

TEST_F(Sdp, FrameRatesOutOfRangeAreUnknown) {
  // All four can be read as floating-point numbers, but none fits an unsigned rate. Converting
  // such a value directly is undefined in C++, so it has to be caught first and reported as 0.
  for (char const* rate : {"1e20", "-5", "nan", "inf"}) {
    std::string sdp = std::string("v=0\r\nm=video 0 RTP/AVP 26\r\na=framerate:") + rate + "\r\n";
    session = MediaSession::createNew(*env, sdp.c_str());
    ASSERT_NE(nullptr, session) << rate;
    EXPECT_EQ(0u, sub(0)->videoFPS()) << rate;
    Medium::close(session);
    // Without this the destructor would close the same session again after the last round.
    session = nullptr;
  }
}

TEST_F(Sdp, ConfigKeepsItsCaseAndNamesMatchInAnyCase) {
  session = MediaSession::createNew(*env,
                                    "v=0\r\nm=video 0 RTP/AVP 98\r\n"
                                    "a=rtpmap:98 MP4V-ES/90000\r\n"
                                    "a=FMTP:98 x=1\r\n"
                                    "a=fmtp:98 PROFILE-LEVEL-ID=1;CONFIG=000001B0F5000001B5\r\n");
  ASSERT_NE(nullptr, session);
  MediaSubsession* s = sub(0);
  // Unlike the mode, the config value is not lower-cased; its name, written in capitals here, is
  // still found.
  EXPECT_STREQ("000001B0F5000001B5", s->fmtp_config());
  EXPECT_EQ(1u, s->fmtp_profile_level_id());
}

// What an m= line must give with no rtpmap line to help: the payload type number alone decides
// codec, rate and channels.
struct StaticCase {
  unsigned pt;
  const char* medium;
  const char* codec;
  unsigned freq;
  unsigned channels;
};

TEST_F(Sdp, StaticPayloadTypesAndGuessedRates) {
  const StaticCase cases[] = {{0, "audio", "PCMU", 8000, 1},   {8, "audio", "PCMA", 8000, 1},
                              {10, "audio", "L16", 44100, 2},  {14, "audio", "MPA", 90000, 1},
                              {26, "video", "JPEG", 90000, 1}, {34, "video", "H263", 90000, 1}};
  for (auto const& c : cases) {
    std::string sdp = "v=0\r\nm=" + std::string(c.medium) + " 0 RTP/AVP " + std::to_string(c.pt) +
                      "\r\n";
    MediaSession* s = MediaSession::createNew(*env, sdp.c_str());
    ASSERT_NE(nullptr, s) << c.pt;
    // The iterator is a temporary, but the subsession belongs to s and stays valid until s is
    // closed.
    MediaSubsession* m = MediaSubsessionIterator(*s).next();
    EXPECT_STREQ(c.codec, m->codecName()) << c.pt;
    EXPECT_EQ(c.freq, m->rtpTimestampFrequency()) << c.pt;
    EXPECT_EQ(c.channels, m->numChannels()) << c.pt;
    Medium::close(s);
  }
  // An rtpmap without a rate field does not name the codec of a dynamic type.
  session = MediaSession::createNew(*env, "v=0\r\nm=audio 0 RTP/AVP 99\r\na=rtpmap:99 AMR/\r\n");
  // Stored in session although null is expected, so that a session created by mistake would still
  // be closed by the fixture.
  EXPECT_EQ(nullptr, session);
  // A zero rate is replaced by the medium's usual one.
  session = MediaSession::createNew(*env, "v=0\r\nm=video 0 RTP/AVP 99\r\na=rtpmap:99 X/0\r\n");
  ASSERT_NE(nullptr, session);
  EXPECT_EQ(90000u, sub(0)->rtpTimestampFrequency());
}

struct MLineCase {
  const char* line;
  const char* protocol;   // null: the line is skipped
  unsigned short port;
};

TEST_F(Sdp, MediaLineForms) {
  // A port count such as /2 is accepted and does not change the port. The UDP forms match in any
  // case and are all reported as UDP. RTP/SAVP is not taken, nor is payload type 200, which is
  // more than the 7 bits of an RTP header can hold (127 at most).
  const MLineCase cases[] = {
      {"m=video 5000 RTP/AVP 96", "RTP", 5000},     {"m=video 5000/2 RTP/AVP 96", "RTP", 5000},
      {"m=video 5000 UDP 96", "UDP", 5000},         {"m=video 5000 udp 96", "UDP", 5000},
      {"m=video 5000 RAW/RAW/UDP 96", "UDP", 5000}, {"m=video 5000 RTP/SAVP 96", nullptr, 0},
      {"m=video 5000 RTP/AVP 200", nullptr, 0},
  };
  for (auto const& c : cases) {
    // The second media line shows that parsing goes on after a skipped line: the rtpmap left
    // behind by that line does no harm, and PCMA becomes the first subsession.
    std::string sdp = std::string("v=0\r\n") + c.line + "\r\na=rtpmap:96 H264/90000\r\n" +
                      "m=audio 0 RTP/AVP 8\r\n";
    MediaSession* s = MediaSession::createNew(*env, sdp.c_str());
    ASSERT_NE(nullptr, s) << c.line;
    MediaSubsessionIterator it(*s);
    MediaSubsession* first = it.next();
    if (c.protocol) {
      EXPECT_STREQ(c.protocol, first->protocolName()) << c.line;
      EXPECT_EQ(c.port, first->clientPortNum()) << c.line;
      EXPECT_STREQ("PCMA", it.next()->codecName()) << c.line;
    } else {
      EXPECT_STREQ("PCMA", first->codecName()) << c.line;   // the unusable line was skipped
      EXPECT_EQ(nullptr, it.next()) << c.line;
    }
    Medium::close(s);
  }
}

TEST_F(Sdp, BadDescriptionsAreRefusedWithAMessage) {
  struct {
    const char* sdp;
    const char* message;
  } cases[] = {
      {"v=0\r\nthis is no sdp\r\n", "Invalid SDP line: this is no sdp"},
      {"v=0\r\nm=video 0 RTP/AVP 97\r\n", "Unknown codec name for RTP payload type 97"},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(nullptr, MediaSession::createNew(*env, c.sdp));
    EXPECT_STREQ(c.message, env->getResultMsg());
  }
  session = MediaSession::createNew(*env, "v=0\r\ns=no media\r\n");
  ASSERT_NE(nullptr, session);
  // A description without media is valid; callers have to ask before they use a subsession.
  EXPECT_FALSE(session->hasSubsessions());
  // An open-ended range has no end.
  Medium::close(session);
  session = MediaSession::createNew(*env, "v=0\r\na=range:npt=0-\r\nm=audio 0 RTP/AVP 0\r\n");
  ASSERT_NE(nullptr, session);
  EXPECT_DOUBLE_EQ(0.0, session->playEndTime());
}

// ---- receivers ----

class Receivers : public Sdp {
protected:
  // The tests pick these by index: 0 is H264, 1 is PCMA, which needs no rtpmap line, and 2 is a
  // codec with a name but no receiver. Parsing accepts the third; only initiate() turns it down.
  void SetUp() override {
    session = MediaSession::createNew(*env,
                                      "v=0\r\nc=IN IP4 127.0.0.1\r\n"
                                      "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                                      "m=audio 0 RTP/AVP 8\r\n"
                                      "m=video 0 RTP/AVP 100\r\na=rtpmap:100 X-UNKNOWN/90000\r\n");
    ASSERT_NE(nullptr, session);
  }
};

TEST_F(Receivers, InitiateTakesAnEvenPortWithRtcpNextAndRefusesUnknownCodecs) {
  MediaSubsession* video = sub(0);
  MediaSubsession* audio = sub(1);
  MediaSubsession* unknown = sub(2);
  // The m= lines give port 0, so initiate() has to find the ports itself.
  ASSERT_TRUE(video->initiate());
  ASSERT_TRUE(audio->initiate());
  for (MediaSubsession* s : {video, audio}) {
    // RTP takes the even port and RTCP the odd one after it; the frame test below relies on this
    // when it sends reports to rtpPort + 1.
    EXPECT_EQ(0, s->clientPortNum() % 2);
    EXPECT_NE(0, s->clientPortNum());
    // clientPortNum() is in host order and num() in network order, hence the htons.
    EXPECT_EQ(htons(s->clientPortNum()), s->rtpSource()->RTPgs()->port().num());
    EXPECT_NE(nullptr, s->rtcpInstance());
    // For these two codecs frames are read straight from the RTP source, with no filter between.
    EXPECT_EQ(s->rtpSource(), (RTPSource*)s->readSource());
  }
  EXPECT_STREQ("video/H264", video->readSource()->MIMEtype());
  EXPECT_STREQ("audio/PCMA", audio->readSource()->MIMEtype());
  // The description has no b= line for this medium, so this is the value used when none is given.
  EXPECT_EQ(500u, audio->rtcpInstance()->totSessionBW());

  EXPECT_FALSE(unknown->initiate());
  EXPECT_STREQ("RTP payload format unknown or not supported", env->getResultMsg());
  // A failed initiate() leaves neither a port nor a source behind.
  EXPECT_EQ(0, unknown->clientPortNum());
  EXPECT_EQ(nullptr, unknown->readSource());
}

void noteBye(void* flag) { *static_cast<bool*>(flag) = true; }

struct Server {
  // Never bound; the system gives it a port at the first send.
  int sock = (int)socket(AF_INET, SOCK_DGRAM, 0);
  ~Server() { closeSocket(sock); }
  void sendTo(unsigned short port, std::string const& data) const {
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    sendto(sock, data.data(), (int)data.size(), 0, (sockaddr*)&a, sizeof a);
  }
};

// Builds a sender report that ties an NTP time to an RTP timestamp. The receiver uses such a pair
// to turn later timestamps into wall-clock times.
std::string rtcpSR(uint32_t ssrc, uint32_t ntpSec, uint32_t rtpTs) {
  // Version 2 with no report blocks, then type 200. The length field counts 32-bit words minus
  // one: 4 + 6 * 4 = 28 bytes are 7 words, so it is 6.
  std::string p = {(char)0x80, (char)200, 0, 6};
  // In order: sender, NTP seconds, NTP fraction, RTP timestamp, packet count and byte count. The
  // zero fraction puts the report on a whole second. The shifts write each value high byte first,
  // whatever the machine's own order.
  for (uint32_t v : {ssrc, ntpSec, 0u, rtpTs, 1u, 100u}) {
    p += (char)(v >> 24);
    p += (char)(v >> 16);
    p += (char)(v >> 8);
    p += (char)v;
  }
  return p;
}

std::string rtcpBye(uint32_t ssrc) {
  // The low bits of 0x81 say that one sender is leaving; 203 is the BYE type, and 8 bytes are two
  // words, so the length is 1.
  std::string p = {(char)0x81, (char)203, 0, 1};
  p += (char)(ssrc >> 24);
  p += (char)(ssrc >> 16);
  p += (char)(ssrc >> 8);
  p += (char)ssrc;
  return p;
}

TEST_F(Receivers, FramesFlowAfterSetupAndSenderReportsRebaseTimesAndByeEnds) {
  MediaSubsession* audio = sub(1);
  ASSERT_TRUE(audio->initiate());
  audio->serverPortNum = 6970;   // never sent to: only its address matters here
  audio->setDestinations(htonl(INADDR_LOOPBACK));
  bool bye = false;
  audio->rtcpInstance()->setByeHandler(noteBye, &bye);

  Server server;
  unsigned short rtpPort = audio->clientPortNum();
  RtpHeader h;
  h.payloadType = 8;
  h.seq = 1;
  h.timestamp = 8000;
  // Sent before anything reads. The port has been bound since initiate(), so the datagram waits in
  // the socket until the sink starts.
  server.sendTo(rtpPort, rtpPacket(h, "before"));

  std::vector<ReceivedFrame> frames;
  CollectingSink* sink = new CollectingSink(*env, frames);
  sink->startPlaying(*audio->readSource(), nullptr, nullptr);
  // The wait is bounded so that a lost frame fails the test instead of hanging it; each step waits
  // at most 10000 microseconds, so the time is checked often.
  int64_t deadline = nowMs() + 3000;
  while (frames.size() < 1 && nowMs() < deadline) sched->SingleStep(10000);
  ASSERT_EQ(1u, frames.size());
  EXPECT_FALSE(audio->rtpSource()->hasBeenSynchronizedUsingRTCP());

  // NTP 3900000000 s is 1970 + 3900000000 - 2208988800 s.
  server.sendTo(rtpPort + 1, rtcpSR(h.ssrc, 3900000000u, 16000));
  h.seq = 2;
  h.timestamp = 24000;   // one second after the report's timestamp
  server.sendTo(rtpPort, rtpPacket(h, "after"));
  deadline = nowMs() + 3000;
  while (frames.size() < 2 && nowMs() < deadline) sched->SingleStep(10000);
  ASSERT_EQ(2u, frames.size());
  EXPECT_TRUE(audio->rtpSource()->hasBeenSynchronizedUsingRTCP());
  // PCMA runs at 8000 Hz, so (24000 - 16000) / 8000 is 1 s after the report. 0x83AA7E80 is
  // 2208988800, the seconds from 1900 to 1970, which gives 3900000000 - 2208988800 + 1 =
  // 1691011201.
  EXPECT_EQ((long)(3900000000u - 0x83AA7E80u + 1), frames[1].presentationTime.tv_sec);

  server.sendTo(rtpPort + 1, rtcpBye(0x0badf00d));   // not our sender: ignored
  // There is no event to wait for when nothing should happen, so ten steps of up to 10 ms give the
  // foreign BYE time to be read.
  for (int i = 0; i < 10; ++i) sched->SingleStep(10000);
  EXPECT_FALSE(bye);
  server.sendTo(rtpPort + 1, rtcpBye(h.ssrc));
  deadline = nowMs() + 3000;
  while (!bye && nowMs() < deadline) sched->SingleStep(10000);
  EXPECT_TRUE(bye);
  // The sink reads from a source that belongs to the session and writes to the local frames, so it
  // has to go before either of them.
  Medium::close(sink);
}

}   // namespace
