#pragma once
// A scripted RTSP server on 127.0.0.1 for the client's edge cases: each
// request read gets the next scripted answer, sent in timed pieces.
#include <string>
#include <vector>
#include <thread>
#include <mutex>
#include <atomic>
#include <stdint.h>

struct PeerPiece {
  std::string bytes;   // "{cseq}" and "{port}" become the request's CSeq and our port
  int delayMs = 0;     // before the bytes are sent
};

struct PeerAnswer {
  std::vector<PeerPiece> pieces;
  bool closeAfter = false;   // close the connection after this answer
  bool stall = false;        // then send nothing more until the peer stops
};

// A plain answer sent at once.
PeerAnswer answer(std::string text);

class ScriptedRtspPeer {
public:
  explicit ScriptedRtspPeer(std::vector<PeerAnswer> script);
  ~ScriptedRtspPeer();
  uint16_t port() const { return port_; }
  std::string url(char const* path = "/stream") const;
  std::vector<std::string> requests();   // every request read, in order
  int connections() const { return connections_; }

private:
  void run();
  bool serve(int conn);
  int listener_ = -1;
  uint16_t port_ = 0;
  std::vector<PeerAnswer> script_;
  size_t next_ = 0;
  std::mutex mutex_;
  std::vector<std::string> requests_;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> current_{-1};
  std::thread thread_;
};
