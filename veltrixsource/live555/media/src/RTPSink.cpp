/*
 * Sends media frames as RTP packets, one packet to a frame. A frame requested by continuePlaying
 * lands in fFrame, afterGettingFrame turns its presentation time into an RTP timestamp and passes
 * both to sendRTPPacket, and a zero-delay task then asks for the next frame. The SSRC, timestamp
 * base and first sequence number are drawn at random once, when the sink is built.
 */
#include "RTPSink.hh"
#include "GroupsockHelper.hh"
#include <string.h>

Boolean RTPSink::lookupByName(UsageEnvironment& env, char const* sinkName, RTPSink*& resultSink) {
  resultSink = NULL;
  Medium* medium;
  if (!Medium::lookupByName(env, sinkName, medium)) return False;
  // The name may belong to another kind of medium, so the real type is tested first. On failure
  // resultSink stays NULL.
  if (dynamic_cast<RTPSink*>(medium) == NULL) {
    env.setResultMsg(sinkName, " is not a RTP sink");
    return False;
  }
  resultSink = static_cast<RTPSink*>(medium);
  return True;
}

// Both strings are copied, so the caller's may go away; the destructor frees the copies. A null
// string is replaced by a default.
RTPSink::RTPSink(UsageEnvironment& env, Groupsock* RTPgs, unsigned char rtpPayloadType,
                 unsigned rtpTimestampFrequency, char const* sdpMediaType,
                 char const* rtpPayloadFormatName, unsigned numChannels)
    : MediaSink(env), fRTPInterface(this, RTPgs), fRTPPayloadType(rtpPayloadType),
      fTimestampFrequency(rtpTimestampFrequency),
      fRTPPayloadFormatName(strDup(rtpPayloadFormatName == NULL ? "???" : rtpPayloadFormatName)),
      fSDPMediaType(strDup(sdpMediaType == NULL ? "audio" : sdpMediaType)),
      fNumChannels(numChannels), fSSRC(our_random32()), fTimestampBase(our_random32()),
      fSeqNo((uint16_t)our_random()), fPacketCount(0), fOctetCount(0) {}

RTPSink::~RTPSink() {
  delete[] fRTPPayloadFormatName;
  delete[] fSDPMediaType;
}

Boolean RTPSink::isRTPSink() const { return True; }

uint32_t RTPSink::convertToRTPTimestamp(struct timeval tv) const {
  // The products are made in 64 bits and the microseconds rounded to the nearest tick. With 90000
  // Hz, 2.5 s gives 180000 + 45000 = 225000 ticks. The sum with the base wraps modulo 2^32, as RTP
  // timestamps do.
  uint64_t ticks = (uint64_t)(uint32_t)tv.tv_sec * fTimestampFrequency +
                   ((uint64_t)(uint32_t)tv.tv_usec * fTimestampFrequency + 500000) / 1000000;
  return fTimestampBase + (uint32_t)ticks;
}

Boolean RTPSink::sendRTPPacket(unsigned char const* payload, unsigned payloadSize,
                               uint32_t timestamp, Boolean markerBit) {
  unsigned char packet[12 + 1448];
  // The payload is cut to 1448 bytes, which keeps the copy below inside packet: of 2000 bytes the
  // first 1448 are sent and counted.
  if (payloadSize > sizeof packet - 12) payloadSize = sizeof packet - 12;
  packet[0] = 0x80;   // version 2, no padding, extension or CSRCs
  packet[1] = (unsigned char)((markerBit ? 0x80 : 0) | (fRTPPayloadType & 0x7F));
  packet[2] = (unsigned char)(fSeqNo >> 8);
  packet[3] = (unsigned char)fSeqNo;
  // Both words go out most significant byte first: 0x11223344 becomes 11 22 33 44.
  for (int i = 0; i < 4; ++i) {
    packet[4 + i] = (unsigned char)(timestamp >> (24 - 8 * i));
    packet[8 + i] = (unsigned char)(fSSRC >> (24 - 8 * i));
  }
  memcpy(packet + 12, payload, payloadSize);
  // The counters move before the result of the send is known, so a failed send still uses up its
  // sequence number. The octet count leaves out the 12 header bytes.
  ++fSeqNo;
  ++fPacketCount;
  fOctetCount += payloadSize;
  return fRTPInterface.sendPacket(packet, 12 + payloadSize);
}

SimpleRTPSink* SimpleRTPSink::createNew(UsageEnvironment& env, Groupsock* RTPgs,
                                        unsigned char rtpPayloadFormat,
                                        unsigned rtpTimestampFrequency,
                                        char const* sdpMediaTypeString,
                                        char const* rtpPayloadFormatName, unsigned numChannels,
                                        Boolean, Boolean doNormalMBitRule) {
  Boolean audio = sdpMediaTypeString != NULL && strcmp(sdpMediaTypeString, "audio") == 0;
  return new SimpleRTPSink(env, RTPgs, rtpPayloadFormat, rtpTimestampFrequency, sdpMediaTypeString,
                           rtpPayloadFormatName, numChannels, doNormalMBitRule && !audio);
}

SimpleRTPSink::SimpleRTPSink(UsageEnvironment& env, Groupsock* RTPgs,
                             unsigned char rtpPayloadFormat, unsigned rtpTimestampFrequency,
                             char const* sdpMediaTypeString, char const* rtpPayloadFormatName,
                             unsigned numChannels, Boolean setMBit)
    : RTPSink(env, RTPgs, rtpPayloadFormat, rtpTimestampFrequency, sdpMediaTypeString,
              rtpPayloadFormatName, numChannels),
      fSetMBit(setMBit) {}

SimpleRTPSink::~SimpleRTPSink() {}

Boolean SimpleRTPSink::continuePlaying() {
  if (fSource == NULL) return False;
  // The source writes into fFrame until the callback runs, so there must be one request at a time.
  return fSource->getNextFrame(fFrame, sizeof fFrame, afterGettingFrame, this,
                               MediaSink::onSourceClosure, this);
}

void SimpleRTPSink::afterGettingFrame(void* clientData, unsigned frameSize, unsigned,
                                      struct timeval presentationTime, unsigned) {
  SimpleRTPSink* sink = static_cast<SimpleRTPSink*>(clientData);
  // An empty frame sends nothing, yet the next one is still requested.
  if (frameSize > 0)
    sink->sendRTPPacket(sink->fFrame, frameSize, sink->convertToRTPTimestamp(presentationTime),
                        sink->fSetMBit);
  // The next request goes through the scheduler: a source that answers at
  // once must not recurse without end.
  sink->nextTask() = sink->envir().taskScheduler().scheduleDelayedTask(0, askForNextFrame, sink);
}

void SimpleRTPSink::askForNextFrame(void* clientData) {
  SimpleRTPSink* sink = static_cast<SimpleRTPSink*>(clientData);
  // This task has already run, so its token must not be kept as if it were pending.
  sink->nextTask() = NULL;
  sink->continuePlaying();
}
