// The filter's worker thread: starts a stream session on PAUSE or RUN, then hands
// the session's frames to the pins and reports the stream's state as graph events.
#pragma once
#include "amthread.h"
#include "source_stream.h"
#include "stream_client.h"
#include "stream_stats.h"

namespace oska {

class COskaSourceFilter;
class COskaProtocol;

enum WorkerCommand : DWORD { kCmdInit = 0, kCmdPause = 1, kCmdRun = 2, kCmdStop = 3, kCmdExit = 4 };

// Graph events of the stream, next to the standard EC_ codes.
constexpr long kEventSignalReceiveAlarm = 0x8066;
constexpr long kEventVideoReceiveAlarm = 0x8067;
constexpr long kEventAudioReceiveAlarm = 0x8068;
constexpr long kEventStartStreaming = 0x8069;

class COskaThread final : public dsb::CAMThread, public IFrameArrival {
public:
    explicit COskaThread(COskaSourceFilter *filter) : filter_(filter) {}
    ~COskaThread() override;

    // From the host's thread: ends the session's delivery as soon as possible.
    void RequestStop();
    // Sends STOP and EXIT and joins the thread.
    void Shutdown();
    // IFrameArrival: wakes the worker when it waits for a frame.
    void STDCALL_SEAM FrameArrived() override;

    // Whether the worker runs its delivery loop, whose answer to a run request
    // is always S_OK: the host then need not wait for it (the loop may be
    // waiting for a free sample that downstream holds).
    bool Delivering() const { return delivering_ != 0; }
    int LiveStatus() const { return status_; }
    int ExitCode() const { return exitCode_; }
    const char *LastUrl() const { return start_.url; }

protected:
    DWORD ThreadProc() override;

private:
    HRESULT OnThreadCreate();
    void OnThreadDestroy();
    HRESULT BuildStreamURL();
    HRESULT StartStreamClient();
    void EndSession(int exitCode);
    bool ReadStreamFrame(FrameRecord *frame);
    // Ends the session if its client has; false when the frame just read, which
    // is then made the worker's own, could not be kept.
    bool PollClientStatus(FrameRecord *frame);
    bool OwnFrame(FrameRecord *frame);
    void DoBufferProcessingLoop();
    void DeliverEndOfStreamAll();
    void RaiseChangedAlarm(StreamAlarmCounters::Alarm alarm, long event);

    COskaSourceFilter *filter_;
    // The filter's frame source, held for the thread's life: started and stopped
    // with it, it takes the frames no connected pin wants.
    COskaProtocol *frameSource_ = nullptr;
    bool dumpOn_ = false;       // the raw dump of this session: OutputSeq advances after it
    dsb::CCritSec clientLock_;  // guards client_ against RequestStop from the host
    IOskaStreamClient *client_ = nullptr;
    StreamStart start_;
    ConnectionSettings settings_;  // of the current session
    StreamSessionContext session_;
    volatile int status_ = kStatusNone;
    volatile int exitCode_ = -1;
    int interruptCode_ = 0;
    bool startEventSent_ = false;
    StreamAlarmCounters alarms_;
    volatile bool exit_ = false;
    volatile LONG waiting_ = 0;     // the worker is about to wait for a frame
    volatile LONG delivering_ = 0;  // in DoBufferProcessingLoop
};

}  // namespace oska
