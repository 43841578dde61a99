#pragma once
// A receiving harness for RTP sources: a sink that records every frame, a
// loopback sender, and an event loop that runs until enough frames arrived.
#include <string>
#include <vector>
#include "BasicUsageEnvironment.hh"
#include "Groupsock.hh"
#include "MediaSink.hh"
#include "test_sockets.h"

struct ReceivedFrame {
  std::string data;
  unsigned truncated;
  timeval presentationTime;
};

class CollectingSink : public MediaSink {
public:
  CollectingSink(UsageEnvironment& env, std::vector<ReceivedFrame>& frames,
                 unsigned bufferSize = 100000);
  ~CollectingSink() override;
  bool closed = false;

protected:
  Boolean continuePlaying() override;

private:
  static void afterGettingFrame(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                timeval presentationTime, unsigned durationInMicroseconds);
  static void onClose(void* clientData);
  std::vector<ReceivedFrame>& fFrames;
  std::vector<unsigned char> fBuffer;
};

struct RtpHeader {
  uint16_t seq;
  uint32_t timestamp = 0;
  bool marker = true;
  uint8_t payloadType = 96;
  uint32_t ssrc = 0x11223344;
};

// A whole RTP packet (RFC 3550 fixed header, no CSRC/extension/padding).
std::string rtpPacket(RtpHeader const& h, std::string const& payload);
// The same, framed for interleaving on RTSP TCP: '$', channel, 16-bit size.
std::string interleaved(unsigned char channel, std::string const& packet);

class RtpHarness {
public:
  RtpHarness();
  ~RtpHarness();

  UsageEnvironment& env() { return *fEnv; }
  Groupsock* gs() { return fGS; }   // receives on 127.0.0.1, server 127.0.0.1
  unsigned short port() const;

  void send(std::string const& packet);
  // Sends the packet from inside the event loop after ms.
  void sendAt(int ms, std::string const& packet);

  // Plays source into a collecting sink until count frames arrived or maxMs passed.
  std::vector<ReceivedFrame> receive(FramedSource* source, size_t count, int maxMs = 3000);

private:
  static void checkDone(void* self);
  static void sendTask(void* item);
  struct Pending {
    RtpHarness* harness;
    std::string packet;
  };
  BasicTaskScheduler* fScheduler;
  UsageEnvironment* fEnv;
  Groupsock* fGS;
  int fSender;
  std::vector<Pending*> fPending;
  std::vector<ReceivedFrame>* fFrames = nullptr;
  size_t fWanted = 0;
  int64_t fDeadline = 0;
  char fWatch = 0;
};

int64_t nowMs();
