#pragma once
#include "MultiFramedRTPSource.hh"

// Payloads with no header of their own (or a fixed-size one to skip): PCMU,
// PCMA, L16 and the like. With doNormalMBitRule a frame ends at the marker
// bit; otherwise every packet is a frame.
class SimpleRTPSource : public MultiFramedRTPSource {
public:
  static SimpleRTPSource* createNew(UsageEnvironment& env, Groupsock* RTPgs,
                                    unsigned char rtpPayloadFormat, unsigned rtpTimestampFrequency,
                                    char const* mimeTypeString, unsigned offset = 0,
                                    Boolean doNormalMBitRule = True);
  char const* MIMEtype() const override;

protected:
  SimpleRTPSource(UsageEnvironment& env, Groupsock* RTPgs, unsigned char rtpPayloadFormat,
                  unsigned rtpTimestampFrequency, char const* mimeTypeString, unsigned offset,
                  Boolean doNormalMBitRule);
  ~SimpleRTPSource() override;
  Boolean processSpecialHeader(BufferedPacket* packet, unsigned& resultSpecialHeaderSize) override;

private:
  char const* fMIMEtypeString;
  unsigned fOffset;
  Boolean fUseMBitForFrameEnd;
};
