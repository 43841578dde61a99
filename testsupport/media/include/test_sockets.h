#pragma once
// Loopback socket pairs for the layer's tests.
#include "NetCommon.h"

struct UdpPair {
  int receiver = -1;   // bound to 127.0.0.1:port
  int sender = -1;
  unsigned short port = 0;   // host order
  UdpPair();
  ~UdpPair();
  void send(void const* data, unsigned size) const;
};

struct TcpPair {
  int client = -1;
  int server = -1;
  TcpPair();
  ~TcpPair();
  void send(void const* data, unsigned size) const;   // server -> client
};

unsigned short boundPort(int sock);
netAddressBits boundAddress(int sock);
