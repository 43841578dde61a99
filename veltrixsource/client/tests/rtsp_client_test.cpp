// The RTSP client against a scripted server on loopback: request formats,
// authentication, redirections, interleaved data before a response, time
// limits on every read, and the status code kept for the owner.
#include <gtest/gtest.h>
#include <chrono>
#include <string>
#include <string.h>
#include "OskaRTSPClient.hh"
#include "BasicUsageEnvironment.hh"
#include "DigestAuthentication.hh"
#include "Base64.hh"
#include "MediaSession.hh"
#include "scripted_rtsp_peer.h"
#include "GroupsockHelper.hh"
#include "RTPInterface.hh"
#include "rtp_test_support.h"

namespace {

std::string const kSdp =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=cam\r\nt=0 0\r\n"
    "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";

std::string ok(std::string headers = "", std::string body = "") {
  std::string r = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n" + headers;
  if (!body.empty()) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}
// The Base64 form of a text, without leaking the encoder's buffer.
std::string base64Text(char const* text) {
  char* encoded = base64Encode(text, (unsigned)strlen(text));
  std::string result(encoded);
  delete[] encoded;
  return result;
}
std::string describeOk() { return ok("Content-Type: application/sdp\r\n", kSdp); }
std::string unauthorized(std::string challenges) {
  return "RTSP/1.0 401 Unauthorized\r\nCSeq: {cseq}\r\n" + challenges + "\r\n";
}
std::string const kDigest = "WWW-Authenticate: Digest realm=\"cam\", nonce=\"n0nce\"\r\n";
std::string const kBasic = "WWW-Authenticate: Basic realm=\"cam\"\r\n";

// An interleaved packet of `size` bytes on channel 0.
std::string interleaved(unsigned size) {
  std::string p = "$";
  p += '\0';
  p += (char)(size >> 8);
  p += (char)(size & 0xFF);
  return p + std::string(size, 'x');
}

std::string header(std::string const& request, char const* name) {
  size_t at = request.find(std::string("\r\n") + name);
  if (at == std::string::npos) return "";
  at += 2 + strlen(name);
  return request.substr(at, request.find("\r\n", at) - at);
}

std::string digestFor(char const* cmd, std::string const& url, char const* password = "secret") {
  Authenticator a;
  a.setUsernameAndPassword("admin", password);
  a.setRealmAndNonce("cam", "n0nce");
  char const* r = a.computeDigestResponse(cmd, url.c_str());
  std::string s = r;
  a.reclaimDigestResponse(r);
  return " Digest username=\"admin\", realm=\"cam\", nonce=\"n0nce\", uri=\"" + url +
         "\", response=\"" + s + "\"";
}

class RtspClientTest : public ::testing::Test {
protected:
  void SetUp() override {
    scheduler = BasicTaskScheduler::createNew();
    env = BasicUsageEnvironment::createNew(*scheduler);
    client = OskaRTSPClient::createNew(*env, 0, "VELTRIX_MEDIA_PLAYER", 0);
  }
  void TearDown() override {
    Medium::close(client);
    env->reclaim();
    delete scheduler;
  }
  double elapsed() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  }
  void startClock() { started = std::chrono::steady_clock::now(); }
  // DESCRIBE, and the session of the SDP with its first subsession.
  void describeSession(ScriptedRtspPeer& peer, MediaSession*& session, MediaSubsession*& sub) {
    session = nullptr;
    sub = nullptr;
    char* sdp = client->describeURL(peer.url().c_str());
    ASSERT_NE(nullptr, sdp) << result();
    session = MediaSession::createNew(*env, sdp);
    delete[] sdp;
    ASSERT_NE(nullptr, session);
    MediaSubsessionIterator iter(*session);
    sub = iter.next();
    ASSERT_NE(nullptr, sub);
  }
  std::string result() const { return env->getResultMsg(); }

  BasicTaskScheduler* scheduler = nullptr;
  BasicUsageEnvironment* env = nullptr;
  OskaRTSPClient* client = nullptr;
  std::chrono::steady_clock::time_point started;
};

TEST_F(RtspClientTest, OptionsRequestFormatAndPublicText) {
  ScriptedRtspPeer peer({answer(ok("Public: OPTIONS, DESCRIBE, SETUP, PLAY\r\n"))});
  char* pub = client->sendOptionsCmd(peer.url().c_str());
  ASSERT_NE(pub, nullptr) << result();
  EXPECT_STREQ("OPTIONS, DESCRIBE, SETUP, PLAY", pub);
  delete[] pub;
  EXPECT_EQ(200, client->fLastResponseCode);
  auto req = peer.requests();
  ASSERT_EQ(1u, req.size());
  EXPECT_EQ(0u, req[0].find("OPTIONS " + peer.url() + " RTSP/1.0\r\nCSeq: "));
  EXPECT_EQ(" VELTRIX_MEDIA_PLAYER (LIVE555 Streaming Media v2007.08.03)",
            header(req[0], "User-Agent:"));
  EXPECT_EQ("", header(req[0], "Authorization:"));
}

TEST(RtspClientUserAgent, EmptyApplicationNameLeavesOnlyTheHeaderName) {
  BasicTaskScheduler* s = BasicTaskScheduler::createNew();
  BasicUsageEnvironment* e = BasicUsageEnvironment::createNew(*s);
  OskaRTSPClient* c = OskaRTSPClient::createNew(*e, 0, "", 0);
  EXPECT_STREQ("User-Agent: \r\n", c->userAgentHeader());
  Medium::close(c);
  e->reclaim();
  delete s;
}

// Failures before or during the response: what the caller sees and how long it waits.
struct FailureCase {
  char const* name;
  std::vector<PeerAnswer> script;
  char const* resultPrefix;
  int lastCode;   // fLastResponseCode afterwards (it starts at -5)
  double minSeconds, maxSeconds;
};

PeerAnswer stallAfter(std::string bytes) {
  PeerAnswer a = answer(std::move(bytes));
  a.stall = true;
  return a;
}

// `count` copies of `bytes`, `everyMs` apart: a server that paces its answer.
PeerAnswer paced(std::string const& bytes, int count, int everyMs) {
  PeerAnswer a;
  for (int i = 0; i < count; ++i) a.pieces.push_back({bytes, everyMs});
  return a;
}

// The upper bounds lie between the limit that must end a case and the next one
// that would (a stall: the 3-s read limit, not the 10-s overall one; bytes for
// ever: the overall limit, not the 30 s the peer goes on), so a loaded machine
// does not fail them; an answer at once must come before any read limit.
TEST_F(RtspClientTest, OptionsFailuresKeepTheirTextsCodesAndTimeLimits) {
  PeerAnswer silent;
  silent.stall = true;
  FailureCase const cases[] = {
      {"no answer", {silent}, "Failed to read response: ", -5, 2.5, 9.0},
      {"one byte then a stall", {stallAfter("R")}, "Failed to read response: ", -5, 2.5, 9.0},
      {"headers cut off",
       {stallAfter("RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\n")},
       "Failed to read response: ",
       -5,
       2.5,
       9.0},
      {"interleaved data then a stall",
       {stallAfter(interleaved(100))},
       "Failed to read response: ",
       -5,
       2.5,
       9.0},
      {"refused",
       {answer("RTSP/1.0 403 Forbidden\r\nCSeq: {cseq}\r\n\r\n")},
       "cannot handle OPTIONS response: RTSP/1.0 403 Forbidden",
       403,
       0,
       2.0},
      {"401 without credentials",
       {answer(unauthorized(kDigest))},
       "cannot handle OPTIONS response: RTSP/1.0 401 Unauthorized",
       401,
       0,
       2.0},
      {"not RTSP", {answer("hello\r\n\r\n")}, "no response code in line: \"hello\"", -5, 0, 2.0},
      // The line search must not stop at a NUL (it once wrote through a null pointer).
      {"NUL in the status line",
       {answer(std::string("R\0\r\n\r\n", 6))},
       "Malformed RTSP response: a NUL byte",
       -5,
       0,
       2.0},
      {"NUL in a header",
       {answer("RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nPub" + std::string(1, '\0') +
               "lic: PLAY\r\n\r\n")},
       "Malformed RTSP response: a NUL byte",
       -5,
       0,
       2.0},
      {"header larger than the buffer",
       {answer("RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nX-Pad: " + std::string(25000, 'p') +
               "\r\n\r\n")},
       "RTSP response was too large",
       -5,
       0,
       2.0},
      // Bytes that never make a whole response, 100 ms apart: far within the
      // read limit even when a loaded machine sends some late.
      {"headers trickled for ever",
       {paced("R", 300, 100)},
       "Failed to read response: ",
       -5,
       9.5,
       20.0},
      {"interleaved data for ever",
       {paced(interleaved(50), 300, 100)},
       "Failed to read response: ",
       -5,
       9.5,
       20.0},
  };
  for (FailureCase const& c : cases) {
    SCOPED_TRACE(c.name);
    Medium::close(client);
    client = OskaRTSPClient::createNew(*env, 0, "VELTRIX_MEDIA_PLAYER", 0);
    client->fLastResponseCode = -5;
    ScriptedRtspPeer peer(c.script);
    startClock();
    char* pub = client->sendOptionsCmd(peer.url().c_str());
    double t = elapsed();
    EXPECT_EQ(nullptr, pub);
    delete[] pub;
    EXPECT_EQ(0u, result().find(c.resultPrefix)) << result();
    EXPECT_EQ(c.lastCode, client->fLastResponseCode);
    EXPECT_GE(t, c.minSeconds);
    EXPECT_LT(t, c.maxSeconds);
  }
}

TEST_F(RtspClientTest, InterleavedPacketsBeforeTheResponseAreSkippedWithAFreshWaitEach) {
  // Packets 1 s apart: 5 s in all, longer than the 3-s read limit, but never
  // near 3 s without data (a loaded machine may send each one late).
  PeerAnswer a;
  a.pieces = {{interleaved(40), 0},     {interleaved(2000), 1000}, {interleaved(1), 1000},
              {interleaved(300), 1000}, {interleaved(7), 1000},    {ok("Public: PLAY\r\n"), 1000}};
  ScriptedRtspPeer peer({a});
  char* pub = client->sendOptionsCmd(peer.url().c_str());
  ASSERT_NE(nullptr, pub) << result();
  EXPECT_STREQ("PLAY", pub);
  delete[] pub;
}

TEST_F(RtspClientTest, ConnectionRefusedSetsTheConnectTextAndStatus) {
  int port;
  {
    ScriptedRtspPeer closed({});
    port = closed.port();
  }
  std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/x";
  EXPECT_EQ(nullptr, client->describeWithPassword(url.c_str(), "admin", "secret"));
  EXPECT_EQ(0u, result().find("connect() failed: ")) << result();
  EXPECT_EQ(1, client->describeStatus());
  EXPECT_EQ(-1, client->socketNum());
}

// DESCRIBE authentication: which challenge is answered, and how.
struct AuthCase {
  char const* name;
  std::string challenges;
  char const* scheme;   // of the retry's Authorization header; null: no retry
};

TEST_F(RtspClientTest, DescribeAnswersDigestWhenOfferedAndBasicOnlyWhenAsked) {
  AuthCase const cases[] = {
      {"digest", kDigest, "Digest"},
      {"basic then digest", kBasic + kDigest, "Digest"},
      {"digest then basic", kDigest + kBasic, "Digest"},
      {"basic only", kBasic, "Basic"},
      {"no challenge", "", nullptr},
  };
  for (AuthCase const& c : cases) {
    SCOPED_TRACE(c.name);
    Medium::close(client);
    client = OskaRTSPClient::createNew(*env, 0, "VELTRIX_MEDIA_PLAYER", 0);
    ScriptedRtspPeer peer({answer(unauthorized(c.challenges)), answer(describeOk())});
    char* sdp = client->describeWithPassword(peer.url().c_str(), "admin", "secret");
    auto req = peer.requests();
    EXPECT_EQ("", header(req[0], "Authorization:")) << "credentials sent before being asked";
    if (c.scheme == nullptr) {
      EXPECT_EQ(nullptr, sdp);
      EXPECT_EQ(1u, req.size());
      EXPECT_EQ(401, client->fLastResponseCode);
      continue;
    }
    ASSERT_NE(nullptr, sdp) << result();
    EXPECT_EQ(kSdp, sdp);
    delete[] sdp;
    ASSERT_EQ(2u, req.size());
    std::string expected = strcmp(c.scheme, "Digest") == 0
                               ? digestFor("DESCRIBE", peer.url())
                               : std::string(" Basic ") + base64Text("admin:secret");
    EXPECT_EQ(expected, header(req[1], "Authorization:"));
    EXPECT_EQ(" application/sdp", header(req[1], "Accept:"));
    EXPECT_EQ(200, client->fLastResponseCode);
    EXPECT_EQ(0, client->describeStatus());
  }
}

TEST_F(RtspClientTest, WrongPasswordIsRefusedAfterOneRetryWith401Kept) {
  ScriptedRtspPeer peer(
      {answer(unauthorized(kDigest)), answer(unauthorized(kDigest)), answer(describeOk())});
  EXPECT_EQ(nullptr, client->describeWithPassword(peer.url().c_str(), "admin", "wrong"));
  EXPECT_EQ(2u, peer.requests().size());
  EXPECT_EQ(401, client->fLastResponseCode);
  EXPECT_EQ(0u, result().find("cannot handle DESCRIBE response: RTSP/1.0 401")) << result();
}

TEST_F(RtspClientTest, DigestTakenAtOptionsIsNotReplacedByALaterBasicChallenge) {
  // OPTIONS gets a Digest challenge and succeeds with it; a server that then
  // asks for Basic only gets no password in the clear.
  ScriptedRtspPeer peer({answer(unauthorized(kDigest)), answer(ok()), answer(unauthorized(kBasic)),
                         answer(describeOk())});
  Authenticator auth;
  auth.setUsernameAndPassword("admin", "secret");
  char* pub = client->sendOptionsCmd(peer.url().c_str(), nullptr, nullptr, &auth);
  ASSERT_NE(nullptr, pub) << result();
  delete[] pub;
  EXPECT_EQ(nullptr, client->describeURL(peer.url().c_str(), &auth));
  auto req = peer.requests();
  ASSERT_EQ(3u, req.size());
  EXPECT_EQ(0u, header(req[2], "Authorization:").find(" Digest "));
  for (auto const& r : req) EXPECT_EQ(std::string::npos, r.find("Basic")) << r;
  EXPECT_EQ(401, client->fLastResponseCode);
}

TEST_F(RtspClientTest, RedirectionIsFollowedToTheNewServer) {
  ScriptedRtspPeer target({answer(describeOk())});
  ScriptedRtspPeer first({answer(
      "RTSP/1.0 301 Moved\r\nCSeq: {cseq}\r\nLocation: " + target.url("/moved") + "\r\n\r\n")});
  char* sdp = client->describeURL(first.url().c_str());
  ASSERT_NE(nullptr, sdp) << result();
  delete[] sdp;
  ASSERT_EQ(1u, target.requests().size());
  EXPECT_EQ(0u, target.requests()[0].find("DESCRIBE " + target.url("/moved") + " RTSP/1.0"));
  EXPECT_EQ(200, client->fLastResponseCode);
}

TEST_F(RtspClientTest, RedirectionLoopEndsAfterTheLimit) {
  PeerAnswer again = answer(
      "RTSP/1.0 302 Found\r\nCSeq: {cseq}\r\nLocation: "
      "rtsp://127.0.0.1:{port}/again\r\n\r\n");
  again.closeAfter = true;
  ScriptedRtspPeer loop(std::vector<PeerAnswer>(20, again));
  EXPECT_EQ(nullptr, client->describeURL(loop.url().c_str()));
  EXPECT_EQ(0u, result().find("Too many RTSP redirections")) << result();
  EXPECT_EQ((int)RTSPClient::maxRedirections(), loop.connections());
}

TEST_F(RtspClientTest, OversizedBodyIsRefusedWithoutReadingItAsTheNextResponse) {
  std::string big(30000, 'v');
  ScriptedRtspPeer peer({answer(ok("", big))});
  startClock();
  EXPECT_EQ(nullptr, client->describeURL(peer.url().c_str()));
  EXPECT_LT(elapsed(), 2.0);
  EXPECT_NE(std::string::npos, result().find("too small for the content length")) << result();
  EXPECT_EQ(2, client->describeStatus());
}

TEST_F(RtspClientTest, BodyTrickledForEverIsCutOffByTheOverallLimit) {
  std::string headers = "RTSP/1.0 200 OK\r\nCSeq: {cseq}\r\nContent-Length: 19000\r\n\r\n";
  PeerAnswer a = paced("v=0\r\n", 300, 100);
  a.pieces.insert(a.pieces.begin(), {headers, 0});
  ScriptedRtspPeer peer({a});
  startClock();
  EXPECT_EQ(nullptr, client->describeURL(peer.url().c_str()));
  EXPECT_GE(elapsed(), 9.5);
  EXPECT_LT(elapsed(), 20.0);   // the overall limit, not the 30 s of pieces
  EXPECT_EQ(0u, result().find("Failed to read response: ")) << result();
  EXPECT_EQ(2, client->describeStatus());
}

TEST_F(RtspClientTest, BodyStallIsCutOffByTheReadLimit) {
  PeerAnswer a = stallAfter(ok("", kSdp).substr(0, ok("", kSdp).size() - 20));
  ScriptedRtspPeer peer({a});
  startClock();
  EXPECT_EQ(nullptr, client->describeURL(peer.url().c_str()));
  EXPECT_LT(elapsed(), 9.0);   // the 3-s read limit, not the 10-s overall one
  EXPECT_EQ(0u, result().find("Failed to read response: "));
}

// A server that streams interleaved data after PLAY and never answers TEARDOWN:
// the teardown gives up after the read limit in all, not per packet.
TEST_F(RtspClientTest, TeardownWaitsOneReadLimitWhileInterleavedDataGoesOn) {
  PeerAnswer play = paced(interleaved(200), 150, 100);
  play.pieces.insert(play.pieces.begin(), {ok("Session: 4711\r\n"), 0});
  ScriptedRtspPeer peer(
      {answer(describeOk()),
       answer(ok("Session: 4711;timeout=60\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")),
       play, answer(ok())});
  MediaSession* session;
  MediaSubsession* sub;
  ASSERT_NO_FATAL_FAILURE(describeSession(peer, session, sub));
  ASSERT_TRUE(client->setupMediaSubsession(*sub, False, True)) << result();
  ASSERT_TRUE(client->playMediaSession(*session)) << result();
  startClock();
  EXPECT_FALSE(client->teardownMediaSession(*session));
  double t = elapsed();
  EXPECT_GE(t, 2.5);
  EXPECT_LT(t, 9.0);   // one read limit (3 s), not one per packet (15 s of them)
  EXPECT_EQ(0u, result().find("Failed to read response: ")) << result();
  Medium::close(session);
}

// With RTP over TCP the stream's reader takes what has arrived, which may end
// inside a packet. The PLAY response comes with a packet and the start of the
// next; the TEARDOWN response comes after that packet's rest and one more in
// one segment: both responses are read, and the first packet reaches the sink.
TEST_F(RtspClientTest, ResponsesAreReadWhereverTheStreamReaderStoppedInAPacket) {
  struct Case {
    char const* name;
    unsigned held;   // bytes of the second packet sent with the PLAY response
  };
  Case const cases[] = {{"its first byte", 1},
                        {"part of its header", 3},
                        {"its header", 4},
                        {"its header and part of its body", 12}};
  RtpHeader h1, h2, h3;
  h1.seq = 1;
  h2.seq = 2;
  h3.seq = 3;
  std::string const first =
      "\x65"
      "first";
  std::string const p1 = ::interleaved(0, rtpPacket(h1, first));
  std::string const p2 = ::interleaved(0, rtpPacket(h2,
                                                    "\x65"
                                                    "second packet"));
  std::string const p3 = ::interleaved(0, rtpPacket(h3,
                                                    "\x65"
                                                    "third"));
  for (Case const& c : cases) {
    Medium::close(client);
    client = OskaRTSPClient::createNew(*env, 0, "VELTRIX_MEDIA_PLAYER", 0);
    ScriptedRtspPeer peer(
        {answer(describeOk()),
         answer(
             ok("Session: 4711;timeout=60\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n")),
         answer(ok("Session: 4711\r\n") + p1 + p2.substr(0, c.held)),
         answer(p2.substr(c.held) + p3 + ok())});
    MediaSession* session;
    MediaSubsession* sub;
    ASSERT_NO_FATAL_FAILURE(describeSession(peer, session, sub)) << c.name;
    ASSERT_TRUE(sub->initiate(-1)) << result();
    ASSERT_TRUE(client->setupMediaSubsession(*sub, False, True)) << result();
    std::vector<ReceivedFrame> frames;
    CollectingSink* sink = new CollectingSink(*env, frames);
    sink->startPlaying(*sub->readSource(), nullptr, nullptr);
    ASSERT_TRUE(client->playMediaSession(*session)) << c.name << ": " << result();

    // The loop runs until the first packet is out and the reader took the rest.
    int sock = client->socketNum();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((frames.empty() || socketHasPendingData(sock)) &&
           std::chrono::steady_clock::now() < deadline)
      scheduler->SingleStep(10000);
    ASSERT_EQ(1u, frames.size()) << c.name;
    EXPECT_EQ(first, frames[0].data) << c.name;
    unsigned char held[64];
    ASSERT_EQ(c.held, RTPInterface::readHeldStreamBytes(*env, sock, held, sizeof held, True))
        << c.name;

    EXPECT_TRUE(client->teardownMediaSession(*session)) << c.name << ": " << result();
    EXPECT_EQ(0u, RTPInterface::readHeldStreamBytes(*env, sock, held, sizeof held, True)) << c.name;
    sink->stopPlaying();
    Medium::close(sink);
    Medium::close(session);
    auto requests = peer.requests();
    ASSERT_EQ(4u, requests.size()) << c.name;
    EXPECT_EQ(0u, requests[3].find("TEARDOWN ")) << c.name;
  }
}

std::vector<std::string> gTraces;
void keepTrace(char const* text) { gTraces.push_back(text); }

TEST_F(RtspClientTest, TracesNameEachExchangeAndHideCredentials) {
  gTraces.clear();
  OskaRTSPClient::setTraceFunc(keepTrace);
  ScriptedRtspPeer peer({answer(unauthorized(kBasic)), answer(describeOk())});
  char* sdp = client->describeWithPassword(peer.url().c_str(), "admin", "secret");
  OskaRTSPClient::setTraceFunc(nullptr);
  ASSERT_NE(nullptr, sdp);
  delete[] sdp;
  std::string all;
  for (auto const& t : gTraces) all += t + "|";
  EXPECT_NE(std::string::npos, all.find("before connect\n|after connect\n|"));
  EXPECT_NE(std::string::npos, all.find("RTSPClient::describeURL requext:DESCRIBE\n DESCRIBE "));
  EXPECT_NE(std::string::npos,
            all.find("RTSPClient::describeURL response:DESCRIBE\n RTSP/1.0 200 OK\nCSeq"));
  EXPECT_NE(std::string::npos, all.find("Authorization: (hidden)"));
  EXPECT_EQ(std::string::npos, all.find(base64Text("admin:secret")));
}

TEST(RtspTunnel, UrlAndCookies) {
  EXPECT_EQ("http://cam:8080/live", OskaRTSPClient::tunnelURL("rtsp://cam:8080/live", false));
  EXPECT_EQ("https://cam:443/live", OskaRTSPClient::tunnelURL("rtsp://cam:443/live", true));
  std::string a = OskaRTSPClient::makeSessionCookie(), b = OskaRTSPClient::makeSessionCookie();
  EXPECT_EQ(23u, a.size());
  EXPECT_EQ(std::string::npos, a.find_first_not_of("0123456789abcdef"));
  EXPECT_NE(a, b);
}

TEST_F(RtspClientTest, TunnelWithoutBridgeFailsAsAConnectionFailure) {
  Medium::close(client);
  client = OskaRTSPClient::createNew(*env, 0, "VELTRIX_MEDIA_PLAYER", 8554);
  EXPECT_EQ(nullptr, client->sendOptionsCmd("rtsp://127.0.0.1:8554/x"));
  EXPECT_EQ(1, client->describeStatus());
  EXPECT_EQ(-1, client->socketNum());
}

}   // namespace
