// A loopback relay that WinInet takes as its proxy for one plain-HTTP client,
// so that the connection to the camera is a socket of our own: stopping the
// relay closes it, which ends whatever WinInet still reads of a request that
// was given up (closing WinInet's handles does not end a read in progress
// under wine).
//
// Each request head comes in proxy form and goes on in origin form, without
// the Proxy- headers, as WinInet would send it to the camera itself; the
// answers go back as they came. With a proxy configured for HTTP the relay
// hands everything to that proxy unchanged. The relay connects only to the
// camera (or proxy) it was made for.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

// WinInet's proxy settings for the process: its access type (direct or
// through a proxy), the proxy list and the bypass list. False when they
// cannot be read.
struct WinInetProxy {
  unsigned long accessType = 0;
  std::string proxies, bypass;
};
bool winInetProxy(WinInetProxy& out);

class ProxyRelay {
public:
  ProxyRelay();
  ~ProxyRelay();   // stops

  // Listens on loopback and starts the relay thread; false on failure.
  bool start(char const* host, unsigned short port);
  // "127.0.0.1:port", for WinInet's proxy list; empty before start.
  std::string const& proxyName() const { return fProxyName; }
  // Closes every connection and the listener; returns when the thread ended.
  void stop();

private:
  struct Link;
  void run();
  bool openUpstream(Link& link);
  bool pump(Link& link, bool clientEvent, bool upstreamEvent);

  std::string fHost, fProxyName, fUpstreamHost;
  unsigned short fPort, fUpstreamPort;
  bool fViaProxy;
  uintptr_t fListener;   // a SOCKET; the header leaves Winsock to its users
  bool fWinsock;         // WSAStartup done
  std::atomic<bool> fStop;
  std::thread fThread;
};
