// The talk-back control connection against a scripted camera on loopback: the
// exact requests, how replies are read and judged, and the SDP answer.
#include <gtest/gtest.h>
#include <string.h>
#include <chrono>
#include <string>
#include <thread>
#include <vector>
#include "BasicUsageEnvironment.hh"
#include "GroupsockHelper.hh"
#include "InboundClient.hh"
#include "test_sockets.h"

namespace {

// A listening socket on 127.0.0.1; the client's connect completes in its
// backlog, and accept() then gives the camera's end.
struct Camera {
  int listener = -1;
  // -1 means no connection; hangUp() restores it so that the destructor does not close the same
  // socket twice.
  int conn = -1;
  unsigned short port = 0;
  // The zeroed address leaves the port at 0, so the system picks a free one, which can be read
  // back only after the bind. Winsock has to be started before the first socket call.
  Camera() {
    initializeWinsockIfNecessary();
    listener = (int)socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, (sockaddr*)&a, sizeof a);
    listen(listener, 1);
    port = boundPort(listener);
  }
  ~Camera() {
    if (conn >= 0) closeSocket(conn);
    closeSocket(listener);
  }
  // Blocks until a connection is waiting, so call it only once createNew has returned a client;
  // the tests assert that first.
  void accept1() { conn = (int)accept(listener, nullptr, nullptr); }
  void send(std::string const& s) const { ::send(conn, s.data(), (int)s.size(), 0); }
  void hangUp() {
    closeSocket(conn);
    conn = -1;
  }
  // One request: up to its empty line, within a few seconds.
  std::string request() const {
    // Reads one byte at a time so that nothing after the empty line is taken; a request that
    // follows stays in the socket for the next call. On a time limit or a closed connection the
    // partial text is returned, and the caller's comparison fails instead of hanging.
    std::string r;
    char c;
    while (r.find("\r\n\r\n") == std::string::npos) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET((unsigned)conn, &set);
      // Set anew for each byte, so the limit covers the gap between bytes and not the whole
      // request. The set is rebuilt as well, because select changes it.
      timeval limit = {10, 0};
      if (select(conn + 1, &set, nullptr, nullptr, &limit) != 1 || recv(conn, &c, 1, 0) != 1) break;
      r += c;
    }
    return r;
  }
};

struct Fixture : ::testing::Test {
  BasicTaskScheduler* sched = BasicTaskScheduler::createNew();
  UsageEnvironment* env = BasicUsageEnvironment::createNew(*sched);
  Camera camera;
  InboundClient* client = nullptr;
  void SetUp() override {
    client = InboundClient::createNew(*env, "admin", "secret", "127.0.0.1", camera.port);
    ASSERT_NE(nullptr, client);
    camera.accept1();
  }
  void TearDown() override {
    // The client belongs to the environment and must be closed before that is reclaimed. Tests
    // that reconnect store the new client in the same member, so this closes the current one.
    Medium::close(client);
    env->reclaim();
    delete sched;
  }
};

struct Reply {
  bool ok = false;
  int status = 0;
  char headers[1024] = {};
  char body[1024] = {};
  unsigned headerLength = 0, bodyLength = 0;
};

// The default of 5 seconds is far above the 200 ms gaps of the scripted replies, so only a peer
// that really stops runs into it.
Reply read(InboundClient* c, int seconds = 5) {
  Reply r;
  r.ok = c->getResponse(r.status, r.headers, sizeof r.headers, r.headerLength, r.body,
                        sizeof r.body, r.bodyLength, seconds);
  return r;
}

TEST_F(Fixture, RequestsAreExact) {
  ASSERT_TRUE(client->sendInitCmd());
  EXPECT_EQ("INIT InboundChannel1\r\n\r\n", camera.request());
  // A fixed realm and nonce, with the user name and password from SetUp, give the same digest on
  // each run, so the whole request can be compared as text.
  ASSERT_TRUE(client->sendInitCmdWithDigest("cam", "abc123"));
  // md5(md5(admin:cam:secret):abc123:md5(INIT:InboundChannel1))
  EXPECT_EQ(
      "INIT InboundChannel1\r\nAuthorization: Digest username=\"admin\", realm=\"cam\", "
      "nonce=\"abc123\", uri=\"InboundChannel1\", "
      "response=\"ef8216d04214844a43aebbd07d1a31f2\"\r\n\r\n",
      camera.request());
  ASSERT_TRUE(client->sendTeardownCmd());
  EXPECT_EQ("TEARDOWN InboundChannel1\r\n\r\n", camera.request());
}

TEST_F(Fixture, RepliesAreJudged) {
  std::string sdp40 = "m=audio 0 RTP/AVP 0\r\na=dest_port:5004\r\n";
  // The two lines are 21 + 18 = 39 bytes, so one '\n' is added to match the Content-Length of 40.
  // The case below sends them as 15 + 25.
  sdp40.resize(40, '\n');
  // The status is a judgement and not the number on the first line: OK anywhere in the headers
  // gives 200, even after a 400; a digest challenge gives 401; anything else gives 400, as the 403
  // case shows. A negative length counts as no body.
  struct Case {
    char const* name;
    std::vector<std::string> segments;   // sent 200 ms apart
    bool ok;
    int status;
    unsigned bodyLength;
  } cases[] = {
      {"ok without body", {"RTSP/1.0 200 OK\r\n\r\n"}, true, 200, 0},
      {"body in two segments",
       {"RTSP/1.0 200 OK\r\nContent-Length: 40\r\n\r\n" + sdp40.substr(0, 15), sdp40.substr(15)},
       true,
       200,
       40},
      {"OK in a header value", {"RTSP/1.0 400 Bad\r\nX-Note: OK then\r\n\r\n"}, true, 200, 0},
      {"digest challenge",
       {"RTSP/1.0 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"cam\", "
        "nonce=\"n1\"\r\n\r\n"},
       true,
       401,
       0},
      {"neither", {"RTSP/1.0 403 Forbidden\r\n\r\n"}, true, 400, 0},
      {"negative length", {"RTSP/1.0 200 OK\r\nContent-Length: -5\r\n\r\n"}, true, 200, 0},
      {"body over the buffer", {"RTSP/1.0 200 OK\r\nContent-Length: 1000\r\n\r\n"}, false, 0, 0},
      {"headers over the buffer", {"RTSP/1.0 200 OK\r\nX: " + std::string(1100, 'a')}, false, 0, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh connection per case.
    Medium::close(client);
    // Closes the camera's old end before accept1() overwrites conn, which would otherwise lose the
    // socket.
    camera.hangUp();
    client = InboundClient::createNew(*env, "admin", "secret", "127.0.0.1", camera.port);
    ASSERT_NE(nullptr, client);
    camera.accept1();
    // The replies come from a second thread because read() blocks this one. Capturing by reference
    // holds since the thread is joined before c goes out of scope.
    std::thread peer([&] {
      for (size_t i = 0; i < c.segments.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        camera.send(c.segments[i]);
      }
    });
    Reply r = read(client);
    peer.join();
    EXPECT_EQ(c.ok, r.ok);
    if (!c.ok) continue;
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ(c.bodyLength, r.bodyLength);
    // The headers end in a null, and their length includes the empty line, so the last four bytes
    // are the two line ends.
    EXPECT_EQ(strlen(r.headers), r.headerLength);
    EXPECT_EQ(0, memcmp(r.headers + r.headerLength - 4, "\r\n\r\n", 4));
  }
}

TEST_F(Fixture, ChallengeGivesRealmAndNonce) {
  camera.send(
      "RTSP/1.0 401 Unauthorized\r\nCSeq: 1\r\n"
      "WWW-Authenticate: Digest realm=\"Camera Realm\", nonce=\"0a1b2c\"\r\n\r\n");
  Reply r = read(client);
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(401, r.status);
  // Four bytes on purpose: three characters of the nonce and the closing null.
  char realm[64], nonce[4];
  ASSERT_TRUE(
      InboundClient::parseDigestChallenge(r.headers, realm, sizeof realm, nonce, sizeof nonce));
  EXPECT_STREQ("Camera Realm", realm);
  EXPECT_STREQ("0a1", nonce);   // cut to its buffer
  EXPECT_FALSE(InboundClient::parseDigestChallenge("RTSP/1.0 401\r\n\r\n", realm, sizeof realm,
                                                   nonce, sizeof nonce));
}

TEST_F(Fixture, ClosedOrSilentPeerFails) {
  // Ten bytes are announced and three sent before the close; a body cut short is a failure, not a
  // shorter body.
  camera.send("RTSP/1.0 200 OK\r\nContent-Length: 10\r\n\r\nabc");
  camera.hangUp();
  EXPECT_FALSE(read(client).ok);

  Medium::close(client);
  client = InboundClient::createNew(*env, "admin", "secret", "127.0.0.1", camera.port);
  ASSERT_NE(nullptr, client);
  camera.accept1();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(read(client, 1).ok);
  // A little less than the full second, to leave room for coarse timers.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
}

TEST_F(Fixture, SdpAnswers) {
  // RTCP uses the port after RTP's, so 65534 is the highest usable value, with 65535 for RTCP. The
  // port line counts only after a media line, and bare '\n' ends and empty lines are accepted.
  struct Case {
    char const* sdp;
    bool ok;
    unsigned rtp;
  } cases[] = {
      {"v=0\r\nm=audio 0 RTP/AVP 0\r\na=dest_port:5004\r\n", true, 5004},
      {"m=audio 0 RTP/AVP 8\na=dest_port:6000\n\n\na=dest_port:6002", true, 6002},   // last wins
      {"m=audio 0 RTP/AVP 0\r\na=dest_port:65534\r\n", true, 65534},
      {"m=audio 0 RTP/AVP 0\r\na=dest_port:65535\r\n", false, 0},   // no port for RTCP
      {"m=audio 0 RTP/AVP 0\r\n", false, 0},                        // no port
      {"m=audio 0 RTP/AVP 0\r\na=dest_port:0\r\n", false, 0},
      {"m=audio 0 RTP/AVP 0\r\na=dest_port:65536\r\n", false, 0},
      {"m=audio 0 RTP/AVP 0\r\na=dest_port:99999999999\r\n", false, 0},
      {"a=dest_port:5004\r\n", false, 0},   // not after a media line
      {"m=audio 0 RTP/AVP 0\r\nBad line\r\na=dest_port:5004\r\n", false, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.sdp);
    // One client parses all the cases in turn, so the answer without a port also shows that a port
    // from an earlier answer does not make a later one succeed.
    EXPECT_EQ(c.ok, (bool)client->parseSDPAnswer(c.sdp));
    if (!c.ok) continue;
    EXPECT_EQ(c.rtp, client->rtpDestinationPort());
    EXPECT_EQ(c.rtp + 1, client->rtcpDestinationPort());
  }
  EXPECT_FALSE(client->parseSDPAnswer("m=audio 0 RTP/AVP 0\r\nBad line\r\n"));
  EXPECT_STREQ("Invalid SDP line: Bad line", env->getResultMsg());
}

TEST_F(Fixture, ReadHandlerDrainsAndStopsAtTheEnd) {
  client->startReadHandling();
  // Sent and closed before the scheduler runs, so the handler meets both the data and the end of
  // the connection in the loop below.
  camera.send(std::string(5000, 'x'));
  camera.hangUp();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (client->isReading() && std::chrono::steady_clock::now() < deadline) sched->SingleStep();
  EXPECT_FALSE(client->isReading());
  EXPECT_FALSE(socketHasPendingData(client->socketNum()));
}

TEST(InboundClientConnect, RefusedOrUnresolvedGivesNull) {
  BasicTaskScheduler* sched = BasicTaskScheduler::createNew();
  UsageEnvironment* env = BasicUsageEnvironment::createNew(*sched);
  unsigned short freePort;
  {
    Camera gone;
    // The listener closes at the end of this block, which leaves a port number that nobody listens
    // on.
    freePort = gone.port;
  }
  EXPECT_EQ(nullptr, InboundClient::createNew(*env, "u", "p", "127.0.0.1", freePort));
  EXPECT_EQ(nullptr, InboundClient::createNew(*env, "u", "p", "", 555));
  env->reclaim();
  delete sched;
}

}   // namespace
