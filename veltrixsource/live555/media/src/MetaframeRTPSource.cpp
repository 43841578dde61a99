/*
 * Receives RTP packets whose payload starts with a header of kHeaderSize bytes, and marks where
 * frames begin and end so that the base class can join the packets.
 */
#include "MetaframeRTPSource.hh"

MetaframeRTPSource* MetaframeRTPSource::createNew(UsageEnvironment& env, Groupsock* RTPgs,
                                                  unsigned char rtpPayloadFormat,
                                                  unsigned rtpTimestampFrequency) {
  return new MetaframeRTPSource(env, RTPgs, rtpPayloadFormat, rtpTimestampFrequency);
}

MetaframeRTPSource::MetaframeRTPSource(UsageEnvironment& env, Groupsock* RTPgs,
                                       unsigned char rtpPayloadFormat,
                                       unsigned rtpTimestampFrequency)
    : MultiFramedRTPSource(env, RTPgs, rtpPayloadFormat, rtpTimestampFrequency) {}

MetaframeRTPSource::~MetaframeRTPSource() {}

Boolean MetaframeRTPSource::processSpecialHeader(BufferedPacket* packet,
                                                 unsigned& resultSpecialHeaderSize) {
  // Checked first, because the header bytes are read below.
  if (packet->dataSize() < kHeaderSize) return False;
  unsigned char const* header = packet->data();
  resultSpecialHeaderSize = kHeaderSize;
  // Byte 0 plays no part: 5,0,0,0 begins a frame and 5,0,4,0 continues one.
  fCurrentPacketBeginsFrame = header[1] == 0 && header[2] == 0 && header[3] == 0;
  fCurrentPacketCompletesFrame = packet->rtpMarkerBit();
  return True;
}
