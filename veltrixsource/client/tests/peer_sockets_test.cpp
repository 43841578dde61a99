// Finding the process's connections to one peer among its handles, and shutting
// down only those asked for, on real loopback connections.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <string>
#include <vector>

#include "PeerSockets.hh"

namespace {

struct Winsock {
  Winsock() { WSAStartup(MAKEWORD(2, 2), &data); }
  ~Winsock() { WSACleanup(); }
  WSADATA data;
};

// A listener on loopback and the connections made to it, both ends kept.
struct Server {
  Server() {
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, (sockaddr*)&a, sizeof a);
    int len = sizeof a;
    getsockname(listener, (sockaddr*)&a, &len);
    port = ntohs(a.sin_port);
    listen(listener, 8);
  }
  ~Server() {
    for (SOCKET s : accepted) closesocket(s);
    for (SOCKET s : clients) closesocket(s);
    closesocket(listener);
  }
  // A new connection; its client end.
  SOCKET connectOne() {
    SOCKET c = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    EXPECT_EQ(0, connect(c, (sockaddr*)&a, sizeof a));
    accepted.push_back(accept(listener, NULL, NULL));
    clients.push_back(c);
    return c;
  }
  SOCKET listener;
  unsigned short port;
  std::vector<SOCKET> clients, accepted;
};

std::vector<SOCKET> handles(std::vector<PeerSockets::Connection> const& cs) {
  std::vector<SOCKET> out;
  for (auto const& c : cs) out.push_back((SOCKET)c.handle);
  return out;
}

// The server end of a connection: 0 once the client's end was shut down
// (the end of the stream), 1 when the byte sent came, -1 otherwise.
int serverSees(SOCKET client, SOCKET server) {
  send(client, "x", 1, 0);
  fd_set set;
  FD_ZERO(&set);
  FD_SET(server, &set);
  timeval tv = {10, 0};
  if (select(0, &set, NULL, NULL, &tv) != 1) return -1;
  char c;
  int n = recv(server, &c, 1, 0);
  return n == 1 ? 1 : n == 0 ? 0 : -1;
}

TEST(PeerSockets, FindsTheConnectionsToThePeerAndShutsDownOnlyThoseAsked) {
  Winsock winsock;
  Server camera, other;
  PeerSockets peers;
  ASSERT_TRUE(peers.resolve("127.0.0.1", camera.port));
  SOCKET first = camera.connectOne();
  other.connectOne();
  auto before = peers.find();
  // The client ends only: the accepted ends' peers are the clients' ports.
  EXPECT_EQ(std::vector<SOCKET>{first}, handles(before));

  SOCKET second = camera.connectOne();
  auto start = std::chrono::steady_clock::now();
  auto now = peers.find();
  long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
  RecordProperty("find_ms", std::to_string(ms));
  auto added = PeerSockets::added(before, now);
  EXPECT_EQ(std::vector<SOCKET>{second}, handles(added));

  peers.shutDown(added);
  EXPECT_EQ(0, serverSees(second, camera.accepted[1]));
  EXPECT_EQ(1, serverSees(first, camera.accepted[0]));
  EXPECT_EQ(1, serverSees(other.clients[0], other.accepted[0]));
}

TEST(PeerSockets, AConnectionWhoseHandleWasTakenByAnotherIsLeftAlone) {
  Winsock winsock;
  Server camera;
  PeerSockets peers;
  ASSERT_TRUE(peers.resolve("127.0.0.1", camera.port));
  camera.connectOne();
  auto recorded = peers.find();
  ASSERT_EQ(1u, recorded.size());
  // The recorded socket is closed; the next socket may get its handle value,
  // but it is another connection (another local port).
  closesocket(camera.clients[0]);
  camera.clients.clear();
  SOCKET again = camera.connectOne();
  peers.shutDown(recorded);
  EXPECT_EQ(1, serverSees(again, camera.accepted[1]));
}

}   // namespace
