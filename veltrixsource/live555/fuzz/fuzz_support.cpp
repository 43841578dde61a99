/*
 * Turns fuzz input into real UDP traffic on loopback and decides when the receiving side has
 * finished with it. splitRecords cuts the input into datagrams and sendTo puts each on the wire.
 * drain then runs the event loop while check keeps rescheduling itself, and check ends the loop
 * through the watch variable once both sockets stay empty or the deadline passes.
 */
#include "fuzz_support.h"

#include <sys/ioctl.h>
#include <time.h>
#include <cstring>

#include "BasicUsageEnvironment.hh"
#include "Groupsock.hh"

std::vector<std::string> splitRecords(uint8_t const* data, size_t size) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i + 2 <= size) {
    size_t n = ((size_t)data[i] << 8) | data[i + 1];
    i += 2;
    // The bytes 00 05 41 42 give one record of two bytes; a single byte left at the end gives
    // none.
    if (n > size - i) n = size - i;
    out.emplace_back((char const*)data + i, n);
    i += n;
  }
  return out;
}

static int64_t nowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

LoopbackReceiver::LoopbackReceiver() {
  fScheduler = BasicTaskScheduler::createNew();
  fEnv = BasicUsageEnvironment::createNew(*fScheduler);
  in_addr lo;
  lo.s_addr = htonl(INADDR_LOOPBACK);
  fRTP = new Groupsock(*fEnv, lo, Port(0), 255);
  fRTCP = new Groupsock(*fEnv, lo, Port(0), 255);
  fSender = (int)socket(AF_INET, SOCK_DGRAM, 0);
}

LoopbackReceiver::~LoopbackReceiver() {
  closeSocket(fSender);
  delete fRTP;
  delete fRTCP;
  fEnv->reclaim();
  delete fScheduler;
}

void LoopbackReceiver::sendTo(Groupsock* gs, std::string const& datagram) {
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = gs->port().num();
  sendto(fSender, datagram.data(), datagram.size(), 0, (sockaddr*)&a, sizeof a);
}

static int pending(int sock) {
  int n = 0;
  return ioctl(sock, FIONREAD, &n) == 0 ? n : 0;
}

void LoopbackReceiver::check(void* self) {
  LoopbackReceiver* r = static_cast<LoopbackReceiver*>(self);
  bool quiet = pending(r->fRTP->socketNum()) == 0 && pending(r->fRTCP->socketNum()) == 0;
  r->fQuietRounds = quiet ? r->fQuietRounds + 1 : 0;
  // Several quiet rounds in a row let tasks queued by the last datagram run before the loop stops.
  if (r->fQuietRounds >= 3 || nowMs() >= r->fDeadline) {
    r->fWatch = 1;
    return;
  }
  r->fScheduler->scheduleDelayedTask(0, check, r);
}

void LoopbackReceiver::drain(int maxMs) {
  fWatch = 0;
  fQuietRounds = 0;
  fDeadline = nowMs() + maxMs;
  fScheduler->scheduleDelayedTask(0, check, this);
  fScheduler->doEventLoop(&fWatch);
}
