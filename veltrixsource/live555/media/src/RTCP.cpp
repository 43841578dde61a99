/*
 * Runs the RTCP side of one RTP session: it sends periodic reports and acts on the ones that come
 * in. Construction starts both the network reading and a delayed task that sends a report and
 * schedules itself again. Incoming compound packets are split into their parts; sender reports go
 * to the source's reception statistics and a BYE triggers the handler set by the owner. The same
 * statistics supply the report blocks sent back. Destruction sends a last report with a BYE.
 */
#include "RTCP.hh"
#include "RTPSource.hh"
#include "RTPSink.hh"
#include "GroupsockHelper.hh"
#include <string.h>
#include <string>

namespace {
enum { RTCP_SR = 200, RTCP_RR = 201, RTCP_SDES = 202, RTCP_BYE = 203 };
// Reads big-endian byte by byte, so the pointer needs no alignment.
uint32_t get32(unsigned char const* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}
void put32(std::string& s, uint32_t v) {
  s += (char)(v >> 24);
  s += (char)(v >> 16);
  s += (char)(v >> 8);
  s += (char)v;
}
}   // namespace

RTCPInstance* RTCPInstance::createNew(UsageEnvironment& env, Groupsock* RTCPgs,
                                      unsigned totSessionBW, unsigned char const* cname,
                                      RTPSink* sink, RTPSource const* source, Boolean) {
  return new RTCPInstance(env, RTCPgs, totSessionBW, cname, sink, source);
}

Boolean RTCPInstance::lookupByName(UsageEnvironment& env, char const* instanceName,
                                   RTCPInstance*& resultInstance) {
  resultInstance = NULL;
  Medium* medium;
  if (!Medium::lookupByName(env, instanceName, medium)) return False;
  if (!medium->isRTCPInstance()) {
    env.setResultMsg(instanceName, " is not a RTCP instance");
    return False;
  }
  resultInstance = static_cast<RTCPInstance*>(medium);
  return True;
}

// The SSRC is the sink's if there is one, else the source's, else random. The sink comes first
// because a sender report must carry the SSRC of the packets it describes.
RTCPInstance::RTCPInstance(UsageEnvironment& env, Groupsock* RTCPgs, unsigned totSessionBW,
                           unsigned char const* cname, RTPSink* sink, RTPSource const* source)
    : Medium(env), fRTCPgs(RTCPgs), fRTCPInterface(this, RTCPgs), fTotSessionBW(totSessionBW),
      fCNAME(strDup((char const*)cname)), fSource(const_cast<RTPSource*>(source)), fSink(sink),
      fOurSSRC(sink     ? sink->SSRC()
               : source ? source->SSRC()
                        : our_random32()),
      fByeHandlerTask(NULL), fByeHandlerClientData(NULL), fByeHandleActiveParticipantsOnly(True),
      fReportTask(NULL) {
  fRTCPInterface.startNetworkReading(incomingReportHandler);
  fReportTask = env.taskScheduler().scheduleDelayedTask(reportIntervalMicroseconds(totSessionBW),
                                                        reportTask, this);
}

RTCPInstance::~RTCPInstance() {
  envir().taskScheduler().unscheduleDelayedTask(fReportTask);
  // Must come before fCNAME is deleted, as the report includes it. The periodic task is cancelled
  // first so it cannot fire on a deleted object.
  sendReport(True);   // tell the sender we are leaving
  fRTCPInterface.stopNetworkReading();
  delete[] fCNAME;
}

Boolean RTCPInstance::isRTCPInstance() const { return True; }

int64_t RTCPInstance::reportIntervalMicroseconds(unsigned totSessionBW) {
  // 5% of the bandwidth for RTCP; a ~100-byte report.
  double rtcpBytesPerSecond = totSessionBW * 1000.0 / 8 * 0.05;
  // A rate of 2 gives 12.5 bytes per second and so 8 seconds. From 4 upwards the result is below 5
  // seconds and is raised to it; a rate of 0 gives 5 as well.
  double seconds = rtcpBytesPerSecond > 0 ? 100.0 / rtcpBytesPerSecond : 5.0;
  if (seconds < 5.0) seconds = 5.0;
  return (int64_t)(seconds * 1000000);
}

// The handler is called for one BYE only and must be set again to hear of another. With the last
// argument False, a BYE from any SSRC counts, not just from the sender last received.
void RTCPInstance::setByeHandler(TaskFunc* handlerTask, void* clientData,
                                 Boolean handleActiveParticipantsOnly) {
  fByeHandlerTask = handlerTask;
  fByeHandlerClientData = clientData;
  fByeHandleActiveParticipantsOnly = handleActiveParticipantsOnly;
}

void RTCPInstance::setStreamSocket(int sockNum, unsigned char streamChannelId) {
  setStreamSocket(sockNum, streamChannelId, sockNum);
}

// Incoming reports are read from sockNum, while our own go out on sendSockNum.
void RTCPInstance::setStreamSocket(int sockNum, unsigned char streamChannelId, int sendSockNum) {
  fRTCPInterface.setStreamSocket(sockNum, streamChannelId, sendSockNum);
  fRTCPInterface.startNetworkReading(incomingReportHandler);
}

void RTCPInstance::addStreamSocket(int sockNum, unsigned char streamChannelId) {
  fRTCPInterface.addStreamSocket(sockNum, streamChannelId);
}

void RTCPInstance::incomingReportHandler(void* instance, int) {
  static_cast<RTCPInstance*>(instance)->readReport();
}

void RTCPInstance::readReport() {
  unsigned char buf[1500];
  unsigned n = 0;
  struct sockaddr_in from;
  // A length of 0 with a successful read means the interface dropped the packet, for example one
  // from another address than the server's.
  if (!fRTCPInterface.handleRead(buf, sizeof buf, n, from) || n == 0) return;
  processCompound(buf, n);
}

void RTCPInstance::processCompound(unsigned char const* pkt, unsigned size) {
  Boolean sawBye = False;
  while (size >= 4) {
    if ((pkt[0] & 0xC0) != 0x80) return;   // not RTCP version 2: ignore the rest
    unsigned pt = pkt[1];
    // The length field counts 32-bit words less one: 6 means 28 bytes, just the size a sender
    // report without blocks has.
    unsigned length = 4 * (((unsigned)pkt[2] << 8 | pkt[3]) + 1);
    // A part that claims more than is left ends the parsing; the parts before it have already
    // taken effect.
    if (length > size) return;
    if (pt == RTCP_SR && length >= 28 && fSource != NULL) {
      uint32_t ssrc = get32(pkt + 4);
      fSource->receptionStatsDB().noteIncomingSR(ssrc, get32(pkt + 8), get32(pkt + 12),
                                                 get32(pkt + 16));
    } else if (pt == RTCP_BYE && length >= 8) {
      unsigned count = pkt[0] & 0x1F;
      // The count comes from the packet, so it is checked against the length: with 8 bytes and a
      // count of 3 only the first SSRC is read.
      for (unsigned i = 0; i < count && 8 + 4 * i <= length; ++i) {
        uint32_t ssrc = get32(pkt + 4 + 4 * i);
        if (!fByeHandleActiveParticipantsOnly ||
            (fSource != NULL && fSource->lastReceivedSSRC() == ssrc))
          sawBye = True;
      }
    }
    pkt += length;
    size -= length;
  }
  // The call waits until the whole packet is parsed and comes last, because the handler may delete
  // this instance.
  if (sawBye && fByeHandlerTask != NULL) {
    TaskFunc* task = fByeHandlerTask;
    fByeHandlerTask = NULL;   // once
    task(fByeHandlerClientData);
  }
}

void RTCPInstance::reportTask(void* instance) {
  RTCPInstance* self = static_cast<RTCPInstance*>(instance);
  // The task has fired, so its handle is no longer valid; a new one is stored once the report is
  // sent.
  self->fReportTask = NULL;
  self->sendReport(False);
  self->fReportTask = self->envir().taskScheduler().scheduleDelayedTask(
      reportIntervalMicroseconds(self->fTotSessionBW), reportTask, self);
}

// Builds one compound packet: a sender or receiver report, then the SDES and, if asked, a BYE. The
// blocks are collected first because the header before them needs their count.
void RTCPInstance::sendReport(Boolean bye) {
  std::string p;
  // Receiver report with one block per active sender.
  std::string blocks;
  unsigned count = 0;
  if (fSource != NULL) {
    RTPReceptionStatsDB::Iterator it(fSource->receptionStatsDB());
    RTPReceptionStats* s;
    // The count field in the header has five bits, hence at most 31 blocks.
    while ((s = it.next(False)) != NULL && count < 31) {
      ++count;
      put32(blocks, s->SSRC());
      int expected = (int)s->totNumPacketsExpected();
      int lost = expected - (int)s->totNumPacketsReceived();
      // Duplicates can make more packets received than expected; the loss is then reported as 0.
      if (lost < 0) lost = 0;
      put32(blocks, (uint32_t)(lost & 0xFFFFFF));   // fraction lost not tracked: 0
      put32(blocks, s->highestExtSeqNumReceived());
      put32(blocks, s->jitter());
      // The middle 32 bits of the sender's NTP time: 0x11112222 and 0x33334444 give 0x22223333.
      put32(blocks, (s->lastReceivedSR_NTPmsw() << 16) | (s->lastReceivedSR_NTPlsw() >> 16));
      put32(blocks, 0);   // delay since last SR: not measured
    }
    fSource->receptionStatsDB().reset();
  }
  p += (char)(0x80 | count);
  if (fSink != NULL) {
    // Sender report: our clock as NTP time, the RTP time of that instant and
    // the counts, so the receiver can place our packets in time.
    struct timeval now;
    gettimeofday(&now, NULL);
    p += (char)RTCP_SR;
    // Again words less one: seven words before the blocks and six for each, so one block gives 12.
    unsigned words = 6 + 6 * count;
    p += (char)(words >> 8);
    p += (char)words;
    put32(p, fOurSSRC);
    put32(p, (uint32_t)now.tv_sec + 0x83AA7E80u);   // seconds from 1900
    // Microseconds as a 32-bit binary fraction of a second: 500000 becomes 0x80000000. The shift
    // needs 64 bits.
    put32(p, (uint32_t)(((uint64_t)now.tv_usec << 32) / 1000000));
    put32(p, fSink->convertToRTPTimestamp(now));
    put32(p, fSink->packetCount());
    put32(p, fSink->octetCount());
  } else {
    p += (char)RTCP_RR;
    // A receiver report has only two words before its blocks, so one block gives 7.
    unsigned words = 1 + 6 * count;
    p += (char)(words >> 8);
    p += (char)words;
    put32(p, fOurSSRC);
  }
  p += blocks;

  // SDES with our CNAME, padded to a word boundary.
  std::string sdes;
  put32(sdes, fOurSSRC);
  size_t cnameLen = fCNAME ? strlen(fCNAME) : 0;
  // The item's length is a single byte.
  if (cnameLen > 255) cnameLen = 255;
  sdes += (char)1;
  sdes += (char)cnameLen;
  sdes.append(fCNAME ? fCNAME : "", cnameLen);
  // At least one zero must end the item list, even when the size is already a multiple of 4
  // without it. A 5-byte name gives 4 + 2 + 5 + 1 = 12, with no more padding; a 6-byte name gives
  // 13, padded to 16.
  sdes += '\0';
  while (sdes.size() % 4) sdes += '\0';
  p += (char)0x81;
  p += (char)RTCP_SDES;
  // sdes does not include the four-byte header, so its word count is already the total less one.
  p += (char)((sdes.size() / 4) >> 8);
  p += (char)(sdes.size() / 4);
  p += sdes;

  if (bye) {
    p += (char)0x81;
    p += (char)RTCP_BYE;
    p += (char)0;
    p += (char)1;
    put32(p, fOurSSRC);
  }
  // Nowhere to send until the server is known.
  if (fRTCPgs != NULL && !fRTCPInterface.hasStreamSockets() &&
      (fRTCPgs->destPort().num() == 0 || fRTCPgs->destAddress().s_addr == 0))
    return;
  // Goes out through the groupsock, if there is one, and on each stream socket as well.
  fRTCPInterface.sendPacket((unsigned char*)&p[0], (unsigned)p.size());
}
