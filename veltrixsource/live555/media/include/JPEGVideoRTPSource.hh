#pragma once
#include "MultiFramedRTPSource.hh"

// JPEG over RTP (RFC 2435). The first fragment of each frame gets the JFIF
// headers rebuilt in front of the scan data (quantisation tables from the
// packet or from the Q factor, frame header, the standard Huffman tables,
// restart interval), so each delivered frame is a whole JPEG image.
class JPEGVideoRTPSource : public MultiFramedRTPSource {
public:
  static JPEGVideoRTPSource* createNew(UsageEnvironment& env, Groupsock* RTPgs,
                                       unsigned char rtpPayloadFormat = 26,
                                       unsigned rtpPayloadFrequency = 90000,
                                       unsigned defaultWidth = 0, unsigned defaultHeight = 0);
  char const* MIMEtype() const override;

  // Builds the headers into buf (room for maxHeaderSize); returns their size.
  static unsigned makeHeaders(unsigned char* buf, unsigned type, unsigned width, unsigned height,
                              unsigned char const* qtables, unsigned qtlen, unsigned dri);
  static const unsigned maxHeaderSize = 1024;
  // The default tables scaled by a Q factor of 1 to 99 (zigzag order, 128 bytes).
  static void makeDefaultQtables(unsigned char* resultTables, unsigned Q);

protected:
  JPEGVideoRTPSource(UsageEnvironment& env, Groupsock* RTPgs, unsigned char rtpPayloadFormat,
                     unsigned rtpTimestampFrequency, unsigned defaultWidth, unsigned defaultHeight);
  Boolean processSpecialHeader(BufferedPacket* packet, unsigned& resultSpecialHeaderSize) override;

private:
  unsigned fDefaultWidth, fDefaultHeight;
};
