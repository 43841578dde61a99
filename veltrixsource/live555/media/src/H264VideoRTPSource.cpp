/*
 * Unpacks RTP payloads that carry H.264 video into NAL units. processSpecialHeader reads the first
 * payload byte, works out how many bytes to skip and whether the packet begins or completes a
 * frame, and leaves the unit type in fCurPacketNALUnitType. The buffered packet reads that type
 * back through its source reference to decide whether the payload must be split. The type lives on
 * the source, so it describes the packet whose header was processed last.
 */
#include "H264VideoRTPSource.hh"

// Aggregation packets hold NAL units each preceded by a 16-bit size.
class H264BufferedPacket : public BufferedPacket {
public:
  explicit H264BufferedPacket(H264VideoRTPSource& source) : fSource(source) {}

protected:
  // With 20 bytes left and a size field of 00 05, framePtr moves past the field and 5 is returned.
  // A size above the 18 bytes that follow the field is cut to 18.
  unsigned nextEnclosedFrameSize(unsigned char*& framePtr, unsigned dataSize) override {
    unsigned char type = fSource.fCurPacketNALUnitType;
    if (type < 24 || type > 27) return dataSize;   // the whole rest is one unit
    if (dataSize < 2) return dataSize;             // malformed tail: hand it out as is
    unsigned size = (unsigned)framePtr[0] << 8 | framePtr[1];
    framePtr += 2;
    return size <= dataSize - 2 ? size : dataSize - 2;
  }

private:
  H264VideoRTPSource& fSource;
};

class H264BufferedPacketFactory : public BufferedPacketFactory {
public:
  BufferedPacket* createNewPacket(MultiFramedRTPSource* ourSource) override {
    return new H264BufferedPacket(*static_cast<H264VideoRTPSource*>(ourSource));
  }
};

H264VideoRTPSource* H264VideoRTPSource::createNew(UsageEnvironment& env, Groupsock* RTPgs,
                                                  unsigned char rtpPayloadFormat,
                                                  unsigned rtpTimestampFrequency) {
  return new H264VideoRTPSource(env, RTPgs, rtpPayloadFormat, rtpTimestampFrequency);
}

H264VideoRTPSource::H264VideoRTPSource(UsageEnvironment& env, Groupsock* RTPgs,
                                       unsigned char rtpPayloadFormat,
                                       unsigned rtpTimestampFrequency)
    : MultiFramedRTPSource(env, RTPgs, rtpPayloadFormat, rtpTimestampFrequency,
                           new H264BufferedPacketFactory),
      fCurPacketNALUnitType(0) {}

char const* H264VideoRTPSource::MIMEtype() const { return "video/H264"; }

Boolean H264VideoRTPSource::processSpecialHeader(BufferedPacket* packet,
                                                 unsigned& resultSpecialHeaderSize) {
  unsigned char* headerStart = packet->data();
  unsigned packetSize = packet->dataSize();
  if (packetSize < 1) return False;
  // The low five bits hold the type: 0x7C gives 28, a fragment.
  fCurPacketNALUnitType = headerStart[0] & 0x1F;
  unsigned numBytesToSkip;
  switch (fCurPacketNALUnitType) {
    case 24:   // STAP-A
      numBytesToSkip = 1;
      fCurrentPacketBeginsFrame = fCurrentPacketCompletesFrame = True;
      break;
    case 25:
    case 26:
    case 27:   // STAP-B, MTAP16, MTAP24
      numBytesToSkip = (fCurPacketNALUnitType == 25) ? 3 : (fCurPacketNALUnitType == 26 ? 4 : 5);
      fCurrentPacketBeginsFrame = fCurrentPacketCompletesFrame = True;
      break;
    case 28:
    case 29: {   // FU-A, FU-B
      if (packetSize < 2) return False;
      unsigned char startBit = headerStart[1] & 0x80;
      // Both flags are taken before the byte that holds them is overwritten below.
      unsigned char endBit = headerStart[1] & 0x40;
      if (startBit) {
        // Rebuild the unit's own header from the indicator and the FU header.
        headerStart[1] = (headerStart[0] & 0xE0) | (headerStart[1] & 0x1F);
        // Skipping one byte leaves the rebuilt header in front of the data: 7C 85 becomes 65.
        numBytesToSkip = 1;
      } else {
        // Later fragments lose both bytes, so their data continues the unit directly.
        numBytesToSkip = 2;
      }
      fCurrentPacketBeginsFrame = startBit != 0;
      fCurrentPacketCompletesFrame = endBit != 0;
      break;
    }
    default:   // a single NAL unit
      numBytesToSkip = 0;
      fCurrentPacketBeginsFrame = fCurrentPacketCompletesFrame = True;
      break;
  }
  if (packetSize < numBytesToSkip) return False;
  resultSpecialHeaderSize = numBytesToSkip;
  return True;
}
