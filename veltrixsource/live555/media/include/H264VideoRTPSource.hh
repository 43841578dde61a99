#pragma once
#include "MultiFramedRTPSource.hh"

// H.264 over RTP (RFC 6184): single NAL units, STAP-A/B aggregates and FU-A/B
// fragments. Each frame is one NAL unit without a start code.
class H264VideoRTPSource : public MultiFramedRTPSource {
public:
  static H264VideoRTPSource* createNew(UsageEnvironment& env, Groupsock* RTPgs,
                                       unsigned char rtpPayloadFormat,
                                       unsigned rtpTimestampFrequency = 90000);
  char const* MIMEtype() const override;
  unsigned char curPacketNALUnitType() const { return fCurPacketNALUnitType; }

protected:
  H264VideoRTPSource(UsageEnvironment& env, Groupsock* RTPgs, unsigned char rtpPayloadFormat,
                     unsigned rtpTimestampFrequency);
  Boolean processSpecialHeader(BufferedPacket* packet, unsigned& resultSpecialHeaderSize) override;

private:
  friend class H264BufferedPacket;
  unsigned char fCurPacketNALUnitType;
};
