#pragma once
#include "RTPSource.hh"

class BufferedPacket;
class BufferedPacketFactory;
class ReorderingPacketBuffer;
struct srtp_ctx_t_;

// An RTP source that assembles frames from packets: packets are put back in
// order, frames spanning several packets are joined, and a frame that lost a
// fragment is dropped. With SRTP on (g_bSRTPEnable), every packet is
// authenticated and decrypted first; a packet that fails is dropped silently.
class MultiFramedRTPSource : public RTPSource {
public:
  // How long a gap waits for its missing packet before being given up (µs).
  void setPacketReorderingThresholdTime(unsigned uSeconds);
  Boolean hasSrtpSession() const { return fSrtpSession != NULL; }

protected:
  MultiFramedRTPSource(UsageEnvironment& env, Groupsock* RTPgs, unsigned char rtpPayloadFormat,
                       unsigned rtpTimestampFrequency, BufferedPacketFactory* packetFactory = NULL);
  ~MultiFramedRTPSource() override;

  // Payload-specific header: how many bytes to skip, and whether the packet
  // begins/completes a frame. False drops the packet.
  virtual Boolean processSpecialHeader(BufferedPacket* packet, unsigned& resultSpecialHeaderSize);
  virtual Boolean packetIsUsableInJitterCalculation(unsigned char* packet, unsigned packetSize);

  Boolean fCurrentPacketBeginsFrame;
  Boolean fCurrentPacketCompletesFrame;

  void doGetNextFrame() override;
  void doStopGettingFrames() override;

private:
  // True when a frame was handed to the reader (who may have closed this source).
  Boolean doGetNextFrame1();
  static void networkReadHandler(MultiFramedRTPSource* source, int mask);
  static void networkReadHandlerProc(void* source, int mask);
  static void deliverTask(void* source);
  // True when no frame was handed on and none waits in the scheduler, so this
  // source may read again.
  Boolean readOnePacket();
  // Whether another datagram already waits on the RTP socket (never over TCP).
  Boolean datagramWaiting();
  Boolean unprotect(BufferedPacket* packet);

  Boolean fAreDoingNetworkReads;
  Boolean fNeedDelivery;
  Boolean fPacketLossInFragmentedFrame;
  unsigned char* fSavedTo;
  unsigned fSavedMaxSize;
  ReorderingPacketBuffer* fReorderingBuffer;
  srtp_ctx_t_* fSrtpSession;   // null when SRTP was off at construction
};

// One received packet and the payload still to be handed out.
class BufferedPacket {
public:
  BufferedPacket();
  virtual ~BufferedPacket();

  Boolean hasUsableData() const { return fTail > fHead; }
  unsigned useCount() const { return fUseCount; }

  Boolean fillInData(RTPInterface& rtpInterface);
  void assignMiscParams(uint16_t rtpSeqNo, uint32_t rtpTimestamp, struct timeval presentationTime,
                        Boolean hasBeenSyncedUsingRTCP, Boolean rtpMarkerBit,
                        struct timeval timeReceived);
  void skip(unsigned numBytes);            // at the front
  void removePadding(unsigned numBytes);   // at the end
  void setSize(unsigned numBytes);         // after decryption
  void appendData(unsigned char* newData, unsigned numBytes);
  void use(unsigned char* to, unsigned toSize, unsigned& bytesUsed, unsigned& bytesTruncated,
           uint16_t& rtpSeqNo, uint32_t& rtpTimestamp, struct timeval& presentationTime,
           Boolean& hasBeenSyncedUsingRTCP, Boolean& rtpMarkerBit);

  BufferedPacket*& nextPacket() { return fNextPacket; }
  uint16_t rtpSeqNo() const { return fRTPSeqNo; }
  uint32_t rtpTimestamp() const { return fRTPTimestamp; }
  struct timeval const& timeReceived() const {
    return fTimeReceived;
  }
  Boolean rtpMarkerBit() const { return fRTPMarkerBit; }
  Boolean isFirstPacket() const { return fIsFirstPacket; }
  void setFirstPacket() { fIsFirstPacket = True; }

  unsigned char* data() const { return &fBuf[fHead]; }
  unsigned dataSize() const { return fTail - fHead; }
  unsigned char* buffer() const { return fBuf; }
  unsigned bufferSize() const { return fPacketSize; }

  static const unsigned maxPacketSize = 10000;

protected:
  // For packets holding several frames: the size of the next one, and where it starts.
  virtual unsigned nextEnclosedFrameSize(unsigned char*& framePtr, unsigned dataSize);
  virtual void getNextEnclosedFrameParameters(unsigned char*& framePtr, unsigned dataSize,
                                              unsigned& frameSize,
                                              unsigned& frameDurationInMicroseconds);
  unsigned fPacketSize;
  unsigned char* fBuf;
  unsigned fHead;
  unsigned fTail;

private:
  friend class ReorderingPacketBuffer;
  void reset();
  BufferedPacket* fNextPacket;
  unsigned fUseCount;
  uint16_t fRTPSeqNo;
  uint32_t fRTPTimestamp;
  struct timeval fPresentationTime;
  Boolean fHasBeenSyncedUsingRTCP;
  Boolean fRTPMarkerBit;
  Boolean fIsFirstPacket;
  struct timeval fTimeReceived;
};

class BufferedPacketFactory {
public:
  BufferedPacketFactory();
  virtual ~BufferedPacketFactory();
  virtual BufferedPacket* createNewPacket(MultiFramedRTPSource* ourSource);
};

// Holds received packets in sequence order until they are used.
class ReorderingPacketBuffer {
public:
  explicit ReorderingPacketBuffer(BufferedPacketFactory* packetFactory);
  virtual ~ReorderingPacketBuffer();
  void reset();

  BufferedPacket* getFreePacket(MultiFramedRTPSource* ourSource);
  // False (the packet is not kept) when it is late, a duplicate, or the
  // buffer is full.
  Boolean storePacket(BufferedPacket* bPacket);
  // The next packet in order, or, once the gap before it has waited longer
  // than the threshold, the next one after the gap (packetLossPreceded).
  BufferedPacket* getNextCompletedPacket(Boolean& packetLossPreceded);
  void releaseUsedPacket(BufferedPacket* packet);
  void freePacket(BufferedPacket* packet);
  Boolean isEmpty() const { return fHeadPacket == NULL; }

  // Packets held at most (each takes a buffer of maxPacketSize): a full
  // buffer gives up the gap before its head at once, and a packet that
  // arrives while it is still full is dropped.
  static const unsigned kMaxStoredPackets = 500;
  unsigned numStoredPackets() const { return fNumStored; }

  void setThresholdTime(unsigned uSeconds) { fThresholdTime = uSeconds; }
  void resetHaveSeenFirstPacket() { fHaveSeenFirstPacket = False; }

private:
  BufferedPacketFactory* fPacketFactory;
  unsigned fThresholdTime;
  Boolean fHaveSeenFirstPacket;
  uint16_t fNextExpectedSeqNo;
  BufferedPacket* fHeadPacket;
  BufferedPacket* fSavedPacket;   // a spare, so steady reception allocates nothing
  unsigned fNumStored = 0;
};
