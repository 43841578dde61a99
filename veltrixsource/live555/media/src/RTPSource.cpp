/*
 * Tracks the receiving side of an RTP stream: who sent the packets, how many came, how much their
 * timing varies and when they are to be presented. An RTPSource owns one RTPReceptionStatsDB,
 * which finds or creates a record per SSRC and passes packets and sender reports on to it. Until a
 * sender report is noted, presentation times start from the local arrival clock; afterwards they
 * follow the sender's clock. The table is bounded, so a new SSRC can push out an older record, and
 * a pointer to a record is good only until its removal.
 */
#include "RTPSource.hh"
#include "GroupsockHelper.hh"

RTPSource::RTPSource(UsageEnvironment& env, Groupsock* RTPgs, unsigned char rtpPayloadFormat,
                     uint32_t rtpTimestampFrequency)
    : FramedSource(env), fRTPInterface(this, RTPgs), fCurPacketRTPSeqNum(0),
      fCurPacketRTPTimestamp(0), fCurPacketMarkerBit(False),
      fCurPacketHasBeenSynchronizedUsingRTCP(False), fLastReceivedSSRC(0),
      fRTPPayloadFormat(rtpPayloadFormat), fTimestampFrequency(rtpTimestampFrequency),
      fSSRC(our_random32()), fReceptionStatsDB(new RTPReceptionStatsDB) {}

RTPSource::~RTPSource() { delete fReceptionStatsDB; }

Boolean RTPSource::isRTPSource() const { return True; }

Boolean RTPSource::lookupByName(UsageEnvironment& env, char const* sourceName,
                                RTPSource*& resultSource) {
  resultSource = NULL;
  Medium* medium;
  if (!Medium::lookupByName(env, sourceName, medium)) return False;
  // isRTPSource belongs to MediaSource, so the medium must first say that it is a source before it
  // can be cast and asked.
  MediaSource* source = medium->isSource() ? static_cast<MediaSource*>(medium) : NULL;
  if (source == NULL || !source->isRTPSource()) {
    env.setResultMsg(sourceName, " is not a RTP source");
    return False;
  }
  resultSource = static_cast<RTPSource*>(medium);
  return True;
}

void RTPSource::setStreamSocket(int sockNum, unsigned char streamChannelId) {
  fRTPInterface.setStreamSocket(sockNum, streamChannelId);
}

void RTPSource::setAuxilliaryReadHandler(AuxHandlerFunc* handlerFunc, void* handlerClientData) {
  fRTPInterface.setAuxilliaryReadHandler(handlerFunc, handlerClientData);
}

// ---- reception statistics ----

RTPReceptionStatsDB::RTPReceptionStatsDB()
    : fNumActiveSourcesSinceLastReset(0), fTotNumPacketsReceived(0) {}

RTPReceptionStatsDB::~RTPReceptionStatsDB() {
  for (auto& e : fTable) delete e.second;
}

// Starts a new counting interval. The records stay with their totals, and the active count grows
// again as senders are heard from.
void RTPReceptionStatsDB::reset() {
  fNumActiveSourcesSinceLastReset = 0;
  for (auto& e : fTable) e.second->reset();
}

RTPReceptionStats* RTPReceptionStatsDB::lookup(uint32_t SSRC) const {
  auto it = fTable.find(SSRC);
  return it == fTable.end() ? NULL : it->second;
}

void RTPReceptionStatsDB::removeRecord(uint32_t SSRC) {
  auto it = fTable.find(SSRC);
  if (it == fTable.end()) return;
  delete it->second;
  fTable.erase(it);
}

// Packets and sender reports both get their record here. Making room before the insert holds the
// table to kMaxRecords, and keeps the new record from being chosen as the victim. fLastUse comes
// from a rising counter, so the smallest value marks the record unused for longest.
RTPReceptionStats* RTPReceptionStatsDB::recordFor(uint32_t SSRC) {
  RTPReceptionStats* stats = lookup(SSRC);
  if (stats == NULL) {
    if (fTable.size() >= kMaxRecords) evictOne();
    stats = new RTPReceptionStats(SSRC);
    fTable[SSRC] = stats;
  }
  stats->fLastUse = ++fUseCount;
  return stats;
}

void RTPReceptionStatsDB::evictOne() {
  // The senders of the stream have many packets and keep appearing; a flood
  // of made-up SSRCs has a packet or a report each and only displaces itself.
  auto victim = fTable.end(), victimEstablished = fTable.end();
  // One pass finds the least recently used record in two groups, those below kEstablishedPackets
  // packets and those at or above it. With last uses 5 and 9 below and 2 above, the record with 5
  // goes, although 2 is older.
  for (auto it = fTable.begin(); it != fTable.end(); ++it) {
    bool established = it->second->totNumPacketsReceived() >= kEstablishedPackets;
    auto& best = established ? victimEstablished : victim;
    if (best == fTable.end() || it->second->fLastUse < best->second->fLastUse) best = it;
  }
  // An established sender is dropped only when there is no other record to drop.
  if (victim == fTable.end()) victim = victimEstablished;
  if (victim == fTable.end()) return;
  // A record heard from in this interval was counted as active, so the count must fall along with
  // it.
  if (victim->second->numPacketsReceivedSinceLastReset() > 0 && fNumActiveSourcesSinceLastReset > 0)
    --fNumActiveSourcesSinceLastReset;
  delete victim->second;
  fTable.erase(victim);
}

void RTPReceptionStatsDB::noteIncomingPacket(uint32_t SSRC, uint16_t seqNum, uint32_t rtpTimestamp,
                                             unsigned timestampFrequency,
                                             Boolean useForJitterCalculation,
                                             struct timeval& resultPresentationTime,
                                             Boolean& resultHasBeenSyncedUsingRTCP,
                                             unsigned packetSize) {
  ++fTotNumPacketsReceived;
  RTPReceptionStats* stats = recordFor(SSRC);
  // This test must come before the record notes the packet, which raises the count from zero.
  if (stats->numPacketsReceivedSinceLastReset() == 0) ++fNumActiveSourcesSinceLastReset;
  stats->noteIncomingPacket(seqNum, rtpTimestamp, timestampFrequency, useForJitterCalculation,
                            resultPresentationTime, resultHasBeenSyncedUsingRTCP, packetSize);
}

void RTPReceptionStatsDB::noteIncomingSR(uint32_t SSRC, uint32_t ntpTimestampMSW,
                                         uint32_t ntpTimestampLSW, uint32_t rtpTimestamp) {
  // A report may come before the sender's first packet. The record made for it holds the clock
  // mapping ready, and the iterator passes over it as inactive unless asked for all.
  RTPReceptionStats* stats = recordFor(SSRC);
  stats->noteIncomingSR(ntpTimestampMSW, ntpTimestampLSW, rtpTimestamp);
}

RTPReceptionStatsDB::Iterator::Iterator(RTPReceptionStatsDB& db)
    : fPos(db.fTable.begin()), fEnd(db.fTable.end()) {}

RTPReceptionStats* RTPReceptionStatsDB::Iterator::next(Boolean includeInactiveSources) {
  while (fPos != fEnd) {
    RTPReceptionStats* s = (fPos++)->second;
    if (includeInactiveSources || s->numPacketsReceivedSinceLastReset() > 0) return s;
  }
  return NULL;
}

// Two starting values are markers: fLastTransit of -1 means no transit time is known yet, and an
// fSyncTime of zero means no clock mapping exists.
RTPReceptionStats::RTPReceptionStats(uint32_t SSRC)
    : fSSRC(SSRC), fNumPacketsReceivedSinceLastReset(0), fTotNumPacketsReceived(0),
      fTotBytesReceived(0), fHaveSeenInitialSequenceNumber(False), fBaseExtSeqNumReceived(0),
      fLastResetExtSeqNumReceived(0), fHighestExtSeqNumReceived(0), fLastTransit(-1),
      fPreviousPacketRTPTimestamp(0), fJitter(0.0), fLastReceivedSR_NTPmsw(0),
      fLastReceivedSR_NTPlsw(0), fHasBeenSynchronized(False), fSyncTimestamp(0) {
  fLastReceivedSR_time.tv_sec = fLastReceivedSR_time.tv_usec = 0;
  fSyncTime.tv_sec = fSyncTime.tv_usec = 0;
}

void RTPReceptionStats::reset() {
  fNumPacketsReceivedSinceLastReset = 0;
  // The highest number so far becomes the mark from which the next interval is measured.
  fLastResetExtSeqNumReceived = fHighestExtSeqNumReceived;
}

// Tells whether s1 comes before s2 on the 16-bit circle, taking the shorter way round. For 65535
// and 2 the difference is -65533, below -0x8000, so the answer is True; for 10 and 65530 it is
// 65520, so False.
static Boolean seqNumLT(uint16_t s1, uint16_t s2) {
  int diff = (int)s2 - (int)s1;
  if (diff > 0) return diff < 0x8000;
  if (diff < 0) return diff < -0x8000;
  return False;
}

void RTPReceptionStats::noteIncomingPacket(uint16_t seqNum, uint32_t rtpTimestamp,
                                           unsigned timestampFrequency,
                                           Boolean useForJitterCalculation,
                                           struct timeval& resultPresentationTime,
                                           Boolean& resultHasBeenSyncedUsingRTCP,
                                           unsigned packetSize) {
  ++fNumPacketsReceivedSinceLastReset;
  ++fTotNumPacketsReceived;
  fTotBytesReceived += packetSize;

  if (!fHaveSeenInitialSequenceNumber) {
    fHaveSeenInitialSequenceNumber = True;
    // Counting starts in cycle 1, not 0, so that a late packet from before a wrap can step one
    // cycle back without going below zero.
    fBaseExtSeqNumReceived = 0x10000 | seqNum;
    fHighestExtSeqNumReceived = 0x10000 | seqNum;
  } else {
    // Extend the sequence number across wraps.
    unsigned oldSeqNum = fHighestExtSeqNumReceived & 0xFFFF;
    unsigned seqNumCycle = fHighestExtSeqNumReceived & 0xFFFF0000;
    unsigned newSeqNum;
    if (seqNumLT((uint16_t)oldSeqNum, seqNum)) {
      // A newer number that is smaller has wrapped: after 0x1FFFF, number 2 becomes 0x20002.
      if ((int)seqNum - (int)oldSeqNum < 0) seqNumCycle += 0x10000;
      newSeqNum = seqNumCycle | seqNum;
      if (newSeqNum > fHighestExtSeqNumReceived) fHighestExtSeqNumReceived = newSeqNum;
    } else {
      // A late packet with a larger number belongs to the cycle before: with 0x20002 the highest,
      // 0xFFFE becomes 0x1FFFE. It can lower the base but not the highest.
      if ((int)seqNum - (int)oldSeqNum > 0 && seqNumCycle >= 0x10000) seqNumCycle -= 0x10000;
      newSeqNum = seqNumCycle | seqNum;
      if (newSeqNum < fBaseExtSeqNumReceived) fBaseExtSeqNumReceived = newSeqNum;
    }
  }

  struct timeval timeNow;
  gettimeofday(&timeNow, NULL);

  // Interarrival jitter (RFC 3550, A.8).
  if (useForJitterCalculation && rtpTimestamp != fPreviousPacketRTPTimestamp &&
      timestampFrequency != 0) {
    // The arrival time in timestamp units, modulo 2^32 like the timestamps
    // (only differences count): the product overflows 32 bits at video rates.
    uint64_t rate = timestampFrequency;
    // Seconds and rounded microseconds are converted separately: at 90000 Hz, half a second adds
    // 45000 units.
    unsigned arrival = (unsigned)(rate * (uint64_t)timeNow.tv_sec +
                                  (2 * rate * (uint64_t)timeNow.tv_usec + 1000000) / 2000000);
    int transit = (int)(arrival - rtpTimestamp);
    if (fLastTransit == -1) fLastTransit = transit;
    // The difference modulo 2^32 too, taken as signed: any two transits.
    int64_t d = (int32_t)((uint32_t)transit - (uint32_t)fLastTransit);
    fLastTransit = transit;
    if (d < 0) d = -d;
    // A running average that moves a sixteenth of the way to the new difference: from 0, a
    // difference of 160 gives 10.
    fJitter += (1.0 / 16.0) * ((double)d - fJitter);
  }

  // Presentation time: the first packet's arrival (or the last SR's sender
  // time) plus the timestamp difference.
  if (fSyncTime.tv_sec == 0 && fSyncTime.tv_usec == 0) {
    fSyncTimestamp = rtpTimestamp;
    fSyncTime = timeNow;
  }
  // The signed difference carries over a wrap and lets a reordered packet go back in time: from
  // 0xFFFFFF00 to 0x100 is +512. It holds for gaps below 2^31 ticks, about 6.6 hours at 90000 Hz.
  int timestampDiff = (int)(rtpTimestamp - fSyncTimestamp);
  double timeDiff = timestampFrequency ? timestampDiff / (double)timestampFrequency : 0.0;
  const int64_t million = 1000000;
  int64_t usec = (int64_t)fSyncTime.tv_sec * million + fSyncTime.tv_usec +
                 (int64_t)(timeDiff * million + (timeDiff >= 0 ? 0.5 : -0.5));
  resultPresentationTime.tv_sec = (long)(usec / million);
  resultPresentationTime.tv_usec = (long)(usec % million);
  resultHasBeenSyncedUsingRTCP = fHasBeenSynchronized;

  // Re-base so later times stay exact.
  fSyncTimestamp = rtpTimestamp;
  // The next packet is measured from this one, so the gap that must fit in 31 bits is between
  // neighbours and not since the start.
  fSyncTime = resultPresentationTime;
  fPreviousPacketRTPTimestamp = rtpTimestamp;
}

void RTPReceptionStats::noteIncomingSR(uint32_t ntpTimestampMSW, uint32_t ntpTimestampLSW,
                                       uint32_t rtpTimestamp) {
  fLastReceivedSR_NTPmsw = ntpTimestampMSW;
  fLastReceivedSR_NTPlsw = ntpTimestampLSW;
  gettimeofday(&fLastReceivedSR_time, NULL);
  // The sender's wall clock from now on (NTP seconds since 1900 -> 1970).
  fSyncTimestamp = rtpTimestamp;
  fSyncTime.tv_sec = (long)(ntpTimestampMSW - 0x83AA7E80);
  // Turns the 32-bit binary fraction into microseconds: 0x80000000 gives 500000.
  double microseconds = (ntpTimestampLSW * 15625.0) / 0x04000000;   // 10^6 / 2^32
  fSyncTime.tv_usec = (long)(microseconds + 0.5);
  // Rounding can reach a full second, as 0xFFFFFFFF does, and tv_usec must stay below 1000000.
  if (fSyncTime.tv_usec >= 1000000) fSyncTime.tv_usec = 999999;
  fHasBeenSynchronized = True;
}
