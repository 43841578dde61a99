#pragma once
#include "Media.hh"
#include "RTPInterface.hh"

class RTPSink;
class RTPSource;

// RTCP for a receiving source: sender reports re-base its presentation times
// on the sender's clock, BYE packets end it through the BYE handler, and
// receiver reports go back to the sender every few seconds. For a sending
// sink the reports are sender reports (its SSRC, clock and counts).
class RTCPInstance : public Medium {
public:
  static RTCPInstance* createNew(UsageEnvironment& env, Groupsock* RTCPgs,
                                 unsigned totSessionBW /* kbps */, unsigned char const* cname,
                                 RTPSink* sink, RTPSource const* source,
                                 Boolean isSSMSource = False);
  static Boolean lookupByName(UsageEnvironment& env, char const* instanceName,
                              RTCPInstance*& resultInstance);

  // With handleActiveParticipantsOnly, only a BYE from the SSRC we receive counts.
  void setByeHandler(TaskFunc* handlerTask, void* clientData,
                     Boolean handleActiveParticipantsOnly = True);
  void setStreamSocket(int sockNum, unsigned char streamChannelId);
  // Reads the reports on sockNum and sends its own, framed, on sendSockNum.
  void setStreamSocket(int sockNum, unsigned char streamChannelId, int sendSockNum);
  void addStreamSocket(int sockNum, unsigned char streamChannelId);

  unsigned totSessionBW() const { return fTotSessionBW; }
  Boolean isRTCPInstance() const override;

  // Reporting interval, from the session bandwidth (RFC 3550, 5% for RTCP), at least 5 s.
  static int64_t reportIntervalMicroseconds(unsigned totSessionBW);

protected:
  RTCPInstance(UsageEnvironment& env, Groupsock* RTCPgs, unsigned totSessionBW,
               unsigned char const* cname, RTPSink* sink, RTPSource const* source);
  ~RTCPInstance() override;

private:
  static void incomingReportHandler(void* instance, int mask);
  static void reportTask(void* instance);
  void readReport();
  void processCompound(unsigned char const* pkt, unsigned size);
  void sendReport(Boolean bye);

  Groupsock* fRTCPgs;
  RTPInterface fRTCPInterface;
  unsigned fTotSessionBW;
  char* fCNAME;
  RTPSource* fSource;
  RTPSink* fSink;
  uint32_t fOurSSRC;
  TaskFunc* fByeHandlerTask;
  void* fByeHandlerClientData;
  Boolean fByeHandleActiveParticipantsOnly;
  TaskToken fReportTask;
};
