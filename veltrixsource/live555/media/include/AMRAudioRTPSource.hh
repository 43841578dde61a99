#pragma once
#include "MultiFramedRTPSource.hh"

// AMR and AMR-WB (RFC 4867). createNew returns the reader of frames (each one
// a 1-byte frame header followed by the speech bits, 20 ms apart) and sets
// resultRTPSource to the RTP source under it. Only the octet-aligned format
// without interleaving is handled; other parameters give null and a message.
class AMRAudioRTPSource {
public:
  static FramedSource* createNew(UsageEnvironment& env, Groupsock* RTPgs,
                                 RTPSource*& resultRTPSource, unsigned char rtpPayloadFormat,
                                 Boolean isWideband = False, unsigned numChannels = 1,
                                 Boolean isOctetAligned = True, unsigned interleaving = 0,
                                 Boolean robustSortingOrder = False,
                                 Boolean CRCsArePresent = False);
  // Speech bytes after the frame header, by frame type (0 for none or invalid).
  static unsigned frameSize(Boolean isWideband, unsigned frameType);
};
