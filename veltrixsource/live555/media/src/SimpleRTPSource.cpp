/*
 * Delivers RTP payloads that need no parsing beyond skipping a fixed number of bytes at the front
 * of each packet. The constructor settles that offset and whether the marker bit ends a frame;
 * processSpecialHeader then applies both to each packet it is given.
 */
#include "SimpleRTPSource.hh"
#include <string.h>

SimpleRTPSource* SimpleRTPSource::createNew(UsageEnvironment& env, Groupsock* RTPgs,
                                            unsigned char rtpPayloadFormat,
                                            unsigned rtpTimestampFrequency,
                                            char const* mimeTypeString, unsigned offset,
                                            Boolean doNormalMBitRule) {
  return new SimpleRTPSource(env, RTPgs, rtpPayloadFormat, rtpTimestampFrequency, mimeTypeString,
                             offset, doNormalMBitRule);
}

// The marker bit counts only if the caller asks for it and the type does not start with "audio/":
// for "audio/L16" it is ignored even when doNormalMBitRule is True.
SimpleRTPSource::SimpleRTPSource(UsageEnvironment& env, Groupsock* RTPgs,
                                 unsigned char rtpPayloadFormat, unsigned rtpTimestampFrequency,
                                 char const* mimeTypeString, unsigned offset,
                                 Boolean doNormalMBitRule)
    : MultiFramedRTPSource(env, RTPgs, rtpPayloadFormat, rtpTimestampFrequency),
      fMIMEtypeString(strDup(mimeTypeString)), fOffset(offset),
      fUseMBitForFrameEnd(doNormalMBitRule && strncmp(mimeTypeString, "audio/", 6) != 0) {}

SimpleRTPSource::~SimpleRTPSource() { delete[](char*) fMIMEtypeString; }

char const* SimpleRTPSource::MIMEtype() const { return fMIMEtypeString; }

Boolean SimpleRTPSource::processSpecialHeader(BufferedPacket* packet,
                                              unsigned& resultSpecialHeaderSize) {
  fCurrentPacketBeginsFrame = True;
  fCurrentPacketCompletesFrame = !fUseMBitForFrameEnd || packet->rtpMarkerBit();
  resultSpecialHeaderSize = fOffset;
  // A packet shorter than the offset is refused; one of exactly that size passes with no payload
  // left.
  return packet->dataSize() >= fOffset;
}
