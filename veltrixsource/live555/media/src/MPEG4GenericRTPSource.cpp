/*
 * Unpacks MPEG-4 generic RTP payloads, in which a block of bit-packed headers gives the sizes of
 * the access units that follow. processSpecialHeader reads the sizes into fAUSizes and rewinds
 * fNextAU, and the buffered packet takes them one by one as it splits the payload. Both members
 * belong to the source, so they describe the packet whose header was processed last.
 */
#include "MPEG4GenericRTPSource.hh"
#include <string>
#include <string.h>

namespace {
// Reads big-endian bit fields.
class BitReader {
public:
  BitReader(unsigned char const* data, unsigned numBits) : fData(data), fNumBits(numBits) {}
  // Takes the highest bit first: position 13 is bit 2 of byte 1. Positions past the end read as 0
  // without touching the data, and a width of 0 returns 0 and consumes nothing.
  unsigned get(unsigned n) {
    unsigned v = 0;
    for (unsigned i = 0; i < n; ++i, ++fPos) {
      unsigned bit = fPos < fNumBits ? (fData[fPos / 8] >> (7 - fPos % 8)) & 1 : 0;
      v = (v << 1) | bit;
    }
    return v;
  }
private:
  unsigned char const* fData;
  unsigned fNumBits;
  unsigned fPos = 0;
};
}   // namespace

// Hands out the access units of a packet one after the other.
class MPEG4GenericBufferedPacket : public BufferedPacket {
public:
  explicit MPEG4GenericBufferedPacket(MPEG4GenericRTPSource& source) : fSource(source) {}
protected:
  // The units lie back to back, so the pointer needs no change. Without a size left in the list
  // the whole rest is one unit, and a size larger than the rest is cut to it.
  unsigned nextEnclosedFrameSize(unsigned char*&, unsigned dataSize) override {
    if (fSource.fNextAU >= fSource.fAUSizes.size()) return dataSize;
    unsigned size = fSource.fAUSizes[fSource.fNextAU++];
    return size < dataSize ? size : dataSize;
  }
private:
  MPEG4GenericRTPSource& fSource;
};

class MPEG4GenericBufferedPacketFactory : public BufferedPacketFactory {
public:
  BufferedPacket* createNewPacket(MultiFramedRTPSource* ourSource) override {
    // The cast holds because the factory is created just by the MPEG4GenericRTPSource constructor.
    return new MPEG4GenericBufferedPacket(*static_cast<MPEG4GenericRTPSource*>(ourSource));
  }
};

MPEG4GenericRTPSource* MPEG4GenericRTPSource::createNew(UsageEnvironment& env, Groupsock* RTPgs,
                                                        unsigned char rtpPayloadFormat,
                                                        unsigned rtpTimestampFrequency,
                                                        char const* mediumName, char const* mode,
                                                        unsigned sizeLength, unsigned indexLength,
                                                        unsigned indexDeltaLength) {
  return new MPEG4GenericRTPSource(env, RTPgs, rtpPayloadFormat, rtpTimestampFrequency, mediumName,
                                   mode, sizeLength, indexLength, indexDeltaLength);
}

MPEG4GenericRTPSource::MPEG4GenericRTPSource(UsageEnvironment& env, Groupsock* RTPgs,
                                             unsigned char rtpPayloadFormat,
                                             unsigned rtpTimestampFrequency, char const* mediumName,
                                             char const*, unsigned sizeLength, unsigned indexLength,
                                             unsigned indexDeltaLength)
    : MultiFramedRTPSource(env, RTPgs, rtpPayloadFormat, rtpTimestampFrequency,
                           new MPEG4GenericBufferedPacketFactory),
      fSizeLength(sizeLength), fIndexLength(indexLength), fIndexDeltaLength(indexDeltaLength),
      fNextAU(0) {
  std::string mime = std::string(mediumName ? mediumName : "audio") + "/MPEG4-GENERIC";
  // The string is built at run time from the medium name, "audio" if none is given, so the object
  // keeps its own copy and frees it in the destructor.
  fMIMEType = strDup(mime.c_str());
}

MPEG4GenericRTPSource::~MPEG4GenericRTPSource() { delete[] fMIMEType; }

char const* MPEG4GenericRTPSource::MIMEtype() const { return fMIMEType; }

Boolean MPEG4GenericRTPSource::processSpecialHeader(BufferedPacket* packet,
                                                    unsigned& resultSpecialHeaderSize) {
  unsigned char* headerStart = packet->data();
  unsigned packetSize = packet->dataSize();
  // A packet begins a frame when the previous one completed one.
  fCurrentPacketBeginsFrame = fCurrentPacketCompletesFrame;
  fCurrentPacketCompletesFrame = packet->rtpMarkerBit();
  resultSpecialHeaderSize = 0;
  // The old sizes go before any return, so a packet without headers cannot be split by those of
  // the one before.
  fAUSizes.clear();
  fNextAU = 0;
  // A size length of 0 means that the stream has no such headers and the payload starts at once.
  if (fSizeLength == 0) return True;

  if (packetSize < 2) return False;
  unsigned auHeadersLength = (unsigned)headerStart[0] << 8 | headerStart[1];   // in bits
  // Rounded up to whole bytes, as padding follows the last header: 20 bits take 3 bytes.
  unsigned auHeadersLengthBytes = (auHeadersLength + 7) / 8;
  if (packetSize < 2 + auHeadersLengthBytes) return False;
  resultSpecialHeaderSize = 2 + auHeadersLengthBytes;

  int bitsAvail = (int)auHeadersLength - (int)(fSizeLength + fIndexLength);
  unsigned perHeader = fSizeLength + fIndexDeltaLength;
  if (bitsAvail < 0 || perHeader == 0) return True;
  // The first header carries an index and the later ones an index delta, hence the 1 plus a
  // division. With lengths 13, 3 and 3, a block of 32 bits leaves 16 after the first header, which
  // makes 2 headers, and 2 + 4 bytes are skipped.
  unsigned numAUHeaders = 1 + (unsigned)bitsAvail / perHeader;
  BitReader bits(&headerStart[2], auHeadersLength);
  for (unsigned i = 0; i < numAUHeaders; ++i) {
    fAUSizes.push_back(bits.get(fSizeLength));
    // The index is not used, but it has to be read to reach the next size.
    bits.get(i == 0 ? fIndexLength : fIndexDeltaLength);
  }
  return True;
}
