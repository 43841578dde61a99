// URL splitting with credentials, the MJPEG response-header check, the
// cutting of a multipart body into frames, whatever the read sizes, and the
// plain tunnel GET's heads.
#include <gtest/gtest.h>
#include "http_url.h"
#include "mjpeg_parts.h"
#include "http_answer.h"
#include "tunnel_answer.h"

#include <string.h>
#include <algorithm>

namespace {

struct UrlCase {
  const char* url;
  bool ok;
  const char* scheme;
  const char* host;
  unsigned port;
  const char* user;
  const char* password;
  const char* path;
};

TEST(SplitURL, SchemesPortsCredentialsAndPaths) {
  const UrlCase cases[] = {
      {"http://cam/live.cgi", true, "http", "cam", 80, "", "", "/live.cgi"},
      {"https://cam", true, "https", "cam", 443, "", "", "/"},
      {"ftp://cam/x", true, "ftp", "cam", 21, "", "", "/x"},
      {"rtsp://cam:8554/a/b", true, "rtsp", "cam", 8554, "", "", "/a/b"},
      // No "://" after the first ':': http from the first character.
      {"cam:8080/video.mjpg", true, "http", "cam", 8080, "", "", "/video.mjpg"},
      {"cam", true, "http", "cam", 80, "", "", "/"},
      {"http://admin:secret@cam:81/v", true, "http", "cam", 81, "admin", "secret", "/v"},
      {"http://admin@cam/v", true, "http", "cam", 80, "admin", "", "/v"},
      // Encoded credentials are decoded and never move the host.
      {"http://a%40b:p%3A%2F%40%25%3F%23@cam:82/v", true, "http", "cam", 82, "a@b", "p:/@%?#",
       "/v"},
      {"http://u:p%0Aq@cam/", true, "http", "cam", 80, "u", "p\nq", "/"},
      // An '@' in the path is not a credential separator.
      {"http://cam/a@b", true, "http", "cam", 80, "", "", "/a@b"},
      {"http://", false, "", "", 0, "", "", ""},
      {"http://u:p@/x", false, "", "", 0, "", "", ""},
      {"http://cam:/x", false, "", "", 0, "", "", ""},
      {"http://cam:0/x", false, "", "", 0, "", "", ""},
      {"http://cam:65536/x", false, "", "", 0, "", "", ""},
      {"http://cam:80a/x", false, "", "", 0, "", "", ""},
      {"http:/cam", false, "", "", 0, "", "", ""},
      {"http://u:%zz@cam/", false, "", "", 0, "", "", ""},
      {"http://u:%4@cam/", false, "", "", 0, "", "", ""},
      {"http://c am/", false, "", "", 0, "", "", ""},
      {"http://ca\rm/", false, "", "", 0, "", "", ""},
  };
  for (const UrlCase& t : cases) {
    SCOPED_TRACE(t.url);
    w3::SplitURL out;
    ASSERT_EQ(t.ok, w3::splitURL(t.url, out));
    if (!t.ok) continue;
    EXPECT_EQ(t.scheme, out.scheme);
    EXPECT_EQ(t.host, out.host);
    EXPECT_EQ(t.port, out.port);
    EXPECT_EQ(t.user, out.user);
    EXPECT_EQ(t.password, out.password);
    EXPECT_EQ(t.path, out.path);
  }
  w3::SplitURL out;
  EXPECT_FALSE(w3::splitURL(std::string("http://ca\0m/", 12), out));
}

TEST(SplitURL, EncodedCredentialsComeBackAsTheyWere) {
  const char* const texts[] = {"admin", "pass word", "a@b",       "x:y/z",
                               "100%",  "q?#",       "t\tab\x7f", "caf\xc3\xa9"};
  for (const char* user : texts)
    for (const char* password : texts) {
      std::string url = "http://" + w3::encodeCredential(user) + ":" +
                        w3::encodeCredential(password) + "@cam:8080/video";
      SCOPED_TRACE(url);
      w3::SplitURL out;
      ASSERT_TRUE(w3::splitURL(url, out));
      EXPECT_EQ(user, out.user);
      EXPECT_EQ(password, out.password);
      EXPECT_EQ("cam", out.host);
      EXPECT_EQ(8080, out.port);
    }
  // Ordinary credentials give the URL byte for byte.
  EXPECT_EQ("admin", w3::encodeCredential("admin"));
  EXPECT_EQ("Pa55-w.rd_~!", w3::encodeCredential("Pa55-w.rd_~!"));
}

struct HeaderCase {
  const char* name;
  std::string headers;
  bool ok;
  const char* boundary;
};

TEST(MjpegHeaders, TheContentTypeLineGivesTheBoundary) {
  const std::string status = "HTTP/1.0 200 OK\r\n";
  const HeaderCase cases[] = {
      {"ffmpeg's form", status + "Content-Type: multipart/x-mixed-replace;boundary=ffmpeg\r\n\r\n",
       true, "ffmpeg"},
      {"after other headers",
       status + "Server: cam\r\nCache-Control: no-cache\r\nContent-Type: "
                "multipart/x-mixed-replace;boundary=--myb\r\n\r\n",
       true, "--myb"},
      {"LF line ends", "HTTP/1.0 200 OK\nContent-Type: multipart/x-mixed-replace;boundary=b\n\n",
       true, "b"},
      {"quoted", status + "Content-Type: multipart/x-mixed-replace;boundary=\"myboundary\"\r\n\r\n",
       true, "myboundary"},
      {"quoted, a parameter after it",
       status + "Content-Type: multipart/x-mixed-replace;boundary=\"a b;c\";charset=x\r\n", true,
       "a b;c"},
      {"quoted with an escaped quote",
       status + "Content-Type: multipart/x-mixed-replace;boundary=\"a\\\"b\"\r\n", true, "a\"b"},
      {"quote not closed", status + "Content-Type: multipart/x-mixed-replace;boundary=\"myb\r\n",
       false, ""},
      {"empty quotes", status + "Content-Type: multipart/x-mixed-replace;boundary=\"\"\r\n", false,
       ""},
      {"image/jpeg", status + "Content-Type: image/jpeg\r\n\r\n", false, ""},
      {"no space after the colon", status + "Content-Type:multipart/x-mixed-replace;boundary=b\r\n",
       false, ""},
      {"space before boundary", status + "Content-Type: multipart/x-mixed-replace; boundary=b\r\n",
       false, ""},
      {"empty boundary", status + "Content-Type: multipart/x-mixed-replace;boundary=\r\n", false,
       ""},
      {"no boundary", status + "Content-Type: multipart/x-mixed-replace\r\n", false, ""},
      {"lower-case header name", status + "content-type: multipart/x-mixed-replace;boundary=b\r\n",
       false, ""},
      {"no content type", status + "Server: cam\r\n\r\n", false, ""},
      {"a NUL",
       status + std::string("Content-Type: multipart/x-mixed-replace;boundary=b\0x\r\n", 55), false,
       ""},
      {"over 1023 bytes",
       status + "X-Pad: " + std::string(1000, 'p') +
           "\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n",
       false, ""},
  };
  for (const HeaderCase& t : cases) {
    SCOPED_TRACE(t.name);
    std::string boundary = "stale";
    EXPECT_EQ(t.ok, mjpeg::readBoundary(t.headers.data(), t.headers.size(), boundary));
    EXPECT_EQ(t.boundary, boundary);
  }
}

class Frames : public mjpeg::FrameSink {
public:
  std::vector<std::string> got;
  void onFrame(const uint8_t* data, size_t size) override {
    got.push_back(std::string((const char*)data, size));
  }
};

std::string part(const std::string& jpeg) {
  return "--ffmpeg\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(jpeg.size()) +
         "\r\n\r\n" + jpeg + "\r\n";
}

// Feeds the body to a splitter in reads of the given sizes (cycled), never more
// than the room the splitter has for the read.
Frames feed(const std::string& body, std::vector<size_t> sizes, mjpeg::PartSplitter& splitter) {
  Frames frames;
  size_t at = 0, i = 0;
  while (at < body.size()) {
    uint8_t* to = splitter.nextRead();
    size_t n = std::min({sizes[i++ % sizes.size()], body.size() - at, splitter.room()});
    memcpy(to, body.data() + at, n);
    splitter.afterRead(n, frames);
    at += n;
  }
  return frames;
}

TEST(MjpegParts, EveryPartIsOneFrameEndingBeforeTheBoundaryWhateverTheReads) {
  std::vector<std::string> jpegs;
  for (int i = 0; i < 40; ++i)
    jpegs.push_back("\xff\xd8" + std::string(1 + i * 37 % 300, (char)('a' + i % 26)) + "\xff\xd9");
  jpegs.push_back("\xff\xd8" + std::string(9000, 'L') + "\xff\xd9");   // over two reads
  std::string body;
  for (auto& j : jpegs) body += part(j);
  body += "--ffmpeg\r\n";   // the next part has begun

  const std::vector<std::vector<size_t>> readings = {
      {4096},
      {1},
      {3},
      {7, 1, 4095},
      {9},
      {17, 2},
      {5, 4096, 6},
      // As much as there is room for, and a part's worth after a few bytes.
      {mjpeg::PartSplitter::kBufferSize},
      {3, 9000},
  };
  for (auto const& sizes : readings) {
    SCOPED_TRACE(testing::PrintToString(sizes));
    mjpeg::PartSplitter splitter("ffmpeg");
    Frames frames = feed(body, sizes, splitter);
    ASSERT_EQ(jpegs.size(), frames.got.size());
    for (size_t i = 0; i < jpegs.size(); ++i) EXPECT_EQ(jpegs[i] + "\r\n--", frames.got[i]);
    EXPECT_EQ(0u, splitter.lostBytes());
  }
}

TEST(MjpegParts, LargePartsArriveWholeWhereverTheyLieInTheBuffer) {
  // 1080p-sized parts whose data is full of near misses of the boundary (its
  // first bytes, cut short), read in pieces that leave a part's beginning
  // behind each frame: the buffer must hand on every frame unchanged as the
  // bytes left behind move.
  std::vector<std::string> jpegs;
  for (int i = 0; i < 12; ++i) {
    std::string data;
    const size_t size = 150000 + (size_t)i * 23017;
    for (size_t at = 0; data.size() < size; ++at) {
      data += (char)(at * 131 + i);
      if (at % 97 == 0) data += std::string("ffmpe").substr(0, 1 + at % 5) + "x";
    }
    jpegs.push_back("\xff\xd8" + data + "\xff\xd9");
  }
  std::string body;
  for (auto& j : jpegs) body += part(j);
  body += "--ffmpeg\r\n";
  for (auto const& sizes : std::vector<std::vector<size_t>>{
           {mjpeg::PartSplitter::kBufferSize}, {65536, 1000}, {300001}, {4096, 250000}}) {
    SCOPED_TRACE(testing::PrintToString(sizes));
    mjpeg::PartSplitter splitter("ffmpeg");
    Frames frames = feed(body, sizes, splitter);
    ASSERT_EQ(jpegs.size(), frames.got.size());
    for (size_t i = 0; i < jpegs.size(); ++i)
      EXPECT_TRUE(jpegs[i] + "\r\n--" == frames.got[i]) << i;
    EXPECT_EQ(0u, splitter.lostBytes());
  }
}

TEST(MjpegParts, SmallPartsNeverPileUpInTheBuffer) {
  std::string body;
  const int count = 2000;
  for (int i = 0; i < count; ++i) body += part("\xff\xd8xy\xff\xd9");
  body += "--ffmpeg\r\n";
  mjpeg::PartSplitter splitter("ffmpeg");
  Frames frames = feed(body, {4096}, splitter);
  // Each read gives all the parts it completed: none waits for a later read.
  EXPECT_EQ((size_t)count, frames.got.size());
  EXPECT_LT(splitter.buffered(), 4096u);
  EXPECT_EQ(0u, splitter.lostBytes());
}

TEST(MjpegParts, APartLargerThanTheBufferIsDroppedWholeAndTheNextArrives) {
  std::string huge = "\xff\xd8" + std::string(mjpeg::PartSplitter::kBufferSize, 'H') + "\xff\xd9";
  std::string body = part(
                         "\xff\xd8"
                         "first"
                         "\xff\xd9") +
                     part(huge) +
                     part(
                         "\xff\xd8"
                         "after"
                         "\xff\xd9") +
                     "--ffmpeg\r\n";
  for (auto const& sizes :
       std::vector<std::vector<size_t>>{{4096, 1000}, {mjpeg::PartSplitter::kBufferSize}}) {
    SCOPED_TRACE(testing::PrintToString(sizes));
    mjpeg::PartSplitter splitter("ffmpeg");
    Frames frames = feed(body, sizes, splitter);
    ASSERT_EQ(2u, frames.got.size());
    EXPECT_EQ(
        "\xff\xd8"
        "first"
        "\xff\xd9\r\n--",
        frames.got[0]);
    EXPECT_EQ(
        "\xff\xd8"
        "after"
        "\xff\xd9\r\n--",
        frames.got[1]);
    EXPECT_GT(splitter.lostBytes(), huge.size() - mjpeg::PartSplitter::kReadSize * 2);
  }
}

TEST(TunnelAnswer, TheGetHeadIsWrittenHeaderForHeader) {
  EXPECT_EQ(w3::tunnelGetHead("/live", "cam", 8080, "x-sessioncookie: abc\r\n", "Agent/1"),
            "GET /live HTTP/1.0\r\nAccept: application/x-rtsp-tunnelled\r\nx-sessioncookie: abc\r\n"
            "Host: cam:8080\r\nUser-Agent: Agent/1\r\nPragma: no-cache\r\nConnection: "
            "Keep-Alive\r\n\r\n");
  EXPECT_NE(std::string::npos,
            w3::tunnelGetHead("/", "cam", 80, "", "A").find("\r\nHost: cam\r\n"));
}

struct AnswerCase {
  const char* name;
  std::string bytes;
  w3::TunnelAnswerParse result;
  int status;
  bool hasLength;
  uint64_t length;
};

// Each case read whole and as it arrives, one byte more at a time: no prefix
// decides earlier or otherwise than the whole.
TEST(TunnelAnswer, HeadsAreReadAsTheyArriveAndBadOnesRefused) {
  std::string longHead = "HTTP/1.0 200 OK\r\n";
  while (longHead.size() < w3::kTunnelAnswerHeadLimit)
    longHead += "X-Pad: " + std::string(90, 'p') + "\r\n";
  const AnswerCase cases[] = {
      {"ok", "HTTP/1.0 200 OK\r\nContent-Type: application/x-rtsp-tunnelled\r\n\r\nRTSP",
       w3::kAnswerComplete, 200, false, 0},
      {"bare LF, no reason", "HTTP/1.1 200\nCache-Control: no-cache\n\n", w3::kAnswerComplete, 200,
       false, 0},
      {"401", "HTTP/1.0 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", w3::kAnswerComplete, 401,
       true, 0},
      {"length twice alike",
       "HTTP/1.0 200 OK\r\ncontent-length: 32767\r\nCONTENT-LENGTH:32767 \r\n\r\n",
       w3::kAnswerComplete, 200, true, 32767},
      {"headers go on", "HTTP/1.0 200 OK\r\nX-Pad-0: ppp\r\nX-Pad-1: pp", w3::kAnswerIncomplete, 0,
       false, 0},
      {"endless head", longHead, w3::kAnswerRefused, 0, false, 0},
      {"not HTTP", "RTSP/1.0 200 OK\r\n\r\n", w3::kAnswerRefused, 0, false, 0},
      {"no status", "HTTP/1.0 OK\r\n\r\n", w3::kAnswerRefused, 0, false, 0},
      {"length not a number", "HTTP/1.0 200 OK\r\nContent-Length: 12x\r\n\r\n", w3::kAnswerRefused,
       0, false, 0},
      {"lengths differ", "HTTP/1.0 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
       w3::kAnswerRefused, 0, false, 0},
      {"length overflows", "HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n",
       w3::kAnswerRefused, 0, false, 0},
      {"NUL in head", std::string("HTTP/1.0 200 OK\r\nX: a\0b\r\n\r\n", 27), w3::kAnswerRefused, 0,
       false, 0},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.name);
    w3::TunnelAnswer a;
    ASSERT_EQ(c.result, w3::parseTunnelAnswer(c.bytes.data(), c.bytes.size(), &a));
    if (c.result == w3::kAnswerComplete) {
      EXPECT_EQ(c.status, a.status);
      EXPECT_EQ(c.hasLength, a.hasLength);
      EXPECT_EQ(c.length, a.contentLength);
      EXPECT_EQ(c.bytes.find("\n\n") != std::string::npos ? c.bytes.find("\n\n") + 2
                                                          : c.bytes.find("\r\n\r\n") + 4,
                a.headBytes);
    }
    size_t decided = 0;
    for (size_t n = 0; n <= c.bytes.size() && decided == 0; ++n) {
      if (w3::parseTunnelAnswer(c.bytes.data(), n, &a) != w3::kAnswerIncomplete) decided = n;
    }
    if (c.result == w3::kAnswerComplete) {
      EXPECT_EQ(a.headBytes, decided);
    }
  }
}

}   // namespace

namespace {

TEST(PlainGetAnswer, HeaderLinesAreFoundAndRebuiltAsTheHttpClientHandsThemOut) {
  const std::string head =
      "HTTP/1.1 401 Unauthorized\r\nwww-authenticate:  Digest realm=\"a\"\r\n"
      "WWW-Authenticate: Basic realm=\"cam\"\r\nno colon "
      "here\r\nContent-Type:multipart/x\r\n\r\nbody";
  EXPECT_EQ((std::vector<std::string>{"Digest realm=\"a\"", "Basic realm=\"cam\""}),
            w3::headerValues(head.data(), head.size(), "WWW-Authenticate"));
  EXPECT_TRUE(w3::headerValues(head.data(), head.size(), "Location").empty());
  EXPECT_EQ(
      "HTTP/1.1 401 Unauthorized\r\nwww-authenticate: Digest realm=\"a\"\r\n"
      "WWW-Authenticate: Basic realm=\"cam\"\r\nContent-Type: multipart/x\r\n\r\n",
      w3::rebuiltHeaders(head.data(), head.size()));
  EXPECT_TRUE(w3::basicChallenge({"Digest realm=\"a\"", "basic realm=\"cam\""}));
  EXPECT_FALSE(w3::basicChallenge({"Digest realm=\"a\"", "Basically"}));
}

TEST(PlainGetAnswer, OnlyRedirectsToTheSameCameraAreFollowed) {
  struct Case {
    const char* location;
    unsigned short port;
    const char* path;   // null: not followed
  } const cases[] = {
      {"/other.mjpg", 8080, "/other.mjpg"}, {"http://cam:8080/a?b", 8080, "/a?b"},
      {"HTTP://CAM:8080", 8080, "/"},       {"http://cam/a", 80, "/a"},
      {"http://cam:80/a", 80, "/a"},        {"http://cam/a", 8080, NULL},
      {"http://other:8080/a", 8080, NULL},  {"http://cam:80800/a", 8080, NULL},
      {"https://cam:8080/a", 8080, NULL},   {"other.mjpg", 8080, NULL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    std::string path;
    EXPECT_EQ(c.path != NULL, w3::sameCameraLocation(c.location, "cam", c.port, path));
    if (c.path) {
      EXPECT_EQ(c.path, path);
    }
  }
}

// Each body decoded whole and in reads of every size from 1 byte: the same
// data, the same end.
TEST(PlainGetAnswer, ChunkedBodiesDecodeInPlaceHoweverTheyArrive) {
  struct Case {
    const char* name;
    std::string body;
    std::string data;
    bool ended, failed;
  } const cases[] = {
      {"two chunks and the end", "a\r\n--ffmpeg\r\n\r\n5;x=1\r\nhello\r\n0\r\n\r\n",
       "--ffmpeg\r\nhello", true, false},
      {"a trailer", "3\r\nabc\r\n0\r\nX-T: 1\r\n\r\n", "abc", true, false},
      {"bare LF", "3\nabc\n0\n\n", "abc", true, false},
      {"still going", "3\r\nabc\r\n4\r\nde", "abcde", false, false},
      {"not a size", "zz\r\nabc", "", false, true},
      {"no line end after the data", "3\r\nabcX", "abc", false, true},
      {"size too long", "1234567890123456\r\n", "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t step = 1; step <= c.body.size(); ++step) {
      SCOPED_TRACE(step);
      std::vector<uint8_t> bytes(c.body.begin(), c.body.end());
      w3::ChunkedBody chunks;
      std::string data;
      for (size_t at = 0; at < bytes.size(); at += step) {
        size_t n = std::min(step, bytes.size() - at);
        size_t got = chunks.decode(bytes.data() + at, n);
        data.append((const char*)bytes.data() + at, got);
      }
      EXPECT_EQ(c.data, data);
      EXPECT_EQ(c.ended, chunks.ended());
      EXPECT_EQ(c.failed, chunks.failed());
    }
  }
}

TEST(TunnelAnswer, TheMjpegGetHeadHasNoConnectionLine) {
  EXPECT_EQ(
      "GET /video.mjpg HTTP/1.0\r\nAccept: */*\r\nHost: cam:8080\r\nUser-Agent: A\r\n"
      "Pragma: no-cache\r\n\r\n",
      w3::getHead("/video.mjpg", "*/*", "cam", 8080, "", "A", false));
}

}   // namespace
