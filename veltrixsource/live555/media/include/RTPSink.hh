#pragma once
#include "MediaSink.hh"
#include "RTPInterface.hh"

// A sink that sends its source's frames as RTP on a groupsock.
class RTPSink : public MediaSink {
public:
  static Boolean lookupByName(UsageEnvironment& env, char const* sinkName, RTPSink*& resultSink);

  Groupsock const& groupsockBeingUsed() const { return *fRTPInterface.gs(); }
  unsigned char rtpPayloadType() const { return fRTPPayloadType; }
  unsigned rtpTimestampFrequency() const { return fTimestampFrequency; }
  char const* rtpPayloadFormatName() const { return fRTPPayloadFormatName; }
  unsigned numChannels() const { return fNumChannels; }
  char const* sdpMediaType() const { return fSDPMediaType; }

  uint32_t SSRC() const { return fSSRC; }
  uint16_t currentSeqNo() const { return fSeqNo; }
  // Packets and payload bytes sent so far (for sender reports).
  unsigned packetCount() const { return fPacketCount; }
  unsigned octetCount() const { return fOctetCount; }
  // The RTP time of a presentation time: a random base plus its count of clock ticks.
  uint32_t convertToRTPTimestamp(struct timeval tv) const;

  virtual Boolean isRTPSink() const;

protected:
  RTPSink(UsageEnvironment& env, Groupsock* RTPgs, unsigned char rtpPayloadType,
          unsigned rtpTimestampFrequency, char const* sdpMediaType,
          char const* rtpPayloadFormatName, unsigned numChannels);
  ~RTPSink() override;

  // Sends one packet: the fixed header, then the payload.
  Boolean sendRTPPacket(unsigned char const* payload, unsigned payloadSize, uint32_t timestamp,
                        Boolean markerBit);

  RTPInterface fRTPInterface;

private:
  unsigned char fRTPPayloadType;
  unsigned fTimestampFrequency;
  char* fRTPPayloadFormatName;
  char* fSDPMediaType;
  unsigned fNumChannels;
  uint32_t fSSRC;
  uint32_t fTimestampBase;
  uint16_t fSeqNo;
  unsigned fPacketCount;
  unsigned fOctetCount;
};

// Sends each frame as the payload of its own packet, as soon as it arrives:
// talk-back audio is wanted at the far end with the least delay, so frames are
// not held back to fill a packet. A frame larger than a packet is cut to it.
class SimpleRTPSink : public RTPSink {
public:
  // allowMultipleFramesPerPacket is accepted for the familiar signature; a
  // frame is always sent at once. With doNormalMBitRule the marker bit is set
  // on each packet of a non-audio stream (each ends a frame), never on audio.
  static SimpleRTPSink* createNew(UsageEnvironment& env, Groupsock* RTPgs,
                                  unsigned char rtpPayloadFormat, unsigned rtpTimestampFrequency,
                                  char const* sdpMediaTypeString, char const* rtpPayloadFormatName,
                                  unsigned numChannels = 1,
                                  Boolean allowMultipleFramesPerPacket = True,
                                  Boolean doNormalMBitRule = True);

  static unsigned const maxPayloadSize = 1448 - 12;

protected:
  SimpleRTPSink(UsageEnvironment& env, Groupsock* RTPgs, unsigned char rtpPayloadFormat,
                unsigned rtpTimestampFrequency, char const* sdpMediaTypeString,
                char const* rtpPayloadFormatName, unsigned numChannels, Boolean setMBit);
  ~SimpleRTPSink() override;
  Boolean continuePlaying() override;

private:
  static void afterGettingFrame(void* clientData, unsigned frameSize, unsigned numTruncatedBytes,
                                struct timeval presentationTime, unsigned durationInMicroseconds);
  static void askForNextFrame(void* clientData);
  Boolean fSetMBit;
  unsigned char fFrame[maxPayloadSize];
};
