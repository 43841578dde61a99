/*
 * Turns RTP packets of octet-aligned AMR or AMR-WB speech into single frames. An inner source
 * passes on each payload untouched, and a filter on top splits it into a list of frames. Each read
 * by the client takes one frame from that list, and a new payload is requested only when the list
 * is used up. The frame list, the read position and the running timestamp therefore live across
 * reads, and the payload buffer must stay unchanged until its last frame is delivered.
 */
#include "AMRAudioRTPSource.hh"
#include <string.h>
#include <vector>

namespace {

// Delivers each RTP payload whole.
class RawAMRRTPSource : public MultiFramedRTPSource {
public:
  RawAMRRTPSource(UsageEnvironment& env, Groupsock* RTPgs, unsigned char pt, Boolean wideband)
      : MultiFramedRTPSource(env, RTPgs, pt, wideband ? 16000 : 8000), fWideband(wideband) {}
  char const* MIMEtype() const override { return fWideband ? "audio/AMR-WB" : "audio/AMR"; }

protected:
  Boolean processSpecialHeader(BufferedPacket*, unsigned& resultSpecialHeaderSize) override {
    // Each packet counts as a complete frame whatever its marker bit says. The header size of 0
    // leaves the CMR and table of contents in the data, where the splitter needs them.
    fCurrentPacketBeginsFrame = fCurrentPacketCompletesFrame = True;
    resultSpecialHeaderSize = 0;
    return True;
  }

private:
  Boolean fWideband;
};

// Splits octet-aligned payloads (CMR, table of contents, frames) into frames,
// each given its 1-byte header (the table entry without its follow bit).
class AMRFrameSplitter : public FramedFilter {
public:
  AMRFrameSplitter(UsageEnvironment& env, RawAMRRTPSource* input, Boolean wideband)
      : FramedFilter(env, input), fWideband(wideband), fPayload(BufferedPacket::maxPacketSize) {}
  char const* MIMEtype() const override { return fInputSource->MIMEtype(); }

protected:
  void doGetNextFrame() override {
    if (fNext < fFrames.size()) {
      deliver();
      return;
    }
    fInputSource->getNextFrame(fPayload.data(), (unsigned)fPayload.size(), afterPayload, this,
                               FramedSource::handleClosure, this);
  }

private:
  struct Frame {
    unsigned char header;
    unsigned offset;
    unsigned size;
  };

  static void afterPayload(void* clientData, unsigned frameSize, unsigned, struct timeval pt,
                           unsigned) {
    AMRFrameSplitter* self = static_cast<AMRFrameSplitter*>(clientData);
    self->split(frameSize, pt);
    if (self->fFrames.empty()) {
      // The client's read is still pending with its buffer fields set, so another payload can be
      // requested on its behalf.
      self->doGetNextFrame();   // nothing usable: read on
      return;
    }
    self->deliver();
  }

  // Rebuilds the frame list from one payload. The whole table of contents is read first, because
  // the speech data starts only after its last entry. A table that runs off the end of the payload
  // yields no frames.
  void split(unsigned size, struct timeval pt) {
    fFrames.clear();
    fNext = 0;
    fTime = pt;
    if (size < 2) return;
    unsigned pos = 1;   // after the CMR
    std::vector<unsigned char> toc;
    for (;;) {
      if (pos >= size) return;
      unsigned char entry = fPayload[pos++];
      toc.push_back(entry);
      if ((entry & 0x80) == 0) break;
    }
    for (unsigned char entry : toc) {
      // Entry 0x3C in narrowband gives type 7, so 31 bytes. With one CMR byte and one table byte
      // the data starts at 2 and ends at 33, so a payload of 33 bytes keeps the frame and one of
      // 32 drops it.
      unsigned frameType = (entry >> 3) & 0x0F;
      unsigned bytes = AMRAudioRTPSource::frameSize(fWideband, frameType);
      if (pos + bytes > size) break;   // damaged: keep what is whole
      fFrames.push_back(Frame{(unsigned char)(entry & 0x7C), pos, bytes});
      pos += bytes;
    }
  }

  void deliver() {
    Frame const& f = fFrames[fNext];
    unsigned total = 1 + f.size;
    fNumTruncatedBytes = total > fMaxSize ? total - fMaxSize : 0;
    fFrameSize = total - fNumTruncatedBytes;
    if (fFrameSize > 0) fTo[0] = f.header;
    // Skipped for a frame without data, whose offset may lie just past the payload. A 32-byte
    // result for a 20-byte client buffer copies the header and 19 bytes and reports 12 truncated.
    if (fFrameSize > 1) memcpy(fTo + 1, &fPayload[f.offset], fFrameSize - 1);
    fPresentationTime = fTime;
    fDurationInMicroseconds = 20000;
    // Position and time move on before the callback, since the client may ask for the next frame
    // from inside it. Frames of one payload are 20 ms apart.
    ++fNext;
    fTime.tv_usec += 20000;
    if (fTime.tv_usec >= 1000000) {
      ++fTime.tv_sec;
      fTime.tv_usec -= 1000000;
    }
    FramedSource::afterGetting(this);
  }

  Boolean fWideband;
  std::vector<unsigned char> fPayload;
  std::vector<Frame> fFrames;
  size_t fNext = 0;
  struct timeval fTime = {0, 0};
};

}   // namespace

// Data bytes of a frame, excluding its header byte. Types with size 0 still produce a frame that
// consists of the header alone.
unsigned AMRAudioRTPSource::frameSize(Boolean isWideband, unsigned frameType) {
  static const unsigned char kNarrow[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, 0, 0, 0, 0, 0, 0, 0};
  static const unsigned char kWide[16] = {17, 23, 32, 36, 40, 46, 50, 58, 60, 5, 0, 0, 0, 0, 0, 0};
  return frameType < 16 ? (isWideband ? kWide : kNarrow)[frameType] : 0;
}

FramedSource* AMRAudioRTPSource::createNew(UsageEnvironment& env, Groupsock* RTPgs,
                                           RTPSource*& resultRTPSource,
                                           unsigned char rtpPayloadFormat, Boolean isWideband,
                                           unsigned numChannels, Boolean isOctetAligned,
                                           unsigned interleaving, Boolean robustSortingOrder,
                                           Boolean CRCsArePresent) {
  resultRTPSource = NULL;
  // These come from the network's description: refuse them rather than guess.
  if (!isOctetAligned || interleaving > 0 || robustSortingOrder || CRCsArePresent ||
      numChannels == 0) {
    env.setResultMsg(
        "AMRAudioRTPSource::createNew(): only the octet-aligned format without "
        "interleaving, robust sorting or CRCs is supported");
    return NULL;
  }
  RawAMRRTPSource* raw = new RawAMRRTPSource(env, RTPgs, rtpPayloadFormat, isWideband);
  // The caller gets this pointer for RTP-level use only: the returned filter owns the source and
  // closes it in its destructor.
  resultRTPSource = raw;
  return new AMRFrameSplitter(env, raw, isWideband);
}
