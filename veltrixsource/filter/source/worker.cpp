/*
 * Runs the streaming session on a thread of its own and feeds the frames it receives to the
 * filter's pins. Commands reach the thread one at a time, each answered with Reply: init prepares
 * it, pause or run builds a client from the filter's settings and enters the frame loop, stop
 * leaves the loop and exit ends the thread. The worker creates and destroys the client, while
 * clientLock_ lets RequestStop reach it from another thread. The reason a session ended is kept in
 * exitCode_ and goes out with the stream error event.
 */
#include "worker.h"

#include "codec_table.h"
#include "frame_protocol.h"
#include "registry_context.h"
#include "source_filter.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <evcode.h>

namespace oska {

namespace {

// A read round waits this long for a frame before it counts as empty (the length
// of 501 one-millisecond tries).
constexpr DWORD kReadWaitMs = 501;

bool IsValidKey(const TextField &key)
{
    return key.length >= 0 && IsWholeSrtpKey(key.text, static_cast<size_t>(key.length));
}

}  // namespace

namespace {
IOskaStreamClientFactory *volatile g_defaultFactory = nullptr;
}  // namespace

void SetDefaultClientFactory(IOskaStreamClientFactory *factory) { g_defaultFactory = factory; }
IOskaStreamClientFactory *DefaultClientFactory() { return g_defaultFactory; }

COskaThread::~COskaThread() { Shutdown(); }

void COskaThread::RequestStop()
{
    // Raised before the wake, so that the woken worker finds it set and gives up its round instead
    // of waiting again.
    exit_ = true;
    Wake();  // the worker leaves its wait and with it the client lock
    dsb::CAutoLock lock(&clientLock_);
    if (client_)
        client_->RequestStop(0);
}

// The exchange lets one announced wait be woken once; frames that arrive while the worker is busy
// signal nothing, since its next pop finds them.
void COskaThread::FrameArrived()
{
    if (InterlockedExchange(&waiting_, 0))
        Wake();
}

void COskaThread::Shutdown()
{
    if (!ThreadExists())
        return;
    // Stop has to come first: inside the frame loop an exit command is refused with E_UNEXPECTED,
    // and stop brings the thread back to ThreadProc, which honours it.
    CallWorker(kCmdStop);
    CallWorker(kCmdExit);
    Close();
}

DWORD COskaThread::ThreadProc()
{
    for (;;) {
        DWORD cmd = GetRequest();
        if (cmd == kCmdInit)
            break;
        Reply(static_cast<DWORD>(E_UNEXPECTED));
    }
    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        OnThreadDestroy();
        Reply(static_cast<DWORD>(hr));
        return 1;
    }
    Reply(S_OK);
    for (;;) {
        DWORD cmd = GetRequest();
        if (cmd == kCmdPause || cmd == kCmdRun) {
            HRESULT started = BuildStreamURL();
            if (FAILED(started)) {
                // Reported before the reply: the filter stops as soon as it has it,
                // and there is no stream to process.
                filter_->NotifyEvent(EC_STREAM_ERROR_STOPPED, exitCode_, 0);
                Reply(static_cast<DWORD>(started));
                continue;
            }
            // Set before the reply, so a caller released by it already sees the worker as
            // delivering.
            InterlockedExchange(&delivering_, 1);
            Reply(static_cast<DWORD>(started));
            DoBufferProcessingLoop();
            InterlockedExchange(&delivering_, 0);
        } else if (cmd == kCmdStop) {
            Reply(S_OK);
        } else if (cmd == kCmdExit) {
            Reply(S_OK);
            break;
        } else {
            Reply(static_cast<DWORD>(E_NOTIMPL));
        }
    }
    OnThreadDestroy();
    return 0;
}

HRESULT COskaThread::OnThreadCreate()
{
    frameSource_ = filter_->AcquireFrameSource();
    {
        ContextLock lock;
        COskaMainContext *main = GetMainContext();
        dumpOn_ = main->GetOutputEnable() != 0 && main->GetOutputMask() != 0;
    }
    // No transport-stream file: our frame source cannot write one.
    exit_ = false;
    if (frameSource_)
        frameSource_->Start();
    return S_OK;
}

void COskaThread::OnThreadDestroy()
{
    exit_ = true;
    EndSession(0);
    if (frameSource_) {
        frameSource_->Stop();
        frameSource_->SetDumpFile(nullptr);
        frameSource_->Release();
        frameSource_ = nullptr;
    }
    if (dumpOn_) {
        dumpOn_ = false;
        ContextLock lock;
        COskaMainContext *main = GetMainContext();
        // A thread that had dumping on moves the output number along for the next one: 41 becomes
        // 42, and 99999 or a negative number becomes 0.
        int seq = main->GetOutputSeq();
        main->SetOutputSeq(seq >= 0 && seq < 99999 ? seq + 1 : 0);
    }
}

// Detaches the client under the lock and destroys it after leaving the lock, so RequestStop finds
// either a live client or none. Without a client nothing changes, so a second call keeps the first
// exit code.
void COskaThread::EndSession(int exitCode)
{
    IOskaStreamClient *client;
    {
        dsb::CAutoLock lock(&clientLock_);
        client = client_;
        client_ = nullptr;
    }
    if (client) {
        client->RequestStop(exitCode);
        client->Destroy();
        status_ = kStatusShutdown;
        exitCode_ = exitCode;
    }
}

HRESULT COskaThread::BuildStreamURL()
{
    // Copied under the filter's lock, so the whole start works from one consistent set of settings
    // even if they change meanwhile.
    ConnectionSettings settings;
    {
        dsb::CAutoLock lock(filter_->FilterLock());
        settings = filter_->Settings();
    }
    settings_ = settings;
    start_ = StreamStart{};
    startEventSent_ = false;
    alarms_ = StreamAlarmCounters();
    if (settings.srtpEnable && !IsValidKey(settings.srtpKey)) {
        status_ = kStatusShutdown;
        exitCode_ = kExitBadSrtpKey;
        return E_INVALIDARG;
    }
    if (!BuildStreamStart(settings, start_)) {
        status_ = kStatusShutdown;
        exitCode_ = kExitUrlTooLong;
        return E_INVALIDARG;
    }
    try {
        return StartStreamClient();
    } catch (...) {
        EndSession(kExitNoClient);
        return E_FAIL;
    }
}

HRESULT COskaThread::StartStreamClient()
{
    IOskaStreamClientFactory *factory = filter_->ClientFactory();
    if (!factory)
        factory = DefaultClientFactory();
    IOskaStreamClient *client = factory ? factory->CreateClient(&start_.info) : nullptr;
    if (!client) {
        status_ = kStatusShutdown;
        exitCode_ = kExitNoClient;
        return E_FAIL;
    }
    {
        dsb::CAutoLock lock(&clientLock_);
        client_ = client;
    }
    status_ = kStatusStarted;
    exitCode_ = -1;
    // Checked after client_ is set, which closes the gap: a stop before that found no client but
    // left exit_ set, and a later one reaches the client through client_.
    if (exit_) {
        // Stop came while we were setting up.
        EndSession(0);
        return S_OK;
    }
    session_ = StreamSessionContext();
    session_.rings = &filter_->Rings();
    session_.userName = settings_.userName.text;
    session_.password = settings_.password.text;
    session_.protocol = settings_.protocol;
    session_.audioCodec = settings_.audioCodec;
    session_.audioPinConnected = filter_->AudioPinConnected(settings_.audioCodec);
    session_.arrival = this;
    client->UseSession(&session_);
    int rc = client->Start(&start_.info, start_.tunnelPort);
    if (rc != 0) {
        EndSession(rc);
        return E_FAIL;
    }
    return S_OK;
}

// Waits up to kReadWaitMs for one frame, holding clientLock_ throughout. False means an empty
// round: time ran out, stop or a command came, the client is gone, or the frame popped has a type
// without a pin and is dropped.
bool COskaThread::ReadStreamFrame(FrameRecord *frame)
{
    dsb::CAutoLock lock(&clientLock_);
    if (!client_)
        return false;
    const DWORD begin = GetTickCount();
    for (;;) {
        // Announce the wait before the pop, so a frame stored after an empty pop
        // signals the event instead of being missed until the round ends.
        InterlockedExchange(&waiting_, 1);
        StreamFrame f;
        if (client_->PopFrame(&f)) {
            InterlockedExchange(&waiting_, 0);
            int pin = PinForFrameType(f.type);
            if (pin < 0)
                return false;
            // Borrowed: the bytes stay the client's until its next PopFrame, and
            // are copied only if the client goes first (PollClientStatus).
            frame->data = const_cast<uint8_t *>(f.data);
            frame->streamIndex = static_cast<uint8_t>(pin);
            frame->size = f.size;
            frame->owned = 0;
            frame->offset = 0;
            frame->start = f.start;
            frame->stop = f.stop;
            frame->syncPoint = f.syncPoint;
            return true;
        }
        // Give up early so Stop does not wait out the whole round.
        if (exit_)
            return false;
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms. After an early wake only the rest is waited for, 301 ms after 200.
        DWORD waited = GetTickCount() - begin;
        if (waited >= kReadWaitMs)
            return false;
        if (WaitForRequestOrWake(kReadWaitMs - waited) == kWaitRequest)
            return false;
    }
}

// Replaces borrowed bytes with a malloc copy, which the frame loop frees. An empty frame gets one
// byte, so a null result always means no memory.
bool COskaThread::OwnFrame(FrameRecord *frame)
{
    if (!frame || frame->owned)
        return true;
    auto *copy = static_cast<uint8_t *>(std::malloc(frame->size ? frame->size : 1));
    if (!copy)
        return false;
    if (frame->size)
        std::memcpy(copy, frame->data, frame->size);
    frame->data = copy;
    frame->owned = 1;
    return true;
}

// Returns false only when the frame could not be copied and must be dropped. The lock is left
// before EndSession, which has to destroy the client outside it.
bool COskaThread::PollClientStatus(FrameRecord *frame)
{
    int code = 0;
    int status;
    {
        dsb::CAutoLock lock(&clientLock_);
        if (!client_)
            return true;
        status = client_->Status(&code);
    }
    bool kept = true;
    if (status == kStatusShutdown) {
        kept = OwnFrame(frame);  // before the client and its frame go
        EndSession(code);
    } else if (status == kStatusInterrupted) {
        status_ = kStatusInterrupted;
        interruptCode_ = code;
    }
    return kept;
}

void COskaThread::DeliverEndOfStreamAll()
{
    for (int i = 0; i < kPinCount; ++i) {
        COskaSourceStream *pin = filter_->PinForIndex(i);
        if (pin && pin->IsConnected())
            pin->DeliverEndOfStream();
    }
}

void COskaThread::RaiseChangedAlarm(StreamAlarmCounters::Alarm alarm, long event)
{
    if (!alarms_.HasChanged(alarm))
        return;
    alarms_.Toggle(alarm);
    filter_->NotifyEvent(event, alarms_.Condition(alarm) ? 1 : 0, 0);
}

void COskaThread::DoBufferProcessingLoop()
{
    for (;;) {
        DWORD cmd;
        if (CheckRequest(&cmd)) {
            if (cmd == kCmdPause || cmd == kCmdRun) {
                Reply(S_OK);
                continue;
            }
            // Returns without a reply: ThreadProc reads the same request again and answers it once
            // the loop has been left.
            if (cmd == kCmdStop)
                return;
            Reply(static_cast<DWORD>(E_UNEXPECTED));
            continue;
        }
        FrameRecord frame;
        // The read comes before the status poll, so the frame popped last is still delivered when
        // the client shuts down; PollClientStatus copies it before the client goes.
        bool have = !exit_ && ReadStreamFrame(&frame);
        if (!PollClientStatus(have ? &frame : nullptr))
            have = false;
        if (!have) {
            alarms_.CountEmptyRound();
            RaiseChangedAlarm(StreamAlarmCounters::kSignal, kEventSignalReceiveAlarm);
            Sleep(1);
            if (status_ == kStatusShutdown)
                filter_->NotifyEvent(EC_STREAM_ERROR_STOPPED, exitCode_, 0);
            bool clientLeft;
            {
                dsb::CAutoLock lock(&clientLock_);
                clientLeft = client_ != nullptr;
            }
            // When the client has gone by itself, the pins get end of stream and the thread waits
            // in ThreadProc for a new command. After RequestStop the loop instead stays here until
            // the stop command arrives.
            if (!clientLeft && !exit_) {
                DeliverEndOfStreamAll();
                return;
            }
            continue;
        }
        // Raised along with a frame, so empty rounds leave the interruption pending.
        if (status_ == kStatusInterrupted) {
            filter_->NotifyEvent(EC_STREAM_ERROR_STILLPLAYING, interruptCode_, 0);
            status_ = kStatusResumed;
            interruptCode_ = 0;
        }
        alarms_.CountFrame(frame.streamIndex);
        if (filter_->Settings().videoCodec != kVideoNone)
            RaiseChangedAlarm(StreamAlarmCounters::kVideo, kEventVideoReceiveAlarm);
        if (filter_->Settings().audioCodec != kAudioNone)
            RaiseChangedAlarm(StreamAlarmCounters::kAudio, kEventAudioReceiveAlarm);
        // The rings ask for the start event again about every 3 s of stream time.
        if (filter_->Rings().TakeStartEventRefresh())
            startEventSent_ = false;
        if (!startEventSent_) {
            startEventSent_ = true;
            filter_->NotifyEvent(kEventStartStreaming, 0, 0);
        }
        COskaSourceStream *pin = filter_->PinForIndex(frame.streamIndex);
        if (!pin || !pin->IsConnected()) {
            if (frameSource_ && frame.owned)
                frameSource_->ReleaseFrame(&frame);
        } else if (pin->AcceptFrame(frame)) {
            pin->DeliverFrame(frame);
        }
        if (frame.owned)
            std::free(frame.data);
    }
}

}  // namespace oska
