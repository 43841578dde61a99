#pragma once
// Shared pieces of the media layer's fuzz targets: a loopback receiver that
// runs the event loop until every sent datagram has been read and handled,
// and a split of the fuzz input into datagrams.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The input as [2-byte big-endian length][bytes]... records; a short last
// record takes what is left.
std::vector<std::string> splitRecords(uint8_t const* data, size_t size);

class UsageEnvironment;
class Groupsock;
class TaskScheduler;

class LoopbackReceiver {
public:
  LoopbackReceiver();
  ~LoopbackReceiver();
  UsageEnvironment& env() { return *fEnv; }
  Groupsock* rtp() { return fRTP; }
  Groupsock* rtcp() { return fRTCP; }
  void sendTo(Groupsock* gs, std::string const& datagram);
  // Runs the event loop until no datagram is left unread on either socket and
  // the tasks that followed have run (at most maxMs).
  void drain(int maxMs = 200);

private:
  static void check(void* self);
  TaskScheduler* fScheduler;
  UsageEnvironment* fEnv;
  Groupsock* fRTP;
  Groupsock* fRTCP;
  int fSender;
  char fWatch = 0;
  int fQuietRounds = 0;
  int64_t fDeadline = 0;
};
