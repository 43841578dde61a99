// The talk-back upload sink against an HTTP server on loopback: the body never
// exceeds its limit (the last frame is cut), the end is reported exactly once
// whatever ends it, and a sink without a client or a server does not start.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <chrono>
#include <string>
#include <thread>
#include "BasicUsageEnvironment.hh"
#include "SimpleAudioHTTPSink.hh"
#include "frame_test_source.h"

namespace {

// Takes one POST and counts its body until the connection ends.
struct UploadPeer {
  SOCKET listener = INVALID_SOCKET;
  unsigned short port = 0;
  std::string head;
  size_t body = 0;
  std::thread thread;
  UploadPeer() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, (sockaddr*)&a, sizeof a);
    listen(listener, 1);
    int len = sizeof a;
    getsockname(listener, (sockaddr*)&a, &len);
    port = ntohs(a.sin_port);
    thread = std::thread([this] {
      SOCKET c = accept(listener, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      DWORD limit = 20000;
      setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, (char const*)&limit, sizeof limit);
      std::string data;
      char buf[4096];
      int n;
      while ((n = recv(c, buf, sizeof buf, 0)) > 0) data.append(buf, (size_t)n);
      size_t end = data.find("\r\n\r\n");
      if (end != std::string::npos) {
        head = data.substr(0, end);
        body = data.size() - end - 4;
      }
      closesocket(c);
    });
  }
  void finish() {
    if (thread.joinable()) thread.join();
  }
  ~UploadPeer() {
    closesocket(listener);
    finish();
  }
  std::string url() const {
    return "http://127.0.0.1:" + std::to_string(port) + "/cgi-bin/instream.cgi";
  }
};

// A source that never delivers.
class StillSource : public FramedSource {
public:
  explicit StillSource(UsageEnvironment& env) : FramedSource(env) {}
protected:
  void doGetNextFrame() override {}
};

struct Upload : ::testing::Test {
  BasicTaskScheduler* sched = BasicTaskScheduler::createNew();
  UsageEnvironment* env = BasicUsageEnvironment::createNew(*sched);
  int ended = 0;
  static void onEnd(void* d) { ++*static_cast<int*>(d); }
  void TearDown() override {
    env->reclaim();
    delete sched;
  }
};

TEST_F(Upload, BodyStopsAtItsLimitWithTheLastFrameCut) {
  UploadPeer peer;
  SimpleAudioHTTPSink* sink = SimpleAudioHTTPSink::createNew(*env);
  ASSERT_TRUE(sink->connect(peer.url().c_str()));
  ASSERT_TRUE(sink->openPostRequest());
  sink->setUploadLimit(1000);
  BlockSource* source = new BlockSource(*env, std::vector<unsigned char>(300, 0xD5));
  ASSERT_TRUE(sink->startPlaying(*source, onEnd, &ended));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ended == 0 && std::chrono::steady_clock::now() < deadline) sched->SingleStep(1000);
  EXPECT_EQ(1, ended);
  EXPECT_EQ(1000u, sink->total());
  Medium::close(sink);   // closes the connection; no second end
  EXPECT_EQ(1, ended);
  peer.finish();
  EXPECT_EQ(0u, peer.head.find("POST /cgi-bin/instream.cgi HTTP/1."));
  EXPECT_NE(std::string::npos, peer.head.find("Content-Type: audio/basic"));
  EXPECT_EQ(std::string::npos, peer.head.find("Authorization:"));   // no login in the URL
  EXPECT_EQ(1000u, peer.body);
  Medium::close(source);
}

// The streamed body cannot be sent again after a 401, so the URL's login goes
// with the POST itself: decoded from the URL, as Basic credentials.
TEST_F(Upload, TheUrlsLoginGoesWithThePost) {
  UploadPeer peer;
  SimpleAudioHTTPSink* sink = SimpleAudioHTTPSink::createNew(*env);
  std::string url = "http://ad%40min:p%3A%2Fw%231@127.0.0.1:" + std::to_string(peer.port) +
                    "/cgi-bin/instream.cgi";
  ASSERT_TRUE(sink->connect(url.c_str()));
  ASSERT_TRUE(sink->openPostRequest());
  sink->setUploadLimit(300);
  BlockSource* source = new BlockSource(*env, std::vector<unsigned char>(300, 0xD5));
  ASSERT_TRUE(sink->startPlaying(*source, onEnd, &ended));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ended == 0 && std::chrono::steady_clock::now() < deadline) sched->SingleStep(1000);
  Medium::close(sink);
  peer.finish();
  // base64 of "ad@min:p:/w#1"
  EXPECT_NE(std::string::npos, peer.head.find("\r\nAuthorization: Basic YWRAbWluOnA6L3cjMQ==\r\n"))
      << peer.head;
  EXPECT_EQ(300u, peer.body);
  Medium::close(source);
}

TEST_F(Upload, DestroyedBeforeAnyFrameStillEndsOnce) {
  UploadPeer peer;
  SimpleAudioHTTPSink* sink = SimpleAudioHTTPSink::createNew(*env);
  ASSERT_TRUE(sink->connect(peer.url().c_str()));
  ASSERT_TRUE(sink->openPostRequest());
  StillSource* source = new StillSource(*env);
  ASSERT_TRUE(sink->startPlaying(*source, onEnd, &ended));
  EXPECT_EQ(0, ended);
  Medium::close(sink);
  EXPECT_EQ(1, ended);
  EXPECT_FALSE(source->isCurrentlyAwaitingData());   // the sink let go of it
  Medium::close(source);
}

TEST_F(Upload, NoClientOrNoServerDoesNotStart) {
  SimpleAudioHTTPSink* unconnected = SimpleAudioHTTPSink::createNew(*env);
  StillSource* source = new StillSource(*env);
  EXPECT_FALSE(unconnected->openPostRequest());
  EXPECT_FALSE(unconnected->startPlaying(*source, onEnd, &ended));
  Medium::close(unconnected);

  unsigned short freePort;
  {
    UploadPeer gone;
    freePort = gone.port;
    closesocket(gone.listener);
    gone.listener = INVALID_SOCKET;
  }
  SimpleAudioHTTPSink* refused = SimpleAudioHTTPSink::createNew(*env);
  std::string url = "http://127.0.0.1:" + std::to_string(freePort) + "/cgi-bin/instream.cgi";
  EXPECT_TRUE(refused->connect(url.c_str()));   // WinInet connects with the request
  EXPECT_FALSE(refused->openPostRequest());
  Medium::close(refused);
  Medium::close(source);
  EXPECT_EQ(0, ended);
}

}   // namespace
