#pragma once
#include "MultiFramedRTPSource.hh"

// MPEG-4 visual elementary streams (RFC 3016): a frame begins with a start
// code and ends at the marker bit.
class MPEG4ESVideoRTPSource : public MultiFramedRTPSource {
public:
  static MPEG4ESVideoRTPSource* createNew(UsageEnvironment& env, Groupsock* RTPgs,
                                          unsigned char rtpPayloadFormat,
                                          unsigned rtpTimestampFrequency);
  char const* MIMEtype() const override;

protected:
  using MultiFramedRTPSource::MultiFramedRTPSource;
  Boolean processSpecialHeader(BufferedPacket* packet, unsigned& resultSpecialHeaderSize) override;
};
