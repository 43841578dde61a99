/*
 * Turns RTP packets of JPEG video back into complete JPEG images. RTP carries a compact header
 * instead of the JPEG one, so processSpecialHeader parses it and, for a frame's first fragment,
 * has makeHeaders write the full header in front of the scan data. The quantiser tables come from
 * the packet or from makeDefaultQtables, and the Huffman tables are the constants below. Later
 * fragments just lose their RTP header, and the last one gets an end marker if it has none. The
 * work is done in place in the packet's buffer.
 */
#include "JPEGVideoRTPSource.hh"
#include <string.h>

namespace {

// Standard tables (ITU-T T.81 Annex K), the quantisers in zigzag order.
const unsigned char kLumQ[64] = {16,  11, 12, 14,  12,  10,  16,  14,  13, 14,  18,  17,  16,
                                 19,  24, 40, 26,  24,  22,  22,  24,  49, 35,  37,  29,  40,
                                 58,  51, 61, 60,  57,  51,  56,  55,  64, 72,  92,  78,  64,
                                 68,  87, 69, 55,  56,  80,  109, 81,  87, 95,  98,  103, 104,
                                 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};
const unsigned char kChrQ[64] = {17, 18, 18, 24, 21, 24, 47, 26, 26, 47, 99, 66, 56, 66, 99, 99,
                                 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Entry i of a codelens table counts the Huffman codes of i + 1 bits, and the symbols table lists
// their values in code order. The counts must add up to the number of symbols, here 1 + 5 + 6 =
// 12, or a decoder would misread the segment.
const unsigned char kLumDcCodelens[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const unsigned char kLumDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// These counts add up to the 162 symbols below, 125 (0x7d) of them with 16-bit codes.
const unsigned char kLumAcCodelens[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const unsigned char kLumAcSymbols[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52,
    0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25,
    0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45,
    0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64,
    0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99,
    0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6,
    0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3,
    0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8,
    0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const unsigned char kChmDcCodelens[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const unsigned char kChmDcSymbols[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const unsigned char kChmAcCodelens[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const unsigned char kChmAcSymbols[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33,
    0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18,
    0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44,
    0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63,
    0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97,
    0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4,
    0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca,
    0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7,
    0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// JPEG stores numbers with the high byte first: 640 is written as 02 80. Like the helpers below,
// it returns the position after its output, so that calls can be chained.
unsigned char* put16(unsigned char* p, unsigned v) {
  *p++ = (unsigned char)(v >> 8);
  *p++ = (unsigned char)v;
  return p;
}

unsigned char* makeQuantHeader(unsigned char* p, unsigned char const* qt, unsigned tableNo,
                               unsigned size) {
  *p++ = 0xFF;
  *p++ = 0xDB;   // DQT
  // The length counts its own two bytes and the table number byte but not the marker: 67 for 64
  // entries.
  p = put16(p, size + 3);
  *p++ = (unsigned char)(tableNo | (size == 128 ? 0x10 : 0));   // 16-bit entries when 128 bytes
  memcpy(p, qt, size);
  return p + size;
}

unsigned char* makeHuffmanHeader(unsigned char* p, unsigned char const* codelens, unsigned ncodes,
                                 unsigned char const* symbols, unsigned nsymbols, unsigned tableNo,
                                 unsigned tableClass) {
  *p++ = 0xFF;
  *p++ = 0xC4;   // DHT
  // Again without the marker: 3 + 16 + 12 = 31 for a DC table and 3 + 16 + 162 = 181 for an AC
  // table.
  p = put16(p, 3 + ncodes + nsymbols);
  *p++ = (unsigned char)((tableClass << 4) | tableNo);
  memcpy(p, codelens, ncodes);
  p += ncodes;
  memcpy(p, symbols, nsymbols);
  return p + nsymbols;
}

}   // namespace

// Fills 128 bytes, the luminance table first and the chrominance table after it, the order
// makeHeaders expects.
void JPEGVideoRTPSource::makeDefaultQtables(unsigned char* resultTables, unsigned Q) {
  if (Q < 1) Q = 1;
  if (Q > 99) Q = 99;
  // The factor is a percentage. Q 25 gives 200 and doubles the entries, Q 50 gives 100 and keeps
  // them, and Q 75 gives 50, which turns the first entry 16 into (800 + 50) / 100 = 8.
  int factor = (Q < 50) ? 5000 / (int)Q : 200 - (int)Q * 2;
  for (int i = 0; i < 64; ++i) {
    int lq = (kLumQ[i] * factor + 50) / 100;
    int cq = (kChrQ[i] * factor + 50) / 100;
    // A quantiser of 0 is not valid and one above 255 does not fit a byte. At Q 1 the entry 16
    // would become 800 and is held at 255.
    resultTables[i] = (unsigned char)(lq < 1 ? 1 : lq > 255 ? 255 : lq);
    resultTables[i + 64] = (unsigned char)(cq < 1 ? 1 : cq > 255 ? 255 : cq);
  }
}

// Writes the segments from SOI to SOS and returns their length, so scan data can follow directly.
// buf must have room for all of it: two 64-byte tables without a restart interval take 605 bytes,
// and the interval adds 6.
unsigned JPEGVideoRTPSource::makeHeaders(unsigned char* buf, unsigned type, unsigned width,
                                         unsigned height, unsigned char const* qtables,
                                         unsigned qtlen, unsigned dri) {
  unsigned char* p = buf;
  *p++ = 0xFF;
  *p++ = 0xD8;   // SOI
  // One table for luminance and one for chrominance, equal halves of qtlen.
  unsigned numQtables = qtlen > 64 ? 2 : 1;
  // A length of 128 gives two tables of 64 bytes. With 64 or less there is one table, and the
  // chrominance components below refer to it as well.
  unsigned qtSize = qtlen / numQtables;
  p = makeQuantHeader(p, qtables, 0, qtSize);
  if (numQtables > 1) p = makeQuantHeader(p, qtables + qtSize, 1, qtSize);

  // An interval of 0 means no restart markers, so the segment is left out.
  if (dri != 0) {
    *p++ = 0xFF;
    *p++ = 0xDD;   // DRI
    p = put16(p, 4);
    p = put16(p, dri);
  }

  *p++ = 0xFF;
  *p++ = 0xC0;   // SOF0
  // The 17 bytes are the length itself (2), precision (1), height and width (4), the component
  // count (1) and three components of 3 bytes.
  p = put16(p, 17);
  *p++ = 8;
  // SOF0 puts the height before the width.
  p = put16(p, height);
  p = put16(p, width);
  *p++ = 3;
  *p++ = 0;                          // Y
  *p++ = (type & 1) ? 0x22 : 0x21;   // 4:2:0 for type 1, 4:2:2 for type 0
  *p++ = 0;
  *p++ = 1;   // Cb
  *p++ = 0x11;
  *p++ = numQtables > 1 ? 1 : 0;
  *p++ = 2;   // Cr
  *p++ = 0x11;
  *p++ = numQtables > 1 ? 1 : 0;

  // The last two arguments are table number and class. Luminance uses number 0 and chrominance 1;
  // class 0 is DC and 1 is AC. The selectors 0x00 and 0x11 in the scan header below refer to these
  // numbers.
  p = makeHuffmanHeader(p, kLumDcCodelens, sizeof kLumDcCodelens, kLumDcSymbols,
                        sizeof kLumDcSymbols, 0, 0);
  p = makeHuffmanHeader(p, kLumAcCodelens, sizeof kLumAcCodelens, kLumAcSymbols,
                        sizeof kLumAcSymbols, 0, 1);
  p = makeHuffmanHeader(p, kChmDcCodelens, sizeof kChmDcCodelens, kChmDcSymbols,
                        sizeof kChmDcSymbols, 1, 0);
  p = makeHuffmanHeader(p, kChmAcCodelens, sizeof kChmAcCodelens, kChmAcSymbols,
                        sizeof kChmAcSymbols, 1, 1);

  *p++ = 0xFF;
  *p++ = 0xDA;   // SOS
  // The 12 bytes are the length (2), the component count (1), three pairs of component and table
  // selector (6) and the spectral range with approximation (3). Component numbers must match those
  // in SOF0.
  p = put16(p, 12);
  *p++ = 3;
  *p++ = 0;
  *p++ = 0x00;
  *p++ = 1;
  *p++ = 0x11;
  *p++ = 2;
  *p++ = 0x11;
  *p++ = 0;
  *p++ = 63;
  *p++ = 0;
  return (unsigned)(p - buf);
}

JPEGVideoRTPSource* JPEGVideoRTPSource::createNew(UsageEnvironment& env, Groupsock* RTPgs,
                                                  unsigned char rtpPayloadFormat,
                                                  unsigned rtpTimestampFrequency,
                                                  unsigned defaultWidth, unsigned defaultHeight) {
  return new JPEGVideoRTPSource(env, RTPgs, rtpPayloadFormat, rtpTimestampFrequency, defaultWidth,
                                defaultHeight);
}

JPEGVideoRTPSource::JPEGVideoRTPSource(UsageEnvironment& env, Groupsock* RTPgs,
                                       unsigned char rtpPayloadFormat,
                                       unsigned rtpTimestampFrequency, unsigned defaultWidth,
                                       unsigned defaultHeight)
    : MultiFramedRTPSource(env, RTPgs, rtpPayloadFormat, rtpTimestampFrequency),
      fDefaultWidth(defaultWidth), fDefaultHeight(defaultHeight) {}

char const* JPEGVideoRTPSource::MIMEtype() const { return "video/JPEG"; }

// Returning False refuses the packet. Lengths are checked before each optional header is read, and
// expectedHeaderSize grows with each one, so that it ends at the first byte of scan data.
Boolean JPEGVideoRTPSource::processSpecialHeader(BufferedPacket* packet,
                                                 unsigned& resultSpecialHeaderSize) {
  unsigned char* headerStart = packet->data();
  unsigned packetSize = packet->dataSize();
  if (packetSize < 8) return False;

  // Main header: type-specific, 24-bit fragment offset, type, Q, width/8, height/8.
  unsigned offset = (unsigned)headerStart[1] << 16 | (unsigned)headerStart[2] << 8 | headerStart[3];
  unsigned type = headerStart[4];
  unsigned Q = headerStart[5];
  unsigned width = headerStart[6] * 8u;
  unsigned height = headerStart[7] * 8u;
  // The header holds the size in units of 8 pixels in one byte: 80 means 640. A 0 falls back to
  // the size given at creation, and without one to 2048.
  if (width == 0) width = fDefaultWidth ? fDefaultWidth : 256 * 8;
  if (height == 0) height = fDefaultHeight ? fDefaultHeight : 256 * 8;
  unsigned expectedHeaderSize = 8;

  unsigned dri = 0;
  if (type > 63) {   // restart marker header
    if (packetSize < expectedHeaderSize + 4) return False;
    // The interval fills the first two of the four bytes; the other two are skipped.
    dri = (unsigned)headerStart[8] << 8 | headerStart[9];
    expectedHeaderSize += 4;
    // Clearing this bit leaves the basic type: 65 becomes 1. Types from 128 up stay above 1 and
    // are refused below.
    type &= ~64u;
  }
  if (type > 1) return False;   // only the two standard types

  unsigned char const* qtables = NULL;
  unsigned qtlen = 0;
  unsigned char defaultTables[128];
  // Tables are needed just for the fragment at offset 0, where the JPEG header is written.
  if (offset == 0) {
    if (Q > 127) {   // tables in the packet
      if (packetSize < expectedHeaderSize + 4) return False;
      unsigned char const* qh = headerStart + expectedHeaderSize;
      qtlen = (unsigned)qh[2] << 8 | qh[3];
      expectedHeaderSize += 4;
      // No tables are kept from earlier frames, so a length of 0 cannot be served. More than 128
      // bytes would not fit the two tables of 64 that makeHeaders writes.
      if (qtlen == 0 || qtlen > 128 || packetSize < expectedHeaderSize + qtlen) return False;
      qtables = headerStart + expectedHeaderSize;
      expectedHeaderSize += qtlen;
    } else {
      // Q values from 100 to 127 also come here and are treated as 99, and 0 as 1.
      makeDefaultQtables(defaultTables, Q);
      qtables = defaultTables;
      qtlen = sizeof defaultTables;
    }
  }

  fCurrentPacketBeginsFrame = offset == 0;
  // The sender sets the marker bit on the last packet of a frame.
  fCurrentPacketCompletesFrame = packet->rtpMarkerBit();

  if (offset == 0) {
    // Replace the RTP headers by the JPEG headers in front of the scan data.
    unsigned char hdr[maxHeaderSize];
    // The tables may still lie in the packet, so the header is built in a separate buffer before
    // anything there is moved or overwritten.
    unsigned hdrlen = makeHeaders(hdr, type, width, height, qtables, qtlen, dri);
    if (hdrlen > expectedHeaderSize) {
      // Move the payload back to make room for the larger headers.
      unsigned room = packet->bufferSize() - (unsigned)(packet->data() - packet->buffer());
      unsigned payload = packetSize - expectedHeaderSize;
      // With default tables, a 1400-byte packet holds 1392 bytes of scan data after its 8-byte
      // header and needs 605 + 1392 = 1997 bytes.
      if (hdrlen + payload > room) return False;
      // Source and target can overlap, which memmove allows and memcpy does not.
      memmove(headerStart + hdrlen, headerStart + expectedHeaderSize, payload);
      packet->setSize(hdrlen + payload);
    } else {
      unsigned shift = expectedHeaderSize - hdrlen;
      headerStart += shift;
      packet->skip(shift);
    }
    memcpy(headerStart, hdr, hdrlen);
    // The JPEG header is now part of the image, so nothing may be skipped.
    resultSpecialHeaderSize = 0;
  } else {
    resultSpecialHeaderSize = expectedHeaderSize;
  }

  // A complete frame ends with EOI unless the sender already put one there.
  if (fCurrentPacketCompletesFrame) {
    // The end is worked out from the packet again, since the code above may have changed its start
    // and size.
    unsigned char* end = packet->data() + packet->dataSize();
    Boolean hasEOI = packet->dataSize() >= 2 && end[-2] == 0xFF && end[-1] == 0xD9;
    if (!hasEOI) {
      unsigned char eoi[2] = {0xFF, 0xD9};
      packet->appendData(eoi, 2);
    }
  }
  return True;
}
