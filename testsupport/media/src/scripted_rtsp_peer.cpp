/*
 * Answers RTSP requests on a loopback TCP port from one background thread. run() takes one
 * connection at a time and serve() reads, records and answers its requests, each using up the next
 * script entry; the position in the script carries over to later connections. The mutex guards the
 * recorded requests, which the test's thread copies, and the destructor ends the thread through
 * stop_, which the short polls notice.
 */
#include "scripted_rtsp_peer.h"
#include "NetCommon.h"
#include "GroupsockHelper.hh"

#include <string.h>
#include <chrono>

PeerAnswer answer(std::string text) {
  PeerAnswer a;
  a.pieces.push_back({std::move(text), 0});
  return a;
}

ScriptedRtspPeer::ScriptedRtspPeer(std::vector<PeerAnswer> script) : script_(std::move(script)) {
  initializeWinsockIfNecessary();
  listener_ = (int)socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(0x7F000001);
  bind(listener_, (sockaddr*)&a, sizeof a);
  listen(listener_, 4);
  // The bind used port 0, so the system chose the port and it has to be read back.
  socklen_t len = sizeof a;
  getsockname(listener_, (sockaddr*)&a, &len);
  port_ = ntohs(a.sin_port);
  // Started last, because run() uses the listener, port and script right away.
  thread_ = std::thread([this] { run(); });
}

ScriptedRtspPeer::~ScriptedRtspPeer() {
  stop_ = true;
  // Both this and run() take the descriptor with exchange(-1), so just one of them gets it and
  // closes it; the other sees -1.
  int c = current_.exchange(-1);
  if (c >= 0) closeSocket(c);
  closeSocket(listener_);
  thread_.join();
}

std::string ScriptedRtspPeer::url(char const* path) const {
  return "rtsp://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> ScriptedRtspPeer::requests() {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// Waits at most ms and also gives false on an error. For example, 1500 ms is split into 1 s and
// 500000 us.
static bool readable(int s, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET((unsigned)s, &set);
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  return select(s + 1, &set, NULL, NULL, &tv) > 0;
}

void ScriptedRtspPeer::run() {
  while (!stop_) {
    if (!readable(listener_, 50)) continue;
    int conn = (int)accept(listener_, NULL, NULL);
    if (conn < 0) return;
    ++connections_;
    current_ = conn;
    bool keep = serve(conn);
    // A stalled connection stays open, silent, until the peer stops.
    while (!keep && !stop_) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    int c = current_.exchange(-1);
    if (c >= 0) closeSocket(c);
    if (!keep) return;
  }
}

// Serves one connection; false after a stall (the peer then only waits to stop).
bool ScriptedRtspPeer::serve(int conn) {
  std::string pending;
  while (!stop_) {
    size_t end;
    // TCP may split or join requests. Bytes are gathered until the blank line, and what follows it
    // stays in pending for the next round.
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
      if (stop_) return true;
      if (!readable(conn, 50)) continue;
      char buf[2048];
      int n = recv(conn, buf, sizeof buf, 0);
      if (n <= 0) return true;
      pending.append(buf, n);
    }
    std::string request = pending.substr(0, end + 4);
    pending.erase(0, end + 4);
    std::string cseq;
    size_t c = request.find("CSeq: ");
    // For "CSeq: 3" the value starts 6 characters after c and runs to the line end, giving "3".
    // Without the header, {cseq} is replaced by nothing.
    if (c != std::string::npos) cseq = request.substr(c + 6, request.find("\r\n", c) - c - 6);
    PeerAnswer a;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
      // Once the script is used up, the request is still recorded but gets no answer, and run()
      // closes the connection.
      if (next_ >= script_.size()) return true;
      a = script_[next_++];
    }
    for (PeerPiece const& p : a.pieces) {
      // Long answers end as soon as the peer stops.
      for (int waited = 0; waited < p.delayMs && !stop_; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (stop_) return true;
      std::string bytes = p.bytes;
      size_t at;
      while ((at = bytes.find("{cseq}")) != std::string::npos) bytes.replace(at, 6, cseq);
      while ((at = bytes.find("{port}")) != std::string::npos)
        bytes.replace(at, 6, std::to_string(port_));
      send(conn, bytes.data(), (int)bytes.size(), 0);
    }
    if (a.stall) return false;
    if (a.closeAfter) return true;
  }
  return true;
}
