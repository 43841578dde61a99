// A whole RTSP conversation as a server (or anything posing as one) could
// answer it: the input is everything the server sends, in order, and the
// client runs OPTIONS, DESCRIBE with a password (401 challenges, redirections),
// SETUP of every subsession over TCP, PLAY and TEARDOWN against it. Headers
// covered: WWW-Authenticate, Transport, Range, RTP-Info, Content-Length,
// Content-Base, Location, Session; '$'-framed packets between responses.
#include <sys/socket.h>
#include <unistd.h>
#include <cstdint>

#include "BasicUsageEnvironment.hh"
#include "RTSPClient.hh"
#include "session_setup.h"

namespace {

// Reads the server's side from a socket pair instead of connecting anywhere;
// every reconnection (a redirection) goes on reading the same stream.
class PairedRTSPClient : public RTSPClient {
public:
  PairedRTSPClient(UsageEnvironment& env, int serverEnd)
      : RTSPClient(env, 0, "fuzz", 0), fServerEnd(serverEnd) {}
  ~PairedRTSPClient() override {}

protected:
  int createConnectionSocket() override { return dup(fServerEnd); }
  Boolean connectToServer(int, netAddressBits, portNumBits) override { return True; }

private:
  int fServerEnd;
};

}   // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return 0;
  // The server's bytes, then its end of the stream; the client's requests
  // stay unread in the pair's buffer.
  size_t sent = 0;
  while (sent < size) {
    ssize_t n = send(pair[1], data + sent, size - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += (size_t)n;
  }
  shutdown(pair[1], SHUT_WR);

  TaskScheduler* scheduler = BasicTaskScheduler::createNew();
  UsageEnvironment* env = BasicUsageEnvironment::createNew(*scheduler);
  PairedRTSPClient* client = new PairedRTSPClient(*env, pair[0]);
  char const* url = "rtsp://127.0.0.1:8554/live";
  delete[] client->sendOptionsCmd(url);
  char* sdp = client->describeWithPassword(url, "admin", "secret");
  if (sdp != nullptr) {
    MediaSession* session = MediaSession::createNew(*env, sdp);
    if (session != nullptr) {
      MediaSubsessionIterator it(*session);
      bool any = false;
      while (MediaSubsession* sub = it.next())
        if (initiateOnLoopback(*sub) && client->setupMediaSubsession(*sub, False, True)) any = true;
      if (any && client->playMediaSession(*session)) client->teardownMediaSession(*session);
      Medium::close(session);
    }
    delete[] sdp;
  }
  Medium::close(client);
  close(pair[0]);
  close(pair[1]);
  env->reclaim();
  delete scheduler;
  return 0;
}
