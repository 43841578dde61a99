/*
 * Provides the common base of RTP receivers and the per-sender statistics behind their timing and
 * reports. A derived source reads packets through fRTPInterface, passes the header values to the
 * statistics table and gets back a presentation time, then publishes the current packet's values
 * in the protected fields. Sender reports enter the same table through noteIncomingSR, which is
 * how packet times come to follow the sender's clock. Records are keyed by SSRC and limited in
 * number, so pointers to them should not be held while packets arrive.
 */
#pragma once
#include "FramedSource.hh"
#include "RTPInterface.hh"
#include <map>

class RTPReceptionStatsDB;

// A source of frames carried in RTP.
class RTPSource : public FramedSource {
public:
  static Boolean lookupByName(UsageEnvironment& env, char const* sourceName,
                              RTPSource*& resultSource);
  Boolean curPacketMarkerBit() const { return fCurPacketMarkerBit; }
  uint8_t rtpPayloadFormat() const { return fRTPPayloadFormat; }
  unsigned timestampFrequency() const { return fTimestampFrequency; }
  // Const, yet it gives out a modifiable table: callers can reset it or remove records. The
  // reference is good only while this source exists.
  RTPReceptionStatsDB& receptionStatsDB() const { return *fReceptionStatsDB; }
  // The sender's identifier, usable as the key for receptionStatsDB().lookup(); SSRC() is this
  // receiver's own.
  uint32_t lastReceivedSSRC() const { return fLastReceivedSSRC; }
  uint32_t SSRC() const { return fSSRC; }   // ours, for reports
  Groupsock* RTPgs() const { return fRTPInterface.gs(); }

  // Receives the stream interleaved on an RTSP TCP connection instead of UDP.
  virtual void setStreamSocket(int sockNum, unsigned char streamChannelId);
  void setAuxilliaryReadHandler(AuxHandlerFunc* handlerFunc, void* handlerClientData);

  // Wraps from 65535 to 0, so order must be judged by 16-bit difference, not by a plain
  // comparison.
  uint16_t curPacketRTPSeqNum() const { return fCurPacketRTPSeqNum; }
  // Wraps too: at 90000 Hz, 32 bits last about 13 hours.
  uint32_t curPacketRTPTimestamp() const { return fCurPacketRTPTimestamp; }
  // Whether the current frame's time comes from the sender's clock (an SR seen).
  Boolean hasBeenSynchronizedUsingRTCP() const { return fCurPacketHasBeenSynchronizedUsingRTCP; }

  Boolean isRTPSource() const override;

protected:
  RTPSource(UsageEnvironment& env, Groupsock* RTPgs, unsigned char rtpPayloadFormat,
            uint32_t rtpTimestampFrequency);
  ~RTPSource() override;

  RTPInterface fRTPInterface;
  uint16_t fCurPacketRTPSeqNum;
  uint32_t fCurPacketRTPTimestamp;
  Boolean fCurPacketMarkerBit;
  Boolean fCurPacketHasBeenSynchronizedUsingRTCP;
  uint32_t fLastReceivedSSRC;

private:
  unsigned char fRTPPayloadFormat;
  unsigned fTimestampFrequency;
  uint32_t fSSRC;
  RTPReceptionStatsDB* fReceptionStatsDB;
};

// Reception figures of one sender (SSRC).
class RTPReceptionStats {
public:
  uint32_t SSRC() const { return fSSRC; }
  unsigned numPacketsReceivedSinceLastReset() const { return fNumPacketsReceivedSinceLastReset; }
  unsigned totNumPacketsReceived() const { return fTotNumPacketsReceived; }
  // Units of 1024 bytes: 1536 bytes give 1.5. The count is a double, so it does not wrap at 4 GB
  // as a 32-bit counter would.
  double totNumKBytesReceived() const { return fTotBytesReceived / 1024.0; }
  // Both ends count, hence the +1. The numbers are extended, with wraps counted above the low 16
  // bits: from 65530 to 65540 (sequence number 4 after one wrap) is 11 packets. Subtracting the
  // packets received gives the loss, which duplicates can make negative.
  unsigned totNumPacketsExpected() const {
    return fHighestExtSeqNumReceived - fBaseExtSeqNumReceived + 1;
  }
  unsigned baseExtSeqNumReceived() const { return fBaseExtSeqNumReceived; }
  unsigned lastResetExtSeqNumReceived() const { return fLastResetExtSeqNumReceived; }
  unsigned highestExtSeqNumReceived() const { return fHighestExtSeqNumReceived; }
  // Cuts off the fraction, so 12.9 reads as 12; the field keeps it so that small changes to the
  // running average are not lost.
  unsigned jitter() const { return (unsigned)fJitter; }
  // A receiver report echoes the middle 32 bits of this pair: words 0x1234ABCD and 0x80000000 give
  // 0xABCD8000.
  unsigned lastReceivedSR_NTPmsw() const { return fLastReceivedSR_NTPmsw; }
  unsigned lastReceivedSR_NTPlsw() const { return fLastReceivedSR_NTPlsw; }
  struct timeval const& lastReceivedSR_time() const {
    return fLastReceivedSR_time;
  }
  void reset();

  explicit RTPReceptionStats(uint32_t SSRC);
  void noteIncomingPacket(uint16_t seqNum, uint32_t rtpTimestamp, unsigned timestampFrequency,
                          Boolean useForJitterCalculation, struct timeval& resultPresentationTime,
                          Boolean& resultHasBeenSyncedUsingRTCP, unsigned packetSize);
  // The NTP words and the RTP timestamp name the same instant. The first word is seconds since
  // 1900, the second a fraction in units of 1/2^32 second, so 0x80000000 is half a second.
  void noteIncomingSR(uint32_t ntpTimestampMSW, uint32_t ntpTimestampLSW, uint32_t rtpTimestamp);

private:
  uint32_t fSSRC;
  unsigned fNumPacketsReceivedSinceLastReset;
  unsigned fTotNumPacketsReceived;
  double fTotBytesReceived;
  // A separate flag is needed because 0 is a valid first sequence number.
  Boolean fHaveSeenInitialSequenceNumber;
  unsigned fBaseExtSeqNumReceived;
  unsigned fLastResetExtSeqNumReceived;
  unsigned fHighestExtSeqNumReceived;
  int fLastTransit;
  uint32_t fPreviousPacketRTPTimestamp;
  double fJitter;
  unsigned fLastReceivedSR_NTPmsw, fLastReceivedSR_NTPlsw;
  struct timeval fLastReceivedSR_time;
  Boolean fHasBeenSynchronized;
  // Reference pair for turning timestamps into times: at 90000 Hz, a packet 90000 ticks after
  // fSyncTimestamp belongs one second after fSyncTime.
  uint32_t fSyncTimestamp;
  struct timeval fSyncTime;
  friend class RTPReceptionStatsDB;
  uint64_t fLastUse = 0;   // the table's count of reports when this sender last appeared
};

// Keeps one heap-allocated record per SSRC plus totals for the whole source.
class RTPReceptionStatsDB {
public:
  unsigned totNumPacketsReceived() const { return fTotNumPacketsReceived; }
  unsigned numActiveSourcesSinceLastReset() const { return fNumActiveSourcesSinceLastReset; }
  void reset();

  class Iterator {
  public:
    // Holds map iterators between calls. Removing the record it stands on would invalidate it, so
    // no record should be removed during a walk.
    explicit Iterator(RTPReceptionStatsDB& receptionStatsDB);
    RTPReceptionStats* next(Boolean includeInactiveSources = False);
  private:
    std::map<uint32_t, RTPReceptionStats*>::iterator fPos, fEnd;
  };

  void noteIncomingPacket(uint32_t SSRC, uint16_t seqNum, uint32_t rtpTimestamp,
                          unsigned timestampFrequency, Boolean useForJitterCalculation,
                          struct timeval& resultPresentationTime,
                          Boolean& resultHasBeenSyncedUsingRTCP, unsigned packetSize);
  void noteIncomingSR(uint32_t SSRC, uint32_t ntpTimestampMSW, uint32_t ntpTimestampLSW,
                      uint32_t rtpTimestamp);
  void removeRecord(uint32_t SSRC);
  // The pointer stays owned by the table. Look it up again after new packets, since a new sender
  // can push the record out.
  RTPReceptionStats* lookup(uint32_t SSRC) const;

  RTPReceptionStatsDB();
  ~RTPReceptionStatsDB();

  // Records kept at most. Any host can send packets or sender reports with
  // SSRCs of its choosing: beyond this many senders, a new one takes the
  // place of the one that appeared longest ago among those with fewer than
  // kEstablishedPackets packets (of them all when every one has that many).
  static const unsigned kMaxRecords = 16;
  // Example: with 16 records, one at 500 packets and 15 at 3, a new SSRC replaces one of the 15,
  // even if the long-running sender has been silent longer.
  static const unsigned kEstablishedPackets = 16;
  unsigned numRecords() const { return (unsigned)fTable.size(); }

private:
  RTPReceptionStats* recordFor(uint32_t SSRC);
  void evictOne();
  std::map<uint32_t, RTPReceptionStats*> fTable;
  // A logical clock for fLastUse: the record with the smallest value appeared longest ago. At 64
  // bits it will not wrap in practice.
  uint64_t fUseCount = 0;
  unsigned fNumActiveSourcesSinceLastReset;
  // Stored rather than summed over the records, so reading it does not depend on which senders are
  // still in the table.
  unsigned fTotNumPacketsReceived;
};
