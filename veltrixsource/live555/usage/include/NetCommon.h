#pragma once
// Socket headers and the fixed-width names the network code uses.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#define closeSocket closesocket
#else
#include <sys/types.h>
#include <sys/socket.h>
#include <sys/select.h>
#include <sys/time.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>
#define closeSocket ::close
#endif
#include <stdint.h>
#include "Boolean.hh"
typedef uint32_t netAddressBits;
typedef uint16_t portNumBits;

// Starts the socket library once per process (Windows); True when usable.
Boolean initializeWinsockIfNecessary();

#ifdef _WIN32
// The monotonic process clock (seconds since the computer started).
extern "C" int gettimeofday(struct timeval* tv, void* tz);
#endif
