/*
 * Plays an RTP source into a sink that stores each frame, while a plain UDP socket sends packets
 * to the harness's own loopback groupsock. Everything runs on the calling thread: receive() turns
 * the event loop, and tasks queued with sendAt() fire only while it turns. The sink's callback
 * fills a frame list that lives in receive(), and checkDone() polls that list to decide when the
 * loop ends.
 */
#include "rtp_test_support.h"
#include "GroupsockHelper.hh"
#include <string.h>

int64_t nowMs() {
  timeval tv;
  gettimeofday(&tv, NULL);
  return (int64_t)tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

CollectingSink::CollectingSink(UsageEnvironment& env, std::vector<ReceivedFrame>& frames,
                               unsigned bufferSize)
    : MediaSink(env), fFrames(frames), fBuffer(bufferSize) {}
CollectingSink::~CollectingSink() {}

// Asks for one frame; afterGettingFrame() calls this again, which keeps the reading going. With a
// source that delivers inside getNextFrame() these calls nest, so such a source needs a modest
// frame count.
Boolean CollectingSink::continuePlaying() {
  if (fSource == NULL) return False;
  return fSource->getNextFrame(fBuffer.data(), (unsigned)fBuffer.size(), afterGettingFrame, this,
                               onClose, this);
}

void CollectingSink::afterGettingFrame(void* clientData, unsigned frameSize,
                                       unsigned numTruncatedBytes, timeval presentationTime,
                                       unsigned) {
  CollectingSink* sink = static_cast<CollectingSink*>(clientData);
  // The bytes are copied out before the next request, which reuses the same buffer.
  sink->fFrames.push_back(
      {std::string((char*)sink->fBuffer.data(), frameSize), numTruncatedBytes, presentationTime});
  sink->continuePlaying();
}

void CollectingSink::onClose(void* clientData) {
  CollectingSink* sink = static_cast<CollectingSink*>(clientData);
  // Set first, so that code run by onSourceClosure() already sees it.
  sink->closed = true;
  onSourceClosure(sink);
}

// Appends in network byte order: 0x11223344 becomes the bytes 11 22 33 44.
static void put32(std::string& s, uint32_t v) {
  s += (char)(v >> 24);
  s += (char)(v >> 16);
  s += (char)(v >> 8);
  s += (char)v;
}

std::string rtpPacket(RtpHeader const& h, std::string const& payload) {
  std::string p;
  p += (char)0x80;
  // The marker is the top bit and the type the lower seven: marker with type 96 (0x60) gives 0xE0.
  p += (char)((h.marker ? 0x80 : 0) | (h.payloadType & 0x7F));
  p += (char)(h.seq >> 8);
  p += (char)h.seq;
  put32(p, h.timestamp);
  put32(p, h.ssrc);
  return p + payload;
}

std::string interleaved(unsigned char channel, std::string const& packet) {
  std::string f = "$";
  f += (char)channel;
  // High byte first: a 300-byte packet gives 0x01 0x2C. The field holds at most 65535.
  f += (char)(packet.size() >> 8);
  f += (char)packet.size();
  return f + packet;
}

RtpHarness::RtpHarness() {
  fScheduler = BasicTaskScheduler::createNew();
  fEnv = BasicUsageEnvironment::createNew(*fScheduler);
  in_addr lo;
  lo.s_addr = htonl(INADDR_LOOPBACK);
  fGS = new Groupsock(*fEnv, lo, Port(0), 255);
  fSender = (int)socket(AF_INET, SOCK_DGRAM, 0);
}

RtpHarness::~RtpHarness() {
  // Items stay allocated after their task has run and are freed here. The groupsock goes before
  // the environment it was built on, and the scheduler last.
  for (Pending* p : fPending) delete p;
  closeSocket(fSender);
  delete fGS;
  fEnv->reclaim();
  delete fScheduler;
}

unsigned short RtpHarness::port() const { return ntohs(fGS->port().num()); }

void RtpHarness::send(std::string const& packet) {
  sockaddr_in a;
  memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // num() is already in network order, so it is stored unconverted, whereas port() converts it for
  // callers.
  a.sin_port = fGS->port().num();
  sendto(fSender, packet.data(), (int)packet.size(), 0, (sockaddr*)&a, sizeof a);
}

void RtpHarness::sendTask(void* item) {
  Pending* p = static_cast<Pending*>(item);
  p->harness->send(p->packet);
}

void RtpHarness::sendAt(int ms, std::string const& packet) {
  Pending* p = new Pending{this, packet};
  fPending.push_back(p);
  fScheduler->scheduleDelayedTask((int64_t)ms * 1000, sendTask, p);
}

void RtpHarness::checkDone(void* self) {
  RtpHarness* h = static_cast<RtpHarness*>(self);
  // Closure of the source is not looked at, so a source that ends early keeps receive() waiting
  // until its deadline.
  if (h->fFrames->size() >= h->fWanted || nowMs() >= h->fDeadline) {
    h->fWatch = 1;
    return;
  }
  h->fScheduler->scheduleDelayedTask(5000, checkDone, h);
}

std::vector<ReceivedFrame> RtpHarness::receive(FramedSource* source, size_t count, int maxMs) {
  std::vector<ReceivedFrame> frames;
  CollectingSink* sink = new CollectingSink(*fEnv, frames);
  fFrames = &frames;
  fWanted = count;
  fDeadline = nowMs() + maxMs;
  fWatch = 0;
  sink->startPlaying(*source, NULL, NULL);
  // The first call is direct and each later one is scheduled 5 ms after the last, so a frame list
  // that is already full ends the loop at once.
  checkDone(this);
  fScheduler->doEventLoop(&fWatch);
  sink->stopPlaying();
  // The sink holds a reference to the local list, so it must be gone before this method returns.
  Medium::close(sink);
  fFrames = nullptr;
  return frames;
}
