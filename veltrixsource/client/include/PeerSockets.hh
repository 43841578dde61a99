// The process's own TCP connections to one peer, found among its handles, so
// that a request left to a library (WinInet) can have its connection shut down
// when it is given up: under wine, closing WinInet's handles does not end a
// read it still has in progress on the camera's connection.
#pragma once
#include <cstdint>
#include <vector>

class PeerSockets {
public:
  // One connection: its handle and its local address, which tell it from a
  // later socket that took the same handle value.
  // (Addresses as bytes of a sockaddr_storage: the header leaves Winsock to
  // its users.)
  struct Address {
    unsigned char bytes[128];
  };
  struct Connection {
    uintptr_t handle;   // a SOCKET
    Address local;
  };

  // The addresses the host resolves to (as WinInet resolves it), with the port.
  // False when it resolves to none.
  bool resolve(char const* host, unsigned short port);
  bool empty() const { return fPeers.empty(); }
  void clear() { fPeers.clear(); }

  // The process's connected TCP sockets whose peer is one of the addresses.
  std::vector<Connection> find() const;
  // Those of now that are not in before.
  static std::vector<Connection> added(std::vector<Connection> const& before,
                                       std::vector<Connection> const& now);
  // Shuts each connection down (both ways) that is still the socket it was
  // (same handle, local address and peer): the reads and writes on it fail.
  // The handles are not closed: they are the library's.
  void shutDown(std::vector<Connection> const& connections) const;

private:
  bool isPeer(Address const& address) const;
  bool connectionOf(uintptr_t handle, Connection& out) const;

  std::vector<Address> fPeers;
};
