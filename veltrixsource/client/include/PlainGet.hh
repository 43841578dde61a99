// A plain-HTTP GET on a connection of the caller's own (Winsock, no WinInet):
// the connect, the request head sent and the answer head read within one
// deadline. The RTSP tunnel's GET and the MJPEG stream's use it.
#pragma once
#include <winsock2.h>

#include "tunnel_answer.h"

#include <stdint.h>
#include <functional>
#include <string>

namespace w3 {

int64_t nowMs();
// Waits up to ms for the socket to become readable; 1 readable, 0 not, -1 error.
int waitReadable(int socket, unsigned ms);
// Sends the whole buffer; a short send goes on with the rest.
bool sendAll(int socket, char const* data, unsigned size);
// True when WinInet would reach the camera without a proxy.
bool directRoute();

// Connects to one of the host's addresses by the deadline, with the given
// receive buffer (0: the system's); blocking. INVALID_SOCKET when the name is
// unknown (*nameUnknown set), the connect failed, the time ran out or stop()
// said so.
SOCKET connectPlain(char const* host, unsigned short port, int64_t deadline, int receiveBuffer,
                    std::function<bool()> const& stop, bool* nameUnknown);

// Sends the head and reads the answer head as it arrives, in slices that see
// stop(), until it is complete or refused; got holds every byte read, so the
// body's first bytes follow the head there. Incomplete when the deadline
// passed, stop() said so, or the connection failed or ended.
TunnelAnswerParse exchangeHead(SOCKET s, std::string const& head, int64_t deadline,
                               std::function<bool()> const& stop, std::string& got,
                               TunnelAnswer& answer);

}   // namespace w3
