/*
 * Sends the local microphone, encoded as A-law or u-law, to a remote host, either over RTP after a
 * control exchange or as an HTTP(S) POST. Start builds the whole chain on the caller's thread and
 * then starts a second thread, whose event loop moves the audio from microphone through encoder to
 * sink. Both sides share a stop byte: Stop sets it to end the loop, and the loop's own
 * end-of-stream callback sets it too. The chain is torn down only while no loop thread exists,
 * either after a failed start or after Stop has joined the thread.
 */
#include "talkback_session.h"

#include "AudioInputDevice.hh"
#include "BasicUsageEnvironment.hh"
#include "GroupsockHelper.hh"
#include "InboundClient.hh"
#include "RTCP.hh"
#include "RTPSink.hh"
#include "SimpleAudioHTTPSink.hh"
#include "aLawAudioFilter.hh"
#include "http_url.h"
#include "uLawAudioFilter.hh"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace oska {

namespace {

constexpr int kDefaultRtpPort = 555;
constexpr int kDefaultHttpPort = 80;
constexpr int kDefaultHttpsPort = 443;
constexpr int kReplySeconds = 5;
constexpr unsigned kRate = 8000;
constexpr unsigned kGranularityMs = 20;
// Groupsocks tried for an even local port before the start gives up.
constexpr int kEvenPortAttempts = 32;
// After the stop byte: a first grace for the loop to leave its select, then the
// wait after what the thread may block in was closed.
constexpr DWORD kStopGraceMs = 100;
constexpr DWORD kStopJoinMs = 1000;

class TalkbackSession final : public ITalkbackSession {
public:
    int Start(const TalkbackRequest &request, ITalkbackEvents *events) override;
    // Stays true after the loop ended by itself, until Stop has joined the thread and cleared the
    // handle.
    bool Active() override { return thread_ != nullptr; }
    void Stop() override;
    void Destroy() override
    {
        Stop();
        delete this;
    }

private:
    // What a sender needs to know of the encoded microphone. The source is only borrowed here:
    // source_ keeps it for CloseObjects. The upload path uses nothing but the source.
    struct Encoder {
        FramedSource *source = nullptr;
        const char *format = nullptr;
        unsigned char payloadType = 0;
        unsigned bitRate = 0;
    };

    bool NewEnvironment();
    int OpenEncodedMicrophone(Encoder &out);
    int StartRtp();
    int SetupRtpSender(Encoder &enc);
    bool MakeGroupsockPair();
    int StartHttp();
    bool StartThread();
    void CloseObjects();
    static DWORD WINAPI ThreadProc(void *self);
    static void AfterUpload(void *self);

    TalkbackRequest request_;
    std::string host_, user_, password_;
    ITalkbackEvents *events_ = nullptr;
    TaskScheduler *scheduler_ = nullptr;
    UsageEnvironment *env_ = nullptr;
    InboundClient *client_ = nullptr;
    FramedSource *source_ = nullptr;
    RTPSink *rtpSink_ = nullptr;
    RTCPInstance *rtcp_ = nullptr;
    Groupsock *rtpGroupsock_ = nullptr;
    Groupsock *rtcpGroupsock_ = nullptr;
    SimpleAudioHTTPSink *httpSink_ = nullptr;
    // Watched by the event loop, which returns once it is nonzero.
    volatile char stop_ = 0;
    // Limits TalkbackEnded to one call for each successful pass through Start.
    volatile LONG endReported_ = 0;
    HANDLE thread_ = nullptr;
};

bool TalkbackSession::NewEnvironment()
{
    scheduler_ = BasicTaskScheduler::createNew();
    if (!scheduler_)
        return false;
    env_ = BasicUsageEnvironment::createNew(*scheduler_);
    if (!env_) {
        delete scheduler_;
        scheduler_ = nullptr;
        return false;
    }
    return true;
}

int TalkbackSession::Start(const TalkbackRequest &request, ITalkbackEvents *events)
{
    // Until Stop has run, a further Start reports success and ignores the new request, even when
    // the loop has already ended.
    if (thread_)
        return 0;
    request_ = request;
    // request_ copies only the pointers, so the strings are kept separately for use after the
    // caller's buffers are gone.
    host_ = request.host ? request.host : "";
    user_ = request.userName ? request.userName : "";
    password_ = request.password ? request.password : "";
    events_ = events;
    // An earlier run leaves the byte at 1, which would end the new loop at once.
    stop_ = 0;
    endReported_ = 0;
    if (request_.law != 1 && request_.law != 2)
        return kTalkBadLaw;
    if (!NewEnvironment())
        return kTalkControlConnection;
    // Protocol 3 takes the RTP path and every other value the upload, where 2 selects HTTPS.
    int code = request_.protocol == 3 ? StartRtp() : StartHttp();
    // The thread comes last, so the chain is complete before the loop touches it. A failure at any
    // step leaves a partly built chain, which CloseObjects accepts; a thread that can't be created
    // is reported as kTalkNoEncoder.
    if (code != 0 || !StartThread()) {
        CloseObjects();
        return code != 0 ? code : kTalkNoEncoder;
    }
    return 0;
}

// The microphone at 8 kHz, 16-bit mono, under the chosen law.
int TalkbackSession::OpenEncodedMicrophone(Encoder &out)
{
    AudioInputDevice *mic = AudioInputDevice::createNew(*env_, static_cast<int>(request_.waveInId), 16, 1, kRate,
                                                        kGranularityMs);
    if (!mic)
        return kTalkNoMicrophone;
    if (mic->bitsPerSample() != 8 && mic->bitsPerSample() != 16) {
        // Closed here because source_ does not hold the microphone yet and CloseObjects would miss
        // it.
        Medium::close(mic);
        return kTalkNoMicrophone;
    }
    // Held before the encoder exists, so that a failure below still gets the microphone closed.
    source_ = mic;
    // The PCM rate, halved below because the law turns 16-bit samples into 8-bit ones: 8000 * 16 *
    // 1 = 128000 becomes 64000 bit/s.
    out.bitRate = kRate * mic->bitsPerSample() * mic->numChannels();
    if (request_.law == 1) {
        out.source = aLawFromPCMAudioSource::createNew(*env_, mic, 1);
        out.format = "PCMA";
        out.payloadType = 8;
    } else if (request_.law == 2) {
        out.source = uLawFromPCMAudioSource::createNew(*env_, mic, 1);
        out.format = "PCMU";
        out.payloadType = 0;
    } else {
        return kTalkBadLaw;
    }
    if (!out.source)
        return kTalkNoEncoder;
    source_ = out.source;  // the encoder owns the microphone from here
    out.bitRate /= 2;
    // RTP's static types 8 and 0 mean 8 kHz mono; another format needs a number from the dynamic
    // range.
    if (mic->samplingFrequency() != 8000 || mic->numChannels() > 1)
        out.payloadType = 96;
    return 0;
}

int TalkbackSession::StartRtp()
{
    // The microphone is opened only after the host has accepted the session and its answer was
    // parsed. Early returns leave client_ in place for Start's cleanup.
    int port = request_.port > 0 ? request_.port : kDefaultRtpPort;
    client_ = InboundClient::createNew(*env_, user_.c_str(), password_.c_str(), host_.c_str(), port);
    if (!client_)
        return kTalkControlConnection;
    if (!client_->sendInitCmd())
        return kTalkSendInit;
    int status = 0;
    char headers[InboundClient::bufferSize], body[InboundClient::bufferSize];
    unsigned headerLength = 0, bodyLength = 0;
    if (!client_->getResponse(status, headers, sizeof headers, headerLength, body, sizeof body, bodyLength,
                              kReplySeconds))
        return kTalkNoReply;
    // A login challenge is answered once. The second reply meets the same check for 200 below, so
    // another 401 ends as kTalkRefused. Each of the two waits has its own five-second limit.
    if (status == 401) {
        char realm[256], nonce[256];
        if (!InboundClient::parseDigestChallenge(headers, realm, sizeof realm, nonce, sizeof nonce))
            return kTalkRefused;
        if (!client_->sendInitCmdWithDigest(realm, nonce))
            return kTalkSendDigestInit;
        if (!client_->getResponse(status, headers, sizeof headers, headerLength, body, sizeof body, bodyLength,
                                  kReplySeconds))
            return kTalkNoReply;
    }
    if (status != 200)
        return kTalkRefused;
    if (!client_->parseSDPAnswer(body))
        return kTalkBadAnswer;
    client_->startReadHandling();
    Encoder enc;
    int code = OpenEncodedMicrophone(enc);
    return code != 0 ? code : SetupRtpSender(enc);
}

// An even local port for RTP and the next one for RTCP. Odd groupsocks are kept
// until the search ends, so the system does not hand the same port back.
bool TalkbackSession::MakeGroupsockPair()
{
    struct in_addr server = client_->serverAddress();
    std::vector<Groupsock *> odd;
    // If the system offers 50001, it is set aside as odd; if it then offers 50002, port 50003 is
    // tried for RTCP. When 50003 is taken, 50002 is set aside too and the search goes on.
    for (int attempt = 0; attempt < kEvenPortAttempts && !rtcpGroupsock_; ++attempt) {
        Groupsock *gs = new Groupsock(*env_, server, Port(0), 255, INADDR_ANY);
        portNumBits local = ntohs(gs->port().num());
        // No socket or no port at all ends the search instead of using up the attempts.
        if (gs->socketNum() < 0 || local == 0) {
            delete gs;
            break;
        }
        if (local & 1) {
            odd.push_back(gs);
            continue;
        }
        // An even port is at most 65534, so adding one can't overflow.
        Groupsock *next = new Groupsock(*env_, server, Port(static_cast<portNumBits>(local + 1)), 255, INADDR_ANY);
        if (next->socketNum() < 0) {
            delete next;
            odd.push_back(gs);  // keeps this even port from coming back
            continue;
        }
        // Both members are set together, so a non-null rtcpGroupsock_ means a complete pair.
        rtpGroupsock_ = gs;
        rtcpGroupsock_ = next;
    }
    for (Groupsock *gs : odd)
        delete gs;
    return rtcpGroupsock_ != nullptr;
}

int TalkbackSession::SetupRtpSender(Encoder &enc)
{
    if (!MakeGroupsockPair())
        return kTalkNoEncoder;
    struct in_addr server = client_->serverAddress();
    // The groupsocks were made with local port numbers; the host's ports are known from its parsed
    // answer and replace them as destinations.
    rtpGroupsock_->changeDestinationParameters(server, Port(client_->rtpDestinationPort()), 255);
    rtcpGroupsock_->changeDestinationParameters(server, Port(client_->rtcpDestinationPort()), 255);
    rtpSink_ = SimpleRTPSink::createNew(*env_, rtpGroupsock_, enc.payloadType, kRate, "audio", enc.format, 1, True,
                                        True);
    // The last byte stays zero, so the name is terminated even if it fills the 100 bytes offered.
    // A failed lookup gives an empty name.
    char cname[101] = {};
    if (gethostname(cname, sizeof cname - 1) != 0)
        cname[0] = '\0';
    // RTCP takes the session bandwidth in kbit/s, 64 for 64000 bit/s. There is no receiving source
    // to report on.
    rtcp_ = RTCPInstance::createNew(*env_, rtcpGroupsock_, enc.bitRate / 1000, reinterpret_cast<unsigned char *>(cname),
                                    rtpSink_, nullptr);
    // The end of the microphone is reported as on the upload path.
    if (!rtpSink_->startPlaying(*enc.source, AfterUpload, this))
        return kTalkNoEncoder;
    return 0;
}

int TalkbackSession::StartHttp()
{
    Encoder enc;
    // Unlike the RTP path, the microphone opens before any connection is made, so a missing device
    // is reported first.
    int code = OpenEncodedMicrophone(enc);
    if (code != 0)
        return code;
    httpSink_ = SimpleAudioHTTPSink::createNew(*env_);
    if (!httpSink_)
        return kTalkRefused;
    bool https = request_.protocol == 2;
    // Without a configured port, HTTPS gets 443 and plain HTTP 80.
    int port = request_.port > 0 ? request_.port : https ? kDefaultHttpsPort : kDefaultHttpPort;
    // The credentials are percent-encoded: no character of theirs can move the host.
    std::string url = https ? "https://" : "http://";
    if (!user_.empty() || !password_.empty())
        url += w3::encodeCredential(user_) + ":" + w3::encodeCredential(password_) + "@";
    url += host_ + ":" + std::to_string(port) + "/cgi-bin/instream.cgi";
    bool connected = httpSink_->connect(url.c_str());
    // The URL holds the password, so this string is overwritten on success and failure alike.
    std::fill(url.begin(), url.end(), '\0');
    if (!connected)
        return kTalkRefused;
    // The POST must be open before the sink starts to pull audio that it writes into it.
    if (!httpSink_->openPostRequest())
        return kTalkNoPost;
    if (!httpSink_->startPlaying(*enc.source, AfterUpload, this))
        return kTalkNoPost;
    return 0;
}

bool TalkbackSession::StartThread()
{
    thread_ = CreateThread(nullptr, 0, ThreadProc, this, 0, nullptr);
    return thread_ != nullptr;
}

DWORD WINAPI TalkbackSession::ThreadProc(void *self)
{
    TalkbackSession *s = static_cast<TalkbackSession *>(self);
    // The cast drops volatile because the event loop takes a plain char pointer.
    s->scheduler_->doEventLoop(const_cast<char *>(&s->stop_));
    return 0;
}

// The upload or the RTP sending ended (limit, refused write, end of the
// microphone, or the sink closed): the loop ends and the host hears of it once.
void TalkbackSession::AfterUpload(void *self)
{
    TalkbackSession *s = static_cast<TalkbackSession *>(self);
    s->stop_ = 1;
    // The exchange returns the old value: the first call sees 0 and reports, a later one sees 1
    // and stays silent. TalkbackEnded can run on the loop thread, so its handler must not call
    // Stop or Destroy directly: Stop would wait for the thread it is running on.
    if (InterlockedExchange(&s->endReported_, 1) == 0 && s->events_)
        s->events_->TalkbackEnded();
}

void TalkbackSession::Stop()
{
    // A loop that ended by itself still has its handle here, so Stop is also what cleans up after
    // it.
    if (!thread_)
        return;
    stop_ = 1;
    // Only the RTP path has a control client to say goodbye with.
    if (client_)
        client_->sendTeardownCmd();
    // The loop leaves at its next select round. A loop blocked in an upload write
    // is released by closing the upload's connection; the thread is never killed.
    if (WaitForSingleObject(thread_, kStopGraceMs) != WAIT_OBJECT_0) {
        if (httpSink_)
            httpSink_->abortUpload();
        // After 100 ms and another 1000 ms the wait becomes unlimited: closing the chain under a
        // running loop would free objects it still uses.
        if (WaitForSingleObject(thread_, kStopJoinMs) != WAIT_OBJECT_0)
            WaitForSingleObject(thread_, INFINITE);
    }
    CloseHandle(thread_);
    thread_ = nullptr;
    CloseObjects();
}

void TalkbackSession::CloseObjects()
{
    // Takes a chain built to any stage, since closing or deleting a null pointer does nothing, and
    // clears each pointer so that a repeated call is harmless.
    Medium::close(client_);
    client_ = nullptr;
    // RTCP goes first because it refers to the RTP sink and to its own groupsock, which is deleted
    // further down.
    Medium::close(rtcp_);
    rtcp_ = nullptr;
    Medium::close(rtpSink_);
    rtpSink_ = nullptr;
    delete rtpGroupsock_;
    rtpGroupsock_ = nullptr;
    // The upload sink goes before its source: it stops asking it for frames.
    Medium::close(httpSink_);
    httpSink_ = nullptr;
    // Closing the encoder also closes the microphone it owns.
    Medium::close(source_);
    source_ = nullptr;
    delete rtcpGroupsock_;
    rtcpGroupsock_ = nullptr;
    if (env_) {
        // The environment can be reclaimed only once the media objects registered in it are
        // closed, and the scheduler it refers to must outlast it.
        env_->reclaim();
        env_ = nullptr;
    }
    delete scheduler_;
    scheduler_ = nullptr;
    std::fill(password_.begin(), password_.end(), '\0');
}

}  // namespace

// The caller gives the session back through Destroy, which stops it and deletes it.
ITalkbackSession *CreateTalkbackSession() { return new TalkbackSession(); }

}  // namespace oska
