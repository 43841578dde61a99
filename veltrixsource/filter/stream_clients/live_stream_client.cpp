/*
 * Joins one live session to the filter's frame rings. UseSession supplies the rings and login,
 * Start turns them into session settings, and from then on the session pushes frames in through
 * the sink methods while the worker takes them out with PopFrame. UseSession must come before
 * Start, which refuses to run without rings; the sink methods use the rings unchecked and rely on
 * that order.
 */
#include "live_stream_client.h"

#include <cstring>
#include <new>
#include <sys/time.h>

namespace oska {

void LiveStreamClient::UseSession(const StreamSessionContext *context)
{
    // The struct is copied but its strings, rings and arrival stay the caller's, so they must
    // outlive their use here. A null context keeps the previous one.
    if (context) {
        context_ = *context;
        rings_ = context->rings;
    }
}

int LiveStreamClient::Start(const StreamStartInfo *info, uint16_t tunnelPort)
{
    if (!info || !info->url || !rings_)
        return kLiveExitNoClient;
    timeval now{};
    gettimeofday(&now, nullptr);
    // The rings get their wall-clock start time before the session can deliver a first frame.
    rings_->InitialSettings({static_cast<int32_t>(now.tv_sec), static_cast<int32_t>(now.tv_usec)});

    LiveSessionSettings s;
    s.url = info->url;
    s.userName = context_.userName ? context_.userName : "";
    s.password = context_.password ? context_.password : "";
    s.protocol = context_.protocol;
    s.tunnelPort = tunnelPort;
    s.streamUsingTCP = info->streamUsingTCP != 0;
    s.srtpEnable = info->srtpEnable != 0;
    // Copies the whole array size, so the caller's key must be at least that long.
    if (s.srtpEnable && info->srtpKey)
        std::memcpy(s.srtpKey, info->srtpKey, sizeof s.srtpKey);
    s.audioCodec = context_.audioCodec;
    s.audioPinConnected = context_.audioPinConnected;
    return session_.Start(s);
}

int LiveStreamClient::PopFrame(StreamFrame *frame)
{
    int hold = 0;
    return rings_ ? rings_->PopStreamFrame(frame, &hold) : 0;
}

int LiveStreamClient::Status(int *code)
{
    int c = 0;
    int status = session_.Status(&c);
    if (code)
        *code = c;
    return status;
}

void LiveStreamClient::RequestStop(int exitCode) { session_.Shutdown(exitCode); }

void LiveStreamClient::Destroy()
{
    // The session calls back into this object, so it is shut down before the delete.
    session_.Shutdown(0);
    delete this;
}

bool LiveStreamClient::SetH264Prefix(const uint8_t *annexB, size_t size) { return rings_->SetH264Prefix(annexB, size); }

bool LiveStreamClient::SetMpeg4Config(const uint8_t *config, size_t size)
{
    return rings_->SetMpeg4Config(config, size);
}

void LiveStreamClient::SetVideoSink(bool on) { rings_->SetVideoSink(on); }
void LiveStreamClient::SetExpectedAudio(bool on) { rings_->SetExpectedAudio(on); }

void LiveStreamClient::OnFrame(LiveCodec codec, const uint8_t *data, size_t size, int32_t ptsSec, int32_t ptsUsec)
{
    using Fill = void (StreamFrameRings::*)(const uint8_t *, size_t, PresentationTime);
    // Indexed by LiveCodec: the order must match the enum's values.
    static const Fill fills[] = {
        &StreamFrameRings::fillVideoData,      &StreamFrameRings::fillMJPEGVideoData,
        &StreamFrameRings::fillMPEG4VideoData, &StreamFrameRings::fillAACAudioData,
        &StreamFrameRings::fillG711AudioData,  &StreamFrameRings::fillAMRAudioData,
        &StreamFrameRings::fillMetaData,
    };
    // With seven entries, 0 to 6 pass; other values are dropped without waking the worker.
    if (codec < 0 || static_cast<size_t>(codec) >= sizeof fills / sizeof fills[0])
        return;
    (rings_->*fills[codec])(data, size, {ptsSec, ptsUsec});
    // Woken after the fill, so the worker's pop can find the frame.
    if (context_.arrival)
        context_.arrival->FrameArrived();
}

void LiveStreamClient::StopStreamQueues(int exitCode) { rings_->StopStreamQueues(exitCode); }

namespace {

struct LiveFactory final : IOskaStreamClientFactory {
    IOskaStreamClient *STDCALL_SEAM CreateClient(const StreamStartInfo *info) override
    {
        if (!info || info->mjpegOverHttp)
            return nullptr;
        return new (std::nothrow) LiveStreamClient();
    }
};

}  // namespace

IOskaStreamClientFactory *LiveClientFactory()
{
    static LiveFactory factory;
    return &factory;
}

}  // namespace oska
