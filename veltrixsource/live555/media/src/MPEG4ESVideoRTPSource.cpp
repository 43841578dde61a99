/*
 * Receives MPEG-4 elementary stream video over RTP, where the payload has no header of its own.
 * processSpecialHeader therefore skips nothing and just works out the frame limits.
 */
#include "MPEG4ESVideoRTPSource.hh"

MPEG4ESVideoRTPSource* MPEG4ESVideoRTPSource::createNew(UsageEnvironment& env, Groupsock* RTPgs,
                                                        unsigned char rtpPayloadFormat,
                                                        unsigned rtpTimestampFrequency) {
  return new MPEG4ESVideoRTPSource(env, RTPgs, rtpPayloadFormat, rtpTimestampFrequency);
}

char const* MPEG4ESVideoRTPSource::MIMEtype() const { return "video/MP4V-ES"; }

Boolean MPEG4ESVideoRTPSource::processSpecialHeader(BufferedPacket* packet,
                                                    unsigned& resultSpecialHeaderSize) {
  unsigned char const* p = packet->data();
  // A start code prefix, 00 00 01, marks a new frame. Packets without it, or shorter than four
  // bytes, count as continuations.
  fCurrentPacketBeginsFrame = packet->dataSize() >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1;
  fCurrentPacketCompletesFrame = packet->rtpMarkerBit();
  resultSpecialHeaderSize = 0;
  return True;
}
