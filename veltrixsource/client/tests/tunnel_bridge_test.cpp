// RTSP over HTTP through the tunnel bridge against a scripted tunnel server on
// loopback: the GET and POST it sees, requests and answers through the pumps,
// a burst larger than one pump copy, refused and silent GETs, and listeners
// that take only the RTSP client's own sockets.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <string.h>

#include "Base64.hh"
#include "BasicUsageEnvironment.hh"
#include "HTTPTunnelBridge.hh"
#include "OskaRTSPClient.hh"

namespace {

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Reads up to "\r\n\r\n"; the head without it, or "" when the peer closed.
std::string readHead(SOCKET s) {
  std::string head;
  char c;
  while (head.size() < 65536 && recv(s, &c, 1, 0) == 1) {
    head += c;
    if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) return head;
  }
  return "";
}

bool sendAll(SOCKET s, std::string const& data) {
  size_t done = 0;
  while (done < data.size()) {
    int n = send(s, data.data() + done, (int)(data.size() - done), 0);
    if (n <= 0) return false;
    done += (size_t)n;
  }
  return true;
}

std::string header(std::string const& head, char const* name) {
  size_t at = head.find(std::string("\r\n") + name + ":");
  if (at == std::string::npos) return "";
  at += strlen(name) + 3;
  while (at < head.size() && head[at] == ' ') ++at;
  return head.substr(at, head.find("\r\n", at) - at);
}

// The tunnel side of a camera: a GET that stays open for everything it sends,
// a POST whose base-64 body carries the RTSP requests.
class TunnelPeer {
public:
  enum GetAnswer { kOk, kUnauthorized, kSilent, kEndlessHeaders, kSlowEndlessHeaders };
  // What follows the answer to OPTIONS on the GET: pieces, each after a pause.
  struct Piece {
    int pauseMs;
    std::string bytes;
  };
  // answerDelayMs: no RTSP answer comes sooner than that after the GET's
  // answer head, a pause in the GET's stream that does not depend on how long
  // the client's request took to come through the POST;
  // closeGet: the GET connection is closed after the pieces.
  TunnelPeer(GetAnswer get, std::string extraAfterOptions = "", int answerDelayMs = 0,
             std::vector<Piece> pieces = {}, bool closeGet = false)
      : get_(get), extra_(extraAfterOptions), delay_(answerDelayMs), pieces_(pieces),
        closeGet_(closeGet) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, (sockaddr*)&a, sizeof a);
    int len = sizeof a;
    getsockname(listener_, (sockaddr*)&a, &len);
    port_ = ntohs(a.sin_port);
    listen(listener_, 4);
    thread_ = std::thread([this] { run(); });
  }
  ~TunnelPeer() {
    stop_ = true;
    closesocket(listener_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (SOCKET s : open_) closesocket(s);
    }
    thread_.join();
    for (auto& t : posts_) t.join();
  }
  uint16_t port() const { return port_; }
  // The GET's answer gives this body length (before the client connects).
  void setBodyLength(size_t bytes) { bodyLength_ = bytes; }
  // The bytes of the answer to the first OPTIONS, on the GET.
  size_t optionsReplyBytes() {
    std::lock_guard<std::mutex> l(mutex_);
    return optionsReply_;
  }
  std::string getHead() {
    std::lock_guard<std::mutex> l(mutex_);
    return getHead_;
  }
  std::string postHead() {
    std::lock_guard<std::mutex> l(mutex_);
    return postHead_;
  }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> l(mutex_);
    return requests_;
  }
  // The endless answer head could no longer be sent: the client closed the GET.
  bool headRefused() const { return headRefused_; }

private:
  void run() {
    while (!stop_) {
      SOCKET s = accept(listener_, NULL, NULL);
      if (s == INVALID_SOCKET) return;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        open_.push_back(s);
      }
      std::string head = readHead(s);
      if (head.compare(0, 4, "GET ") == 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        getHead_ = head;
        get_sock_ = s;
        getAnswered_ = std::chrono::steady_clock::now();
        if (get_ == kOk)
          sendAll(
              s,
              "HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n"
              "Cache-Control: no-cache\r\n" +
                  (bodyLength_ ? "Content-Length: " + std::to_string(bodyLength_) + "\r\n" : "") +
                  "\r\n");
        else if (get_ == kUnauthorized)
          sendAll(s,
                  "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"cam\"\r\n"
                  "Content-Length: 0\r\n\r\n");
        else if (get_ == kEndlessHeaders || get_ == kSlowEndlessHeaders)
          posts_.emplace_back([this, s] { endlessHeaders(s, get_ == kSlowEndlessHeaders); });
      } else if (head.compare(0, 5, "POST ") == 0) {
        {
          std::lock_guard<std::mutex> lock(mutex_);
          postHead_ = head;
        }
        posts_.emplace_back([this, s] { readPost(s); });
      }
    }
  }

  void readPost(SOCKET s) {
    std::string text, plain;
    char buf[4096];
    for (;;) {
      int n = recv(s, buf, sizeof buf, 0);
      if (n <= 0) return;
      text.append(buf, (size_t)n);
      size_t whole = text.size() / 4 * 4;
      if (whole == 0) continue;
      unsigned size = 0;
      std::string chunk = text.substr(0, whole);
      text.erase(0, whole);
      unsigned char* decoded = base64Decode(chunk.c_str(), size, False);
      plain.append((char*)decoded, size);
      delete[] decoded;
      size_t end;
      while ((end = plain.find("\r\n\r\n")) != std::string::npos) {
        std::string request = plain.substr(0, end + 4);
        plain.erase(0, end + 4);
        answer(request);
      }
    }
  }

  // Header lines without end, until the client closes the connection: as fast
  // as they go, or slowly (one line each 50 ms, so the head stays small).
  void endlessHeaders(SOCKET s, bool slow) {
    sendAll(s, "HTTP/1.0 200 OK\r\n");
    std::string lines;
    for (int i = 0; i < (slow ? 1 : 64); ++i)
      lines += "X-Pad-" + std::to_string(i) + ": " + std::string(100, 'p') + "\r\n";
    while (!stop_) {
      if (!sendAll(s, lines)) {
        headRefused_ = true;
        return;
      }
      if (slow) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  void answer(std::string const& request) {
    std::chrono::steady_clock::time_point answered;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      answered = getAnswered_;
    }
    if (delay_ > 0) std::this_thread::sleep_until(answered + std::chrono::milliseconds(delay_));
    std::string cseq = header(request, "CSeq");
    SOCKET g;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      g = get_sock_;
    }
    std::string reply = "RTSP/1.0 200 OK\r\nCSeq: " + cseq +
                        "\r\nPublic: OPTIONS, DESCRIBE\r\n\r\n";
    bool options = request.compare(0, 8, "OPTIONS ") == 0;
    if (options) reply += extra_;
    if (options) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (optionsReply_ == 0) optionsReply_ = reply.size();
    }
    sendAll(g, reply);
    if (!options) return;
    for (Piece const& p : pieces_) {
      std::this_thread::sleep_for(std::chrono::milliseconds(p.pauseMs));
      sendAll(g, p.bytes);
    }
    if (closeGet_) shutdown(g, SD_BOTH);
  }

  GetAnswer get_;
  std::string extra_;
  int delay_;
  std::vector<Piece> pieces_;
  bool closeGet_;
  std::atomic<size_t> bodyLength_{0};
  size_t optionsReply_ = 0;
  SOCKET listener_;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<bool> headRefused_{false};
  std::mutex mutex_;
  std::vector<SOCKET> open_;
  SOCKET get_sock_ = INVALID_SOCKET;
  std::chrono::steady_clock::time_point getAnswered_;
  std::string getHead_, postHead_;
  std::vector<std::string> requests_;
  std::vector<std::thread> posts_;
  std::thread thread_;
};

RTSPTunnelBridge* makeBridge(UsageEnvironment& env) { return createHTTPTunnelBridge(env); }

class TunnelTest : public ::testing::Test {
protected:
  TunnelTest() {
    OskaRTSPClient::setTunnelBridgeFactory(makeBridge);
    scheduler = BasicTaskScheduler::createNew();
    env = BasicUsageEnvironment::createNew(*scheduler);
  }
  ~TunnelTest() override {
    if (client) Medium::close(client);
    env->reclaim();
    delete scheduler;
  }
  OskaRTSPClient* connect(TunnelPeer& peer) {
    client = OskaRTSPClient::createNew(*env, 0, "VELTRIX_MEDIA_PLAYER", peer.port());
    return client;
  }
  // A login in the URL puts the GET on WinInet (its answers to a 401); without
  // one the GET runs on the bridge's own connection.
  std::string url(TunnelPeer& peer, char const* login = "") {
    return std::string("rtsp://") + login + "127.0.0.1:" + std::to_string(peer.port()) + "/live";
  }
  BasicTaskScheduler* scheduler;
  UsageEnvironment* env;
  OskaRTSPClient* client = nullptr;
};

TEST_F(TunnelTest, RequestsGoOnThePostAndAnswersComeOnTheGetWithOneCookie) {
  TunnelPeer peer(TunnelPeer::kOk);
  connect(peer);
  for (int i = 0; i < 2; ++i) {
    char* pub = client->sendOptionsCmd(url(peer).c_str());
    ASSERT_NE(nullptr, pub) << env->getResultMsg();
    EXPECT_STREQ("OPTIONS, DESCRIBE", pub);
    delete[] pub;
  }
  EXPECT_EQ(200, client->fLastResponseCode);
  std::string get = peer.getHead(), post = peer.postHead();
  EXPECT_EQ(0u, get.find("GET /live HTTP/1.0\r\n")) << get;
  EXPECT_EQ(0u, post.find("POST /live HTTP/1.0\r\n")) << post;
  EXPECT_EQ("application/x-rtsp-tunnelled", header(get, "Accept")) << get;
  EXPECT_EQ("application/x-rtsp-tunnelled", header(post, "Content-Type")) << post;
  std::string cookie = header(get, "x-sessioncookie");
  EXPECT_EQ(23u, cookie.size()) << get;
  EXPECT_EQ(cookie, header(post, "x-sessioncookie")) << post;
  EXPECT_EQ("", header(get, "Authorization"));
  auto requests = peer.requests();
  ASSERT_EQ(2u, requests.size());
  EXPECT_EQ(0u, requests[1].find("OPTIONS rtsp://127.0.0.1:"));
}

TEST_F(TunnelTest, ABurstLargerThanOneCopyArrivesWholeAndInOrder) {
  // Interleaved packets after the answer: 200,000 bytes in "$" frames, each
  // numbered, so a lost or reordered piece shows.
  std::string burst;
  for (int i = 0; burst.size() < 200000; ++i) {
    std::string body(1400, (char)('a' + i % 26));
    memcpy(&body[0], &i, sizeof i);
    burst += std::string("$\0", 2) + (char)(body.size() >> 8) + (char)(body.size() & 0xff) + body;
  }
  TunnelPeer peer(TunnelPeer::kOk, burst);
  connect(peer);
  char* pub = client->sendOptionsCmd(url(peer).c_str());
  ASSERT_NE(nullptr, pub) << env->getResultMsg();
  delete[] pub;
  std::string got;
  int s = client->socketNum();
  int64_t deadline = nowMs() + 20000;
  char buf[65536];
  while (got.size() < burst.size() && nowMs() < deadline) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET((SOCKET)s, &set);
    timeval tv = {1, 0};
    if (select(s + 1, &set, NULL, NULL, &tv) <= 0) continue;
    int n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) break;
    got.append(buf, (size_t)n);
  }
  EXPECT_EQ(burst.size(), got.size());
  EXPECT_TRUE(got == burst);
}

// Reads the RTSP client's socket until want bytes came, the connection
// ended, or limitMs passed.
struct ClientRead {
  std::string got;
  bool ended = false;
};
ClientRead readClient(int s, size_t want, int limitMs) {
  ClientRead r;
  int64_t deadline = nowMs() + limitMs;
  char buf[65536];
  while (r.got.size() < want && nowMs() < deadline) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET((SOCKET)s, &set);
    timeval tv = {0, 200000};
    if (select(s + 1, &set, NULL, NULL, &tv) <= 0) continue;
    int n = recv(s, buf, sizeof buf, 0);
    if (n <= 0) {
      r.ended = true;
      break;
    }
    r.got.append(buf, (size_t)n);
  }
  return r;
}

std::string interleavedData(int packets, char fill) {
  std::string out;
  for (int i = 0; i < packets; ++i) out += std::string("$\0\x05\x78", 4) + std::string(1400, fill);
  return out;
}

// The camera's pauses longer than the 2 s the GET's answer may take: 2.5 s
// of silence on the GET before the first RTSP answer (the client waits 3 s
// from its request, sent after the GET was answered), and 2.5 s of silence
// in the middle of the stream. The tunnel holds through both.
TEST_F(TunnelTest, PausesOfTheCameraLongerThanTwoSecondsKeepTheTunnel) {
  std::string before = interleavedData(20, 'a'), after = interleavedData(20, 'b');
  struct PauseCase {
    const char* name;
    int answerDelayMs;
    std::vector<TunnelPeer::Piece> pieces;
  };
  const PauseCase cases[] = {
      {"an answer 2.5 s after the GET's", 2500, {}},
      {"2.5 s of silence mid-stream", 0, {{0, before}, {2500, after}}},
  };
  for (PauseCase const& t : cases) {
    SCOPED_TRACE(t.name);
    TunnelPeer peer(TunnelPeer::kOk, "", t.answerDelayMs, t.pieces);
    connect(peer);
    char* pub = client->sendOptionsCmd(url(peer).c_str());
    ASSERT_NE(nullptr, pub) << env->getResultMsg();
    delete[] pub;
    std::string want;
    for (auto const& p : t.pieces) want += p.bytes;
    ClientRead r = readClient(client->socketNum(), want.size(), 20000);
    EXPECT_FALSE(r.ended);
    EXPECT_TRUE(r.got == want) << r.got.size() << " of " << want.size() << " bytes";
    if (!t.pieces.empty()) {
      // And the tunnel still carries requests and answers after the pause.
      pub = client->sendOptionsCmd(url(peer).c_str());
      EXPECT_NE(nullptr, pub) << env->getResultMsg();
      delete[] pub;
    }
    Medium::close(client);
    client = nullptr;
  }
}

// The camera closes the GET: the RTSP client's connection ends at once, with
// what came before it delivered.
TEST_F(TunnelTest, AGetClosedByTheCameraEndsTheClientsConnection) {
  std::string data = interleavedData(10, 'c');
  TunnelPeer peer(TunnelPeer::kOk, "", 0, {{0, data}}, true);
  connect(peer);
  char* pub = client->sendOptionsCmd(url(peer).c_str());
  ASSERT_NE(nullptr, pub) << env->getResultMsg();
  delete[] pub;
  ClientRead r = readClient(client->socketNum(), data.size() + 1, 10000);
  EXPECT_TRUE(r.ended);
  EXPECT_TRUE(r.got == data) << r.got.size() << " of " << data.size() << " bytes";
}

// A GET whose answer gives a Content-Length ends there, with the camera
// still sending: the RTSP client gets the body's bytes and then its
// connection's end, nothing beyond.
TEST_F(TunnelTest, AGetBodyOfGivenLengthEndsTheClientsConnectionAtItsEnd) {
  std::string data = interleavedData(20, 'l'), beyond = interleavedData(5, 'x');
  TunnelPeer peer(TunnelPeer::kOk, "", 0, {{0, data}, {200, beyond}});
  // The OPTIONS answer (its CSeq is the client's first) and half the data.
  size_t cut = data.size() / 2 + 3;
  peer.setBodyLength(
      std::string("RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: OPTIONS, DESCRIBE\r\n\r\n").size() + cut);
  connect(peer);
  char* pub = client->sendOptionsCmd(url(peer).c_str());
  ASSERT_NE(nullptr, pub) << env->getResultMsg();
  delete[] pub;
  ASSERT_EQ(std::string("RTSP/1.0 200 OK\r\nCSeq: 1\r\nPublic: OPTIONS, DESCRIBE\r\n\r\n").size(),
            peer.optionsReplyBytes());
  ClientRead r = readClient(client->socketNum(), data.size() + beyond.size(), 10000);
  EXPECT_TRUE(r.ended);
  EXPECT_TRUE(r.got == data.substr(0, cut)) << r.got.size() << " bytes, " << cut << " in the body";
}

// A GET answered with header lines that never end, flooding or slow, on the
// bridge's own connection and on WinInet's: the answer is not complete within
// its 2 s (or outgrows the head limit), the setup fails in time, and the GET's
// connection is really closed: the camera can send no more, so nothing of the
// given-up request reads on.
TEST_F(TunnelTest, EndlessHeadersOnTheGetFailTheSetupInTimeAndCloseTheGet) {
  for (char const* login : {"", "user:secret@"}) {
    for (TunnelPeer::GetAnswer get :
         {TunnelPeer::kEndlessHeaders, TunnelPeer::kSlowEndlessHeaders}) {
      SCOPED_TRACE(std::string(get == TunnelPeer::kEndlessHeaders ? "flooding" : "slow") +
                   (login[0] ? ", WinInet's connection" : ", the bridge's connection"));
      TunnelPeer peer(get);
      int64_t start = nowMs();
      connect(peer);
      char* pub = client->sendOptionsCmd(url(peer, login).c_str());
      EXPECT_EQ(nullptr, pub);
      EXPECT_EQ(0, client->fLastResponseCode);
      Medium::close(client);
      client = nullptr;
      EXPECT_LT(nowMs() - start, 10000);
      EXPECT_TRUE(peer.requests().empty());
      int64_t deadline = nowMs() + 10000;
      while (!peer.headRefused() && nowMs() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_TRUE(peer.headRefused()) << "the given-up GET still takes the camera's head";
    }
  }
}

// The GET on WinInet reaches the camera through the client's relay: the same
// request, and the tunnel carries requests and answers as on the bridge's own.
TEST_F(TunnelTest, AGetOnWinInetCarriesTheTunnelLikeTheBridgesOwn) {
  TunnelPeer peer(TunnelPeer::kOk);
  connect(peer);
  char* pub = client->sendOptionsCmd(url(peer, "user:secret@").c_str());
  ASSERT_NE(nullptr, pub) << env->getResultMsg();
  EXPECT_STREQ("OPTIONS, DESCRIBE", pub);
  delete[] pub;
  std::string get = peer.getHead();
  EXPECT_EQ(0u, get.find("GET /live HTTP/1.0\r\n")) << get;
  EXPECT_EQ("127.0.0.1:" + std::to_string(peer.port()), header(get, "Host")) << get;
  EXPECT_EQ("application/x-rtsp-tunnelled", header(get, "Accept")) << get;
  EXPECT_EQ(23u, header(get, "x-sessioncookie").size()) << get;
  EXPECT_EQ(std::string::npos, get.find("\r\nProxy-")) << get;
}

struct FailCase {
  const char* name;
  TunnelPeer::GetAnswer get;
};

TEST_F(TunnelTest, AGetNotAnsweredWith200FailsTheSetupAndClosesWithinSixSeconds) {
  const FailCase cases[] = {{"401", TunnelPeer::kUnauthorized},
                            {"never answered", TunnelPeer::kSilent}};
  for (const FailCase& t : cases) {
    SCOPED_TRACE(t.name);
    TunnelPeer peer(t.get);
    int64_t start = nowMs();
    connect(peer);
    char* pub = client->sendOptionsCmd(url(peer).c_str());
    EXPECT_EQ(nullptr, pub);
    EXPECT_EQ(1, client->describeStatus());
    EXPECT_EQ(0, client->fLastResponseCode);
    Medium::close(client);
    client = nullptr;
    EXPECT_LT(nowMs() - start, 6000);
    EXPECT_TRUE(peer.requests().empty());
  }
}

TEST(TunnelBridge, AListenerClosesAStrangerAndTakesTheClientsSocket) {
  BasicTaskScheduler* scheduler = BasicTaskScheduler::createNew();
  UsageEnvironment* env = BasicUsageEnvironment::createNew(*scheduler);
  RTSPTunnelBridge* bridge = createHTTPTunnelBridge(*env);
  ASSERT_NE(nullptr, bridge);

  auto boundSocket = [](sockaddr_in& local) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, (sockaddr*)&local, sizeof local);
    int len = sizeof local;
    getsockname(s, (sockaddr*)&local, &len);
    return s;
  };
  sockaddr_in ours, strangers, listener = {};
  SOCKET mine = boundSocket(ours), stranger = boundSocket(strangers);
  volatile char stop = 0;
  ASSERT_TRUE(bridge->start(listener, &stop, ours));
  ASSERT_EQ(0, connect(stranger, (sockaddr*)&listener, sizeof listener));
  // The stranger's connection is closed: its read ends (0 or an error).
  fd_set set;
  FD_ZERO(&set);
  FD_SET(stranger, &set);
  timeval tv = {10, 0};
  ASSERT_EQ(1, select(0, &set, NULL, NULL, &tv));
  char c;
  EXPECT_LE(recv(stranger, &c, 1, 0), 0);

  ASSERT_EQ(0, connect(mine, (sockaddr*)&listener, sizeof listener));
  FD_ZERO(&set);
  FD_SET(mine, &set);
  tv = {1, 0};
  EXPECT_EQ(0, select(0, &set, NULL, NULL, &tv));   // accepted and kept open

  int64_t start = nowMs();
  bridge->close();
  delete bridge;
  EXPECT_LT(nowMs() - start, 5500);
  closesocket(mine);
  closesocket(stranger);
  env->reclaim();
  delete scheduler;
}

}   // namespace
