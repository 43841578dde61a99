/*
 * Receives RTP packets, puts them back in sequence and hands whole frames to the reader. A read
 * event fills a packet, decrypts it if SRTP is on, checks and strips the RTP header and stores it
 * in a list sorted by sequence number. doGetNextFrame1 then takes packets from the head of that
 * list and copies their payload into the reader's buffer until a frame is complete. It runs both
 * when the reader asks for a frame and after a packet is stored, and fNeedDelivery tells whether a
 * request is still open. Packets are recycled through one spare kept by the reordering buffer.
 */
#include "MultiFramedRTPSource.hh"
#include "GroupsockHelper.hh"
#include "srtp_compat.h"
#include <string.h>

// Datagrams one read event takes at most before the scheduler runs again.
static const unsigned kMaxPacketsPerReadEvent = 64;

// ---- the source ----

MultiFramedRTPSource::MultiFramedRTPSource(UsageEnvironment& env, Groupsock* RTPgs,
                                           unsigned char rtpPayloadFormat,
                                           unsigned rtpTimestampFrequency,
                                           BufferedPacketFactory* packetFactory)
    : RTPSource(env, RTPgs, rtpPayloadFormat, rtpTimestampFrequency),
      fCurrentPacketBeginsFrame(True), fCurrentPacketCompletesFrame(True),
      fAreDoingNetworkReads(False), fNeedDelivery(False), fPacketLossInFragmentedFrame(False),
      fSavedTo(NULL), fSavedMaxSize(0),
      fReorderingBuffer(new ReorderingPacketBuffer(packetFactory)), fSrtpSession(NULL) {
  // Bursts of large frames need room in the socket.
  if (RTPgs != NULL && RTPgs->socketNum() >= 0)
    increaseReceiveBufferTo(env, RTPgs->socketNum(), 50 * 1024);

  // If the key is missing or srtp_create fails, fSrtpSession stays NULL. With SRTP enabled,
  // unprotect() then rejects each packet, so a failed setup gives no frames rather than
  // undecrypted ones.
  if (g_bSRTPEnable && g_pSRTPKey != NULL) {
    srtp_policy_t policy;
    srtpReceivePolicy(&policy, g_pSRTPKey);
    srtp_t session = NULL;
    if (srtp1::srtp_create(&session, &policy) == err_status_ok) fSrtpSession = session;
  }
}

MultiFramedRTPSource::~MultiFramedRTPSource() {
  if (fSrtpSession != NULL) srtp1::srtp_dealloc(fSrtpSession);
  fRTPInterface.stopNetworkReading();
  // This also deletes the packet factory passed to the constructor: the reordering buffer owns it.
  delete fReorderingBuffer;
}

// The time is in microseconds, the unit getNextCompletedPacket measures its wait in; until this is
// called it is 100000, a tenth of a second.
void MultiFramedRTPSource::setPacketReorderingThresholdTime(unsigned uSeconds) {
  fReorderingBuffer->setThresholdTime(uSeconds);
}

// The base class has no payload-specific header, so nothing is skipped. An override returns the
// number of bytes to skip, or False to have doGetNextFrame1 drop the packet.
Boolean MultiFramedRTPSource::processSpecialHeader(BufferedPacket*,
                                                   unsigned& resultSpecialHeaderSize) {
  resultSpecialHeaderSize = 0;
  return True;
}

Boolean MultiFramedRTPSource::packetIsUsableInJitterCalculation(unsigned char*, unsigned) {
  return True;
}

void MultiFramedRTPSource::doStopGettingFrames() {
  // A frame may already be copied and waiting for deliverTask; without this the reader would get
  // it after it had stopped.
  envir().taskScheduler().unscheduleDelayedTask(nextTask());
  fRTPInterface.stopNetworkReading();
  // Queued packets are dropped and the sequence start is forgotten, so a later restart accepts
  // whatever number arrives first.
  fReorderingBuffer->reset();
  fAreDoingNetworkReads = False;
  fNeedDelivery = False;
  fPacketLossInFragmentedFrame = False;
}

void MultiFramedRTPSource::doGetNextFrame() {
  // Network reading begins with the first request and goes on between requests; packets that
  // arrive meanwhile collect in the reordering buffer.
  if (!fAreDoingNetworkReads) {
    fAreDoingNetworkReads = True;
    fRTPInterface.startNetworkReading(networkReadHandlerProc);
  }
  // fTo and fMaxSize move forward as fragments are copied. The saved values let doGetNextFrame1 go
  // back to the start of the buffer when a partial frame is thrown away.
  fSavedTo = fTo;
  fSavedMaxSize = fMaxSize;
  fFrameSize = 0;
  fNeedDelivery = True;
  // Packets already queued may complete a frame at once, without waiting for the network.
  doGetNextFrame1();
}

void MultiFramedRTPSource::deliverTask(void* source) {
  MultiFramedRTPSource* s = static_cast<MultiFramedRTPSource*>(source);
  // The handle is cleared before delivery because the task has fired, and because the reader may
  // ask for its next frame inside the call, which can store a new handle here.
  s->nextTask() = NULL;
  FramedSource::afterGetting(s);
}

// Returns True only if a frame was delivered directly, after which this object may no longer
// exist. False means that no frame is complete yet or that its delivery has been scheduled.
Boolean MultiFramedRTPSource::doGetNextFrame1() {
  while (fNeedDelivery) {
    Boolean packetLossPrecededThis;
    BufferedPacket* nextPacket = fReorderingBuffer->getNextCompletedPacket(packetLossPrecededThis);
    if (nextPacket == NULL) break;
    fNeedDelivery = False;

    // A packet can hold several frames and stays at the head of the list until its data is used
    // up. Its special header is parsed and skipped on the first use only.
    if (nextPacket->useCount() == 0) {
      unsigned specialHeaderSize;
      if (!processSpecialHeader(nextPacket, specialHeaderSize)) {
        fReorderingBuffer->releaseUsedPacket(nextPacket);
        // The request is still unanswered after a dropped packet, so the flag goes back up for the
        // loop to try the next one.
        fNeedDelivery = True;
        continue;
      }
      nextPacket->skip(specialHeaderSize);
    }

    // A frame that lost one of its fragments is dropped whole.
    if (fCurrentPacketBeginsFrame) {
      // Fragments of the broken frame may already be in the reader's buffer; going back to the
      // saved start lets the new frame overwrite them.
      if (packetLossPrecededThis || fPacketLossInFragmentedFrame) {
        fTo = fSavedTo;
        fMaxSize = fSavedMaxSize;
        fFrameSize = 0;
      }
      fPacketLossInFragmentedFrame = False;
    } else if (packetLossPrecededThis) {
      // From here on fragments are discarded until a packet that begins a frame clears the flag.
      fPacketLossInFragmentedFrame = True;
    }
    if (fPacketLossInFragmentedFrame) {
      fReorderingBuffer->releaseUsedPacket(nextPacket);
      fNeedDelivery = True;
      continue;
    }

    unsigned frameSize;
    nextPacket->use(fTo, fMaxSize, frameSize, fNumTruncatedBytes, fCurPacketRTPSeqNum,
                    fCurPacketRTPTimestamp, fPresentationTime,
                    fCurPacketHasBeenSynchronizedUsingRTCP, fCurPacketMarkerBit);
    fFrameSize += frameSize;
    // A packet with data left is not released, so the expected sequence number does not advance
    // and the next call gets the same packet again.
    if (!nextPacket->hasUsableData()) fReorderingBuffer->releaseUsedPacket(nextPacket);

    if (fCurrentPacketCompletesFrame) {
      // Deliver directly, or through the scheduler while more packets wait,
      // so a backlog does not recurse through the reader.
      // Nothing of this object is touched after delivery: the reader may close it.
      if (fReorderingBuffer->isEmpty()) {
        FramedSource::afterGetting(this);
        return True;
      }
      // The handle is kept in nextTask() so that doStopGettingFrames can cancel the delivery.
      nextTask() = envir().taskScheduler().scheduleDelayedTask(0, deliverTask, this);
      return False;
    } else {
      // The next fragment goes right behind this one. Once the room is used up fMaxSize is 0, and
      // later fragments only add to the truncated count.
      fTo += frameSize;
      fMaxSize = fMaxSize > frameSize ? fMaxSize - frameSize : 0;
      fNeedDelivery = True;
    }
  }
  return False;
}

void MultiFramedRTPSource::networkReadHandlerProc(void* source, int mask) {
  networkReadHandler(static_cast<MultiFramedRTPSource*>(source), mask);
}

void MultiFramedRTPSource::networkReadHandler(MultiFramedRTPSource* source, int) {
  // The packets of a burst (a large frame) are read in one go until one completes a
  // frame that goes to the reader: no select between them, which under wine is a
  // request to the wine server and a wait for each packet.
  for (unsigned i = 0; i < kMaxPacketsPerReadEvent; ++i) {
    // The order matters: readOnePacket returns False after a direct delivery, when the source may
    // be deleted, and the short circuit then keeps datagramWaiting from touching it.
    if (!source->readOnePacket() || !source->datagramWaiting()) return;
  }
}

Boolean MultiFramedRTPSource::datagramWaiting() {
  Groupsock* gs = fRTPInterface.gs();
  // Only a datagram socket is polled here. With stream sockets SocketDescriptor calls the handler
  // once for each packet it has framed, so there is nothing further to read in that call. Reading
  // may also have been stopped by the reader meanwhile.
  if (!fAreDoingNetworkReads || fRTPInterface.hasStreamSockets() || gs == NULL ||
      gs->socketNum() < 0)
    return False;
  return socketHasPendingData(gs->socketNum());
}

// Decrypts in place. It has to run before the header is parsed, as the length changes:
// srtp_unprotect takes off the authentication tag and reports the shorter size in len.
Boolean MultiFramedRTPSource::unprotect(BufferedPacket* packet) {
  if (!g_bSRTPEnable) return True;
  if (fSrtpSession == NULL) return False;   // could not be set up: nothing is trusted
  int len = (int)packet->dataSize();
  if (srtp1::srtp_unprotect(fSrtpSession, packet->data(), &len) != err_status_ok) return False;
  if (len < 0) len = 0;
  if ((unsigned)len < packet->dataSize()) packet->setSize((unsigned)len);
  return True;
}

// Returns True if the caller may go on to another datagram. Each break below leaves stored False,
// so a rejected packet goes back to the buffer and does not end the burst.
Boolean MultiFramedRTPSource::readOnePacket() {
  BufferedPacket* bPacket = fReorderingBuffer->getFreePacket(this);
  Boolean stored = False;
  do {
    if (!bPacket->fillInData(fRTPInterface) || bPacket->dataSize() == 0) break;
    if (!unprotect(bPacket)) break;

    // The RTP header (RFC 3550).
    unsigned char* hdr = bPacket->data();
    unsigned size = bPacket->dataSize();
    if (size < 12) break;
    uint32_t rtpHdr = (uint32_t)hdr[0] << 24 | (uint32_t)hdr[1] << 16 | (uint32_t)hdr[2] << 8 |
                      hdr[3];
    // The top two bits are the RTP version, which must be 2.
    if ((rtpHdr & 0xC0000000) != 0x80000000) break;
    Boolean rtpMarkerBit = (rtpHdr & 0x00800000) != 0;
    uint32_t rtpTimestamp = (uint32_t)hdr[4] << 24 | (uint32_t)hdr[5] << 16 |
                            (uint32_t)hdr[6] << 8 | hdr[7];
    uint32_t rtpSSRC = (uint32_t)hdr[8] << 24 | (uint32_t)hdr[9] << 16 | (uint32_t)hdr[10] << 8 |
                       hdr[11];
    unsigned cc = (rtpHdr >> 24) & 0x0F;
    // Twelve fixed bytes and four for each contributing source: cc = 2 gives 20.
    unsigned headerSize = 12 + 4 * cc;
    if (size < headerSize) break;
    if (rtpHdr & 0x10000000) {   // header extension
      if (size < headerSize + 4) break;
      unsigned extWords = (unsigned)hdr[headerSize + 2] << 8 | hdr[headerSize + 3];
      // The extension has a four-byte header of its own, whose length field counts the words after
      // it. With cc = 0 and extWords = 1 the header is 12 + 4 + 4 = 20 bytes.
      headerSize += 4 + 4 * extWords;
      if (size < headerSize) break;
    }
    if (rtpHdr & 0x20000000) {   // padding
      unsigned numPaddingBytes = hdr[size - 1];
      // The last byte counts the padding including itself, so 0 is invalid. The padding must not
      // reach into the header either.
      if (numPaddingBytes == 0 || size < headerSize + numPaddingBytes) break;
      bPacket->removePadding(numPaddingBytes);
    }
    if ((unsigned char)((rtpHdr & 0x007F0000) >> 16) != rtpPayloadFormat()) break;
    bPacket->skip(headerSize);

    if (rtpSSRC != fLastReceivedSSRC) {
      // A new sender: its sequence numbers start afresh.
      fLastReceivedSSRC = rtpSSRC;
      fReorderingBuffer->resetHaveSeenFirstPacket();
    }
    uint16_t rtpSeqNo = (uint16_t)(rtpHdr & 0xFFFF);
    struct timeval timeNow;
    gettimeofday(&timeNow, NULL);
    struct timeval presentationTime;
    Boolean hasBeenSyncedUsingRTCP;
    // Fills in presentationTime and hasBeenSyncedUsingRTCP, so it must come before
    // assignMiscParams. The size given is the one before header and padding were stripped, while
    // the jitter check sees only the payload.
    receptionStatsDB().noteIncomingPacket(
        rtpSSRC, rtpSeqNo, rtpTimestamp, timestampFrequency(),
        packetIsUsableInJitterCalculation(bPacket->data(), bPacket->dataSize()), presentationTime,
        hasBeenSyncedUsingRTCP, size);
    bPacket->assignMiscParams(rtpSeqNo, rtpTimestamp, presentationTime, hasBeenSyncedUsingRTCP,
                              rtpMarkerBit, timeNow);
    stored = fReorderingBuffer->storePacket(bPacket);
  } while (0);

  // A refused packet (invalid, late, duplicate or one too many) still belongs to this method,
  // which must give it back.
  if (!stored) {
    fReorderingBuffer->freePacket(bPacket);
    return True;
  }
  // After a direct delivery the object may be gone, so no member is read on this path.
  if (doGetNextFrame1()) return False;
  // A frame on its way through the scheduler (the rest of an aggregation
  // packet, or a backlog) ends this read event: reading on would store a
  // packet per datagram while only one frame goes out per loop round.
  return fNeedDelivery;
}

// ---- packets ----

BufferedPacket::BufferedPacket()
    : fPacketSize(maxPacketSize), fBuf(new unsigned char[maxPacketSize]), fHead(0), fTail(0),
      fNextPacket(NULL), fUseCount(0), fRTPSeqNo(0), fRTPTimestamp(0),
      fHasBeenSyncedUsingRTCP(False), fRTPMarkerBit(False), fIsFirstPacket(False) {
  fPresentationTime.tv_sec = fPresentationTime.tv_usec = 0;
  fTimeReceived = fPresentationTime;
}

BufferedPacket::~BufferedPacket() { delete[] fBuf; }

// Only the positions and state are cleared; the buffer is kept, which is what makes recycling a
// packet cheap.
void BufferedPacket::reset() {
  fHead = fTail = 0;
  fUseCount = 0;
  fIsFirstPacket = False;
  fNextPacket = NULL;
}

Boolean BufferedPacket::fillInData(RTPInterface& rtpInterface) {
  reset();
  unsigned numBytesRead = 0;
  struct sockaddr_in fromAddress;
  if (!rtpInterface.handleRead(&fBuf[fTail], fPacketSize - fTail, numBytesRead, fromAddress))
    return False;
  fTail += numBytesRead;
  return True;
}

void BufferedPacket::assignMiscParams(uint16_t rtpSeqNo, uint32_t rtpTimestamp,
                                      struct timeval presentationTime,
                                      Boolean hasBeenSyncedUsingRTCP, Boolean rtpMarkerBit,
                                      struct timeval timeReceived) {
  fRTPSeqNo = rtpSeqNo;
  fRTPTimestamp = rtpTimestamp;
  fPresentationTime = presentationTime;
  fHasBeenSyncedUsingRTCP = hasBeenSyncedUsingRTCP;
  fRTPMarkerBit = rtpMarkerBit;
  fTimeReceived = timeReceived;
}

// The head never passes the tail, so a size too large leaves an empty packet and fTail - fHead
// cannot wrap around.
void BufferedPacket::skip(unsigned numBytes) {
  fHead += numBytes;
  if (fHead > fTail) fHead = fTail;
}

void BufferedPacket::removePadding(unsigned numBytes) {
  if (numBytes > fTail - fHead) numBytes = fTail - fHead;
  fTail -= numBytes;
}

// Sets the length counted from the current head, limited to what the buffer can hold.
void BufferedPacket::setSize(unsigned numBytes) {
  fTail = fHead + (numBytes < fPacketSize - fHead ? numBytes : fPacketSize - fHead);
}

// Bytes that do not fit behind the tail are dropped without notice to the caller.
void BufferedPacket::appendData(unsigned char* newData, unsigned numBytes) {
  unsigned room = fPacketSize - fTail;
  if (numBytes > room) numBytes = room;
  memmove(&fBuf[fTail], newData, numBytes);
  fTail += numBytes;
}

// An override may return less for a packet of several frames, and may move the pointer past a size
// prefix; use() counts the bytes moved over as consumed.
unsigned BufferedPacket::nextEnclosedFrameSize(unsigned char*&, unsigned dataSize) {
  return dataSize;   // one frame per packet
}

void BufferedPacket::getNextEnclosedFrameParameters(unsigned char*& framePtr, unsigned dataSize,
                                                    unsigned& frameSize,
                                                    unsigned& frameDurationInMicroseconds) {
  frameSize = nextEnclosedFrameSize(framePtr, dataSize);
  frameDurationInMicroseconds = 0;
}

// Copies out one frame and moves the head past it. The packet's parameters are returned as they
// were before this frame's duration is added.
void BufferedPacket::use(unsigned char* to, unsigned toSize, unsigned& bytesUsed,
                         unsigned& bytesTruncated, uint16_t& rtpSeqNo, uint32_t& rtpTimestamp,
                         struct timeval& presentationTime, Boolean& hasBeenSyncedUsingRTCP,
                         Boolean& rtpMarkerBit) {
  unsigned char* origFramePtr = &fBuf[fHead];
  unsigned char* newFramePtr = origFramePtr;
  unsigned frameSize, frameDurationInMicroseconds;
  getNextEnclosedFrameParameters(newFramePtr, fTail - fHead, frameSize,
                                 frameDurationInMicroseconds);
  unsigned consumed = (unsigned)(newFramePtr - origFramePtr) + frameSize;
  // With 100 bytes left, a 2-byte prefix and a stated size of 200, consumed would be 202; the
  // frame is cut to 98 bytes and the packet is used up.
  if (consumed > fTail - fHead) {   // a size field pointing past the packet
    frameSize = (fTail - fHead) - (unsigned)(newFramePtr - origFramePtr);
    consumed = fTail - fHead;
  }
  // A 3000-byte frame for 2000 bytes of room gives 2000 copied and 1000 truncated. The head still
  // moves by the full frame, so the cut part is not delivered later.
  if (frameSize > toSize) {
    bytesTruncated += frameSize - toSize;
    bytesUsed = toSize;
  } else {
    bytesUsed = frameSize;
  }
  if (bytesUsed > 0) memmove(to, newFramePtr, bytesUsed);
  fHead += consumed;
  ++fUseCount;

  rtpSeqNo = fRTPSeqNo;
  rtpTimestamp = fRTPTimestamp;
  presentationTime = fPresentationTime;
  hasBeenSyncedUsingRTCP = fHasBeenSyncedUsingRTCP;
  rtpMarkerBit = fRTPMarkerBit;

  // Later frames of the same packet follow on in time.
  fPresentationTime.tv_usec += frameDurationInMicroseconds;
  // Carries whole seconds over: 990000 plus a duration of 20000 becomes one more second and 10000
  // microseconds.
  if (fPresentationTime.tv_usec >= 1000000) {
    fPresentationTime.tv_sec += fPresentationTime.tv_usec / 1000000;
    fPresentationTime.tv_usec %= 1000000;
  }
}

BufferedPacketFactory::BufferedPacketFactory() {}
BufferedPacketFactory::~BufferedPacketFactory() {}
BufferedPacket* BufferedPacketFactory::createNewPacket(MultiFramedRTPSource*) {
  return new BufferedPacket;
}

// ---- reordering ----

ReorderingPacketBuffer::ReorderingPacketBuffer(BufferedPacketFactory* packetFactory)
    : fPacketFactory(packetFactory ? packetFactory : new BufferedPacketFactory),
      fThresholdTime(100000), fHaveSeenFirstPacket(False), fNextExpectedSeqNo(0), fHeadPacket(NULL),
      fSavedPacket(NULL) {}

ReorderingPacketBuffer::~ReorderingPacketBuffer() {
  reset();
  delete fSavedPacket;
  delete fPacketFactory;
}

// Deletes the queued packets but keeps the spare one, which the destructor deletes separately.
void ReorderingPacketBuffer::reset() {
  while (fHeadPacket != NULL) {
    BufferedPacket* next = fHeadPacket->nextPacket();
    delete fHeadPacket;
    fHeadPacket = next;
  }
  fNumStored = 0;
  fHaveSeenFirstPacket = False;
}

BufferedPacket* ReorderingPacketBuffer::getFreePacket(MultiFramedRTPSource* ourSource) {
  if (fSavedPacket != NULL) {
    BufferedPacket* p = fSavedPacket;
    fSavedPacket = NULL;
    return p;
  }
  return fPacketFactory->createNewPacket(ourSource);
}

// Keeps one packet as the spare for getFreePacket and deletes others, so steady one-by-one reading
// allocates nothing.
void ReorderingPacketBuffer::freePacket(BufferedPacket* packet) {
  if (fSavedPacket == NULL) {
    packet->reset();
    fSavedPacket = packet;
  } else {
    delete packet;
  }
}

// Compares across the 16-bit wrap: 65535 comes before 0, as the difference of -65535 is below
// -0x8000, and 0 does not come before 65535.
static Boolean seqNumLT(uint16_t s1, uint16_t s2) {
  int diff = (int)s2 - (int)s1;
  if (diff > 0) return diff < 0x8000;
  if (diff < 0) return diff < -0x8000;
  return False;
}

// Takes ownership only when it returns True; otherwise the caller must free the packet.
Boolean ReorderingPacketBuffer::storePacket(BufferedPacket* bPacket) {
  uint16_t rtpSeqNo = bPacket->rtpSeqNo();
  if (!fHaveSeenFirstPacket) {
    fNextExpectedSeqNo = rtpSeqNo;
    bPacket->setFirstPacket();
    fHaveSeenFirstPacket = True;
  }
  if (seqNumLT(rtpSeqNo, fNextExpectedSeqNo)) return False;   // too late
  if (fNumStored >= kMaxStoredPackets) return False;

  BufferedPacket* beforePtr = NULL;
  BufferedPacket* afterPtr = fHeadPacket;
  // Finds the place that keeps the list in order: with 10 and 12 stored, 11 stops at 12 and goes
  // in behind 10.
  while (afterPtr != NULL) {
    if (seqNumLT(rtpSeqNo, afterPtr->rtpSeqNo())) break;
    if (rtpSeqNo == afterPtr->rtpSeqNo()) return False;   // duplicate
    beforePtr = afterPtr;
    afterPtr = afterPtr->nextPacket();
  }
  bPacket->nextPacket() = afterPtr;
  if (beforePtr == NULL)
    fHeadPacket = bPacket;
  else
    beforePtr->nextPacket() = bPacket;
  ++fNumStored;
  return True;
}

// Returns the head without unlinking it; releaseUsedPacket does that. NULL means the list is empty
// or a gap is still being waited for. No timer is involved: the wait is checked only when this is
// called.
BufferedPacket* ReorderingPacketBuffer::getNextCompletedPacket(Boolean& packetLossPreceded) {
  packetLossPreceded = False;
  if (fHeadPacket == NULL) return NULL;
  if (fHeadPacket->rtpSeqNo() == fNextExpectedSeqNo) {
    // The very first packet may be the middle of a frame: treat it like a loss.
    packetLossPreceded = fHeadPacket->isFirstPacket();
    return fHeadPacket;
  }
  struct timeval timeNow;
  gettimeofday(&timeNow, NULL);
  struct timeval const& r = fHeadPacket->timeReceived();
  // Received at 5.95 s and now 6.08 s gives 1000000 + (80000 - 950000) = 130000, past the default
  // threshold.
  int64_t waited = ((int64_t)timeNow.tv_sec - r.tv_sec) * 1000000 + (timeNow.tv_usec - r.tv_usec);
  // A full list ends the wait too, since storePacket would refuse even the missing packet.
  if (waited > (int64_t)fThresholdTime || fNumStored >= kMaxStoredPackets) {
    // With 11 expected and 14 at the head, 14 becomes the expected number, and 11 to 13 are
    // refused as too late if they still arrive.
    fNextExpectedSeqNo = fHeadPacket->rtpSeqNo();   // give up on the gap
    packetLossPreceded = True;
    return fHeadPacket;
  }
  return NULL;
}

// The packet must be the head of the list. It is unlinked before freePacket, which clears its next
// pointer or deletes it.
void ReorderingPacketBuffer::releaseUsedPacket(BufferedPacket* packet) {
  ++fNextExpectedSeqNo;
  fHeadPacket = fHeadPacket->nextPacket();
  if (fNumStored > 0) --fNumStored;
  freePacket(packet);
}
