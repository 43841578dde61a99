/*
 * Plays one RTSP address through the live555 library and hands the received frames to a frame
 * sink. Start does the whole exchange synchronously on the caller's thread, from OPTIONS to PLAY,
 * and only then starts a thread that runs the event loop. Source closure, BYE, the stream's
 * duration or a lack of packets end the session through EndFromLoop, which marks it ended and lets
 * the loop return but releases nothing. Shutdown, called from another thread, joins the loop and
 * then frees the library objects. sessionLock_ keeps set-up and release apart, while stateLock_
 * covers only the status and exit code.
 */
#include "live_session.h"
#include "hex_digit.h"

#include "Base64.hh"
#include "BasicUsageEnvironment.hh"
#include "GroupsockHelper.hh"
#include "MediaSession.hh"
#include "MediaSink.hh"
#include "MultiFramedRTPSource.hh"
#include "OskaRTSPClient.hh"
#include "RTCP.hh"
#include "RTPSource.hh"
#include "srtp_compat.h"

#include <chrono>
#include <cstring>
#include <vector>

namespace oska {
namespace {

constexpr unsigned kSocketBufferTarget = 262144;
constexpr size_t kParamBuffer = 100;
// Over TCP the target grows with the sockets' sizes and stays for later sessions.
unsigned gSocketBufferTarget = kSocketBufferTarget;
// The key the sources read through g_pSRTPKey: one copy per process, never freed.
unsigned char gSrtpKey[30];
// The receiving interface is process-wide in the media layer; each session sets
// its own while its sockets are created, under this lock, and puts it back.
std::mutex gInterfaceLock;

// A sink that hands every frame of its source to the session's frame sink.
class CallBackSink : public MediaSink {
public:
    static CallBackSink *createNew(UsageEnvironment &env, ILiveFrameSink *frames, LiveCodec codec, unsigned bufferSize)
    {
        return new CallBackSink(env, frames, codec, bufferSize);
    }

protected:
    CallBackSink(UsageEnvironment &env, ILiveFrameSink *frames, LiveCodec codec, unsigned bufferSize)
        : MediaSink(env), frames_(frames), codec_(codec), buffer_(bufferSize ? bufferSize : 1)
    {
    }
    // Requests a single frame. AfterFrame delivers it and calls this again, which keeps the stream
    // going. The same buffer serves each request, so the frame sink has to be done with the data
    // when OnFrame returns.
    Boolean continuePlaying() override
    {
        if (fSource == nullptr)
            return False;
        return fSource->getNextFrame(buffer_.data(), (unsigned)buffer_.size(), AfterFrame, this, onSourceClosure, this);
    }

private:
    static void AfterFrame(void *self, unsigned frameSize, unsigned, struct timeval pts, unsigned)
    {
        auto *sink = static_cast<CallBackSink *>(self);
        sink->frames_->OnFrame(sink->codec_, sink->buffer_.data(), frameSize, (int32_t)pts.tv_sec,
                               (int32_t)pts.tv_usec);
        sink->continuePlaying();
    }
    ILiveFrameSink *frames_;
    LiveCodec codec_;
    std::vector<unsigned char> buffer_;
};

}  // namespace

// Turns the first two comma-separated Base64 parameter sets into start-code-prefixed units.
// "Z0I=,aM4=" gives 00 00 00 01 67 42 00 00 00 01 68 CE. An empty or undecodable entry adds
// nothing, and a third is ignored.
std::string H264PrefixFromSprop(const char *sprop)
{
    std::string prefix;
    if (sprop == nullptr)
        return prefix;
    std::string sets(sprop);
    size_t pos = 0;
    for (int i = 0; i < 2 && pos <= sets.size(); ++i) {
        size_t comma = sets.find(',', pos);
        std::string one = sets.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        unsigned size = 0;
        unsigned char *bytes = one.empty() ? nullptr : base64Decode(one.c_str(), size, True);
        if (bytes != nullptr && size > 0) {
            // The explicit length is needed: taken as a C string, the literal would end at its
            // first zero byte.
            prefix.append("\0\0\0\1", 4);
            prefix.append(reinterpret_cast<char *>(bytes), size);
        }
        delete[] bytes;
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    return prefix;
}

// Converts digit pairs until the text ends or a character is not hexadecimal, keeping what was
// converted so far. "000001B" gives 00 00 01, since the last digit has no partner.
std::string Mpeg4ConfigFromHex(const char *config)
{
    std::string out;
    for (const char *p = config; p && p[0] && p[1]; p += 2) {
        int hi = HexDigit(p[0]), lo = HexDigit(p[1]);
        if (hi < 0 || lo < 0)
            break;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return out;
}

LiveSession::LiveSession(ILiveFrameSink *sink) : frames_(sink) {}

// Must run on a thread other than the loop's, because only there does Shutdown join the loop and
// release the objects.
LiveSession::~LiveSession() { Shutdown(kLiveExitStop); }

int LiveSession::Status(int *code) const
{
    // Both values are read under one lock, so the code belongs to the status returned with it.
    std::lock_guard<std::mutex> lock(stateLock_);
    if (code)
        *code = exitCode_;
    return status_;
}

// Answers 0 once the loop thread runs, otherwise an exit code after everything built so far has
// been released. The inner block gives up sessionLock_ before Shutdown, which takes the same
// non-recursive mutex and would otherwise deadlock.
int LiveSession::Start(const LiveSessionSettings &settings)
{
    int rc;
    {
        std::lock_guard<std::mutex> lock(sessionLock_);
        {
            std::lock_guard<std::mutex> state(stateLock_);
            status_ = kStatusStarted;
            exitCode_ = 0;
        }
        settings_ = settings;
        rc = SetUp(settings);
    }
    if (rc != 0)
        Shutdown(rc);
    return rc;
}

bool LiveSession::CreateClient(const LiveSessionSettings &settings)
{
    client_ = OskaRTSPClient::createNew(*env_, 0, kApplicationName, settings.tunnelPort);
    if (client_ == nullptr)
        return false;
    if (settings.protocol == 6)
        client_->fHttpsTunnel = 1;
    // SetUp reads this code when a command returns null. Starting from 0, a failure without any
    // response is not taken for a 401.
    client_->fLastResponseCode = 0;
    return true;
}

// Each step needs the one before it. A failing step returns its exit code at once and leaves the
// partly built objects in the members, where Start's call to Shutdown finds and frees them.
int LiveSession::SetUp(const LiveSessionSettings &s)
{
    scheduler_ = BasicTaskScheduler::createNew();
    env_ = scheduler_ ? BasicUsageEnvironment::createNew(*scheduler_) : nullptr;
    if (env_ == nullptr)
        return kLiveExitNoClient;
    g_bSRTPEnable = s.srtpEnable ? 1 : 0;
    std::memcpy(gSrtpKey, s.srtpKey, sizeof gSrtpKey);
    g_pSRTPKey = gSrtpKey;
    streamUsingTCP_ = s.streamUsingTCP;

    if (!CreateClient(s))
        return kLiveExitNoClient;
    char *user = const_cast<char *>(s.userName.c_str());
    char *pass = const_cast<char *>(s.password.c_str());
    char *options = client_->sendOptionsCmd(s.url.c_str(), user, pass);
    // A failed OPTIONS is tried once more, after a second and on a new client. A 401 returns
    // immediately, as the retry would only send the same user name and password.
    if (options == nullptr) {
        if (client_->fLastResponseCode == 401)
            return kLiveExitUnauthorized;
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        Medium::close(client_);
        client_ = nullptr;
        if (!CreateClient(s))
            return kLiveExitNoClient;
        options = client_->sendOptionsCmd(s.url.c_str(), user, pass);
        if (options == nullptr)
            return client_->fLastResponseCode == 401 ? kLiveExitUnauthorized : kLiveExitNoOptions;
    }
    delete[] options;

    char *sdp = client_->describeWithPassword(s.url.c_str(), s.userName.c_str(), s.password.c_str());
    if (sdp == nullptr)
        return client_->fLastResponseCode == 401 ? kLiveExitUnauthorized : kLiveExitNoDescribe;
    session_ = MediaSession::createNew(*env_, sdp);
    delete[] sdp;
    if (session_ == nullptr)
        return kLiveExitBadSdp;
    if (!session_->hasSubsessions())
        return kLiveExitNoSubsessions;

    if (s.srtpEnable) {
        if (srtp1::srtp_init() != err_status_ok)
            return kLiveExitSrtpInit;
        // Records that the initialisation succeeded, so CleanUp shuts the crypto kernel down only
        // in that case.
        srtpStarted_ = true;
    }
    if (!InitiateAll(s.streamUsingTCP))
        return kLiveExitNoSink;

    // One successful SETUP is enough to go on. Subsessions without a client port were not
    // initiated and are passed over.
    bool anySetup = false;
    MediaSubsessionIterator iter(*session_);
    while (MediaSubsession *sub = iter.next()) {
        if (sub->clientPortNum() == 0)
            continue;
        if (client_->setupMediaSubsession(*sub, False, s.streamUsingTCP ? True : False))
            anySetup = true;
    }
    if (!anySetup)
        return kLiveExitSetup;

    bool audioFound = false;
    int rc = StartSinks(s, audioFound);
    if (rc != 0)
        return rc;
    // Fails the start when audio is asked for and its pin is connected but no stream started here
    // matches the codec setting.
    if (!audioFound && s.audioCodec != kAudioNone && s.audioPinConnected)
        return kLiveExitAudioMissing;

    // StartPlaying returns nothing and reports a refused PLAY through the status, so that is
    // checked before a thread is started.
    StartPlaying();
    {
        std::lock_guard<std::mutex> state(stateLock_);
        if (status_ == kStatusShutdown)
            return exitCode_;
    }
    exit_ = 0;
    BasicTaskScheduler *scheduler = scheduler_;
    volatile char *watch = &exit_;
    std::atomic<std::thread::id> *loopId = &loopThreadId_;
    // The lambda captures copied pointers, not the session itself. The thread stores its id before
    // entering the loop, so that a Shutdown called from a loop callback recognises its own thread
    // and does not try to join it.
    loop_ = std::thread([scheduler, watch, loopId] {
        loopId->store(std::this_thread::get_id());
        scheduler->doEventLoop(const_cast<char *>(watch));
    });
    return 0;
}

// Creates the sources and sockets of the subsessions and enlarges their receive buffers. A
// subsession that cannot be initiated is skipped; the answer is false only if none could be.
bool LiveSession::InitiateAll(bool overTCP)
{
    std::lock_guard<std::mutex> lock(gInterfaceLock);
    netAddressBits saved = ReceivingInterfaceAddr;
    ReceivingInterfaceAddr = client_->receivingInterfaceAddr();
    bool any = false;
    unsigned tcpSum = 0;
    MediaSubsessionIterator iter(*session_);
    while (MediaSubsession *sub = iter.next()) {
        if (!sub->initiate(-1))
            continue;
        any = true;
        RTPSource *rtp = sub->rtpSource();
        if (rtp == nullptr)
            continue;
        static_cast<MultiFramedRTPSource *>(rtp)->setPacketReorderingThresholdTime(kReorderingThresholdMicroseconds);
        int sock = rtp->RTPgs() ? rtp->RTPgs()->socketNum() : -1;
        if (sock < 0)
            continue;
        unsigned size = getReceiveBufferSize(*env_, sock);
        // Over TCP the sizes are added up. With three sockets of 100000 the sum reaches 300000 at
        // the third, passes the target of 262144 and becomes the new target, which that third
        // socket is then given.
        if (overTCP) {
            tcpSum += size;
            if (tcpSum > gSocketBufferTarget)
                gSocketBufferTarget = tcpSum;
        }
        if (gSocketBufferTarget > size)
            setReceiveBufferTo(*env_, sock, gSocketBufferTarget);
    }
    ReceivingInterfaceAddr = saved;
    return any;
}

// Gives each playable stream a CallBackSink and starts it. Streams without a source or a row in
// the codec table are skipped, and one started sink is enough for success. Parameter sets go to
// the frame sink before startPlaying, so they are there ahead of the stream's first frame.
int LiveSession::StartSinks(const LiveSessionSettings &s, bool &audioFound)
{
    unsigned count = 0;
    {
        MediaSubsessionIterator iter(*session_);
        while (iter.next())
            ++count;
    }
    // Allocated at full size because the sink and BYE callbacks keep pointers to the elements,
    // which therefore must not move. CleanUp frees the array after the sinks and the session are
    // closed.
    pairs_ = new HandlerPair[count];
    pairCount_ = count;
    bool anySink = false;
    unsigned index = 0;
    MediaSubsessionIterator iter(*session_);
    while (MediaSubsession *sub = iter.next()) {
        HandlerPair &pair = pairs_[index++];
        pair = {this, sub};
        if (sub->readSource() == nullptr)
            continue;
        // The codec table routes each stream by medium and codec name.
        const CodecRow *route = SdpCodecRow(sub->mediumName(), sub->codecName());
        if (route == nullptr)
            continue;
        if (route->fill == kLiveH264) {
            std::string prefix = H264PrefixFromSprop(sub->fmtp_spropparametersets());
            // A prefix too long for the fill's buffer is not used at all.
            if (!prefix.empty() && prefix.size() <= kParamBuffer)
                frames_->SetH264Prefix(reinterpret_cast<const uint8_t *>(prefix.data()), prefix.size());
        } else if (route->fill == kLiveMpeg4) {
            std::string config = Mpeg4ConfigFromHex(sub->fmtp_config());
            if (!config.empty() && config.size() <= kParamBuffer)
                frames_->SetMpeg4Config(reinterpret_cast<const uint8_t *>(config.data()), config.size());
        }
        if (route->kind == CodecKind::kVideo)
            frames_->SetVideoSink(true);
        if (PlaysAudioSetting(*route, s.audioCodec)) {
            audioFound = true;
            frames_->SetExpectedAudio(true);
        }
        CallBackSink *sink = CallBackSink::createNew(*env_, frames_, route->fill, s.bufferSize);
        sub->sink = sink;
        if (!sink->startPlaying(*sub->readSource(), SinkEnded, &pair)) {
            // Clearing the pointer keeps CloseSinkOf from counting this stream as still playing
            // and CleanUp from closing the sink twice.
            Medium::close(sink);
            sub->sink = nullptr;
            continue;
        }
        if (sub->rtcpInstance() != nullptr)
            sub->rtcpInstance()->setByeHandler(ByeReceived, &pair);
        anySink = true;
    }
    return anySink ? 0 : kLiveExitNoSink;
}

void LiveSession::StartPlaying()
{
    if (!client_->playMediaSession(*session_, 0.0f, -1.0f, 1.0f)) {
        // The caller shuts the session down with this code.
        std::lock_guard<std::mutex> state(stateLock_);
        status_ = kStatusShutdown;
        exitCode_ = kLiveExitPlay;
        return;
    }
    UseMediaSocketEvents();
    // With an end time of 10 the session ends 10 seconds plus the slop after this point. Streams
    // with no end time, or one beyond about 2147 seconds, get no timer and end by one of the other
    // ways.
    double duration = session_->playEndTime();
    if (duration > 0 && duration <= 2147.483647)
        durationTask_ = scheduler_->scheduleDelayedTask((int64_t)((duration + kDurationSlopSeconds) * 1000000.0),
                                                        DurationEnded, this);
    // The flag lets this first check pass whatever the count is. The first real comparison comes
    // one interval later.
    firstGapCheck_ = true;
    CheckGaps(this);
}

// Once PLAY has answered, the loop waits for the media's data on socket events
// (under wine far cheaper than select). Over UDP these are the datagram
// sockets; the RTSP connection, whose exchanges are synchronous and need it
// blocking, stays with select. Over interleaved TCP the connection carries the
// media: it has the event (non-blocking) until the clean-up, which takes it
// back before TEARDOWN. Through the HTTP tunnel that connection is the one to
// the bridge on loopback, and is handled alike.
void LiveSession::UseMediaSocketEvents()
{
    if (streamUsingTCP_) {
        scheduler_->useSocketEvent(client_->socketNum());
        return;
    }
    MediaSubsessionIterator iter(*session_);
    while (MediaSubsession *sub = iter.next()) {
        RTPSource *rtp = sub->rtpSource();
        if (rtp != nullptr && rtp->RTPgs() != nullptr)
            scheduler_->useSocketEvent(rtp->RTPgs()->socketNum());
        if (sub->rtcpSocket() != nullptr)
            scheduler_->useSocketEvent(sub->rtcpSocket()->socketNum());
    }
}

// Adds up the packets received on all streams and ends the session if the sum has not changed
// since the last check. A total of 500 followed by 501 goes on, while 500 twice ends it. One
// silent stream therefore does no harm as long as another still receives.
void LiveSession::CheckGaps(void *self)
{
    auto *s = static_cast<LiveSession *>(self);
    // The task has fired, so its token is dropped before anything else; CleanUp must not
    // unschedule a stale one. DurationEnded does the same with its own.
    s->gapTask_ = nullptr;
    unsigned total = 0;
    MediaSubsessionIterator iter(*s->session_);
    while (MediaSubsession *sub = iter.next())
        if (RTPSource *rtp = sub->rtpSource())
            total += rtp->receptionStatsDB().totNumPacketsReceived();
    if (s->firstGapCheck_ || total != s->lastPacketCount_) {
        s->firstGapCheck_ = false;
        s->lastPacketCount_ = total;
        s->gapTask_ = s->scheduler_->scheduleDelayedTask(kGapCheckMicroseconds, CheckGaps, s);
        return;
    }
    s->EndFromLoop(kLiveExitEnded);
}

void LiveSession::DurationEnded(void *self)
{
    auto *s = static_cast<LiveSession *>(self);
    s->durationTask_ = nullptr;
    s->EndFromLoop(kLiveExitEnded);
}

// Closes one stream's sink and ends the session only when no other subsession still has one, so
// video can go on after audio has finished.
void LiveSession::CloseSinkOf(MediaSubsession *subsession)
{
    Medium::close(subsession->sink);
    subsession->sink = nullptr;
    MediaSubsessionIterator iter(*session_);
    while (MediaSubsession *sub = iter.next())
        if (sub->sink != nullptr)
            return;
    EndFromLoop(kLiveExitEnded);
}

void LiveSession::SinkEnded(void *pair)
{
    auto *p = static_cast<HandlerPair *>(pair);
    p->session->CloseSinkOf(p->subsession);
}

void LiveSession::ByeReceived(void *pair)
{
    auto *p = static_cast<HandlerPair *>(pair);
    // A BYE may arrive after the source's closure has already closed this sink. Without the test
    // it would be handled a second time.
    if (p->subsession->sink != nullptr)
        p->session->CloseSinkOf(p->subsession);
}

// The first ending wins: later calls find the status already set and change nothing. The lock is
// released before the frame sink is called, so that the sink can ask for Status without a
// deadlock.
void LiveSession::EndFromLoop(int exitCode)
{
    {
        std::lock_guard<std::mutex> state(stateLock_);
        if (status_ == kStatusShutdown)
            return;
        status_ = kStatusShutdown;
        exitCode_ = exitCode;
    }
    frames_->StopStreamQueues(exitCode);
    // The loop returns; the owner's shutdown releases the rest.
    exit_ = 1;
}

// Stops the session from any thread and may be called again. On the loop's own thread it only
// marks the end, and the joining and releasing are left to a later call from another thread.
void LiveSession::Shutdown(int exitCode)
{
    if (loopThreadId_.load() == std::this_thread::get_id()) {
        // Called from a callback of the loop itself: the loop cannot be joined here.
        EndFromLoop(exitCode);
        return;
    }
    std::lock_guard<std::mutex> lock(sessionLock_);
    bool endedInLoop;
    {
        std::lock_guard<std::mutex> state(stateLock_);
        // A stream that ended by itself keeps its exit code. EndFromLoop has then already stopped
        // the queues, so they are not stopped again below.
        endedInLoop = status_ == kStatusShutdown && exitCode_ == kLiveExitEnded;
        if (!endedInLoop)
            exitCode_ = exitCode;
        status_ = kStatusShutdown;
    }
    // The loop sees the flag within one bounded wait of its scheduler; it takes
    // neither lock, so joining here cannot wait on ourselves.
    exit_ = 1;
    // The join has to come before CleanUp, since the loop's callbacks use the session, sinks and
    // scheduler freed there.
    if (loop_.joinable())
        loop_.join();
    // A finished thread's id may be given to a new thread, which must not be mistaken for the
    // loop.
    loopThreadId_.store(std::thread::id());
    exit_ = 0;
    // Taken before CleanUp clears env_. A repeated call finds it null and does not notify the
    // frame sink again.
    bool hadSession = env_ != nullptr;
    CleanUp();
    if (hadSession && !endedInLoop)
        frames_->StopStreamQueues(exitCode);
}

// Copes with a partly built session and resets each pointer, so a second call finds nothing to
// free. The order matters: sinks close before the session whose sources they read, TEARDOWN needs
// both client and session alive, and the scheduler goes last because the environment was built on
// it.
void LiveSession::CleanUp()
{
    if (scheduler_ != nullptr) {
        scheduler_->unscheduleDelayedTask(durationTask_);
        scheduler_->unscheduleDelayedTask(gapTask_);
        // Every socket blocking again for the synchronous TEARDOWN.
        scheduler_->stopSocketEvents();
    }
    if (session_ != nullptr) {
        MediaSubsessionIterator iter(*session_);
        while (MediaSubsession *sub = iter.next()) {
            Medium::close(sub->sink);
            sub->sink = nullptr;
        }
        if (client_ != nullptr)
            client_->teardownMediaSession(*session_);
        Medium::close(session_);
        session_ = nullptr;
    }
    Medium::close(client_);
    client_ = nullptr;
    if (srtpStarted_) {
        srtp1::crypto_kernel_shutdown();
        srtpStarted_ = false;
    }
    delete[] pairs_;
    pairs_ = nullptr;
    pairCount_ = 0;
    if (env_ != nullptr) {
        env_->reclaim();
        env_ = nullptr;
    }
    delete scheduler_;
    scheduler_ = nullptr;
}

}  // namespace oska
