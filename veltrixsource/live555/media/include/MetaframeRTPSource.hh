#pragma once
#include "MultiFramedRTPSource.hh"

// The camera's metadata stream ("TQ.METADATA"): each RTP payload starts with a
// 4-byte header whose bytes 1-3 are the 24-bit offset of the payload in its
// frame (0 in a frame's first packet); the RTP marker ends a frame. Frames
// whose first packet was lost are dropped by the reassembly.
class MetaframeRTPSource : public MultiFramedRTPSource {
public:
  static MetaframeRTPSource* createNew(UsageEnvironment& env, Groupsock* RTPgs,
                                       unsigned char rtpPayloadFormat,
                                       unsigned rtpTimestampFrequency);
  char const* MIMEtype() const override { return "application/TQ.METADATA"; }

  static unsigned const kHeaderSize = 4;

protected:
  MetaframeRTPSource(UsageEnvironment& env, Groupsock* RTPgs, unsigned char rtpPayloadFormat,
                     unsigned rtpTimestampFrequency);
  ~MetaframeRTPSource() override;
  Boolean processSpecialHeader(BufferedPacket* packet, unsigned& resultSpecialHeaderSize) override;
};
