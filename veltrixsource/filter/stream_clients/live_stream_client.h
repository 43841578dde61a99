// The worker's stream client for RTSP: runs one live session whose sinks fill the
// filter's frame rings, and answers the worker's pops from those rings.
#pragma once
#include "frame_rings.h"
#include "live_session.h"
#include "stream_client.h"

namespace oska {

class LiveStreamClient final : public IOskaStreamClient, private ILiveFrameSink {
public:
    LiveStreamClient() : session_(this) {}

    void STDCALL_SEAM UseSession(const StreamSessionContext *context) override;
    int STDCALL_SEAM Start(const StreamStartInfo *info, uint16_t tunnelPort) override;
    int STDCALL_SEAM PopFrame(StreamFrame *frame) override;
    int STDCALL_SEAM Status(int *code) override;
    void STDCALL_SEAM RequestStop(int exitCode) override;
    void STDCALL_SEAM Destroy() override;

private:
    // ILiveFrameSink: the session's frames and parameters go to the rings.
    bool SetH264Prefix(const uint8_t *annexB, size_t size) override;
    bool SetMpeg4Config(const uint8_t *config, size_t size) override;
    void SetVideoSink(bool on) override;
    void SetExpectedAudio(bool on) override;
    void OnFrame(LiveCodec codec, const uint8_t *data, size_t size, int32_t ptsSec, int32_t ptsUsec) override;
    void StopStreamQueues(int exitCode) override;

    StreamSessionContext context_;
    StreamFrameRings *rings_ = nullptr;
    LiveSession session_;
};

// The module-wide factory of live clients (MJPEG over HTTP is not among them).
IOskaStreamClientFactory *LiveClientFactory();

}  // namespace oska
