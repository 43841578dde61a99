#pragma once
#include "MultiFramedRTPSource.hh"
#include <vector>

// MPEG-4 generic payloads (RFC 3640, e.g. AAC in "AAC-hbr" mode): the AU
// headers are parsed and each access unit is delivered as a frame.
class MPEG4GenericRTPSource : public MultiFramedRTPSource {
public:
  static MPEG4GenericRTPSource* createNew(UsageEnvironment& env, Groupsock* RTPgs,
                                          unsigned char rtpPayloadFormat,
                                          unsigned rtpTimestampFrequency, char const* mediumName,
                                          char const* mode, unsigned sizeLength,
                                          unsigned indexLength, unsigned indexDeltaLength);
  char const* MIMEtype() const override;

protected:
  MPEG4GenericRTPSource(UsageEnvironment& env, Groupsock* RTPgs, unsigned char rtpPayloadFormat,
                        unsigned rtpTimestampFrequency, char const* mediumName, char const* mode,
                        unsigned sizeLength, unsigned indexLength, unsigned indexDeltaLength);
  ~MPEG4GenericRTPSource() override;
  Boolean processSpecialHeader(BufferedPacket* packet, unsigned& resultSpecialHeaderSize) override;

private:
  friend class MPEG4GenericBufferedPacket;
  char* fMIMEType;
  unsigned fSizeLength, fIndexLength, fIndexDeltaLength;
  std::vector<unsigned> fAUSizes;   // of the current packet
  unsigned fNextAU;
};
