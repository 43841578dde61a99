#include "scripted_client.h"

#include <cstdio>

namespace testclient {

namespace {

class ScriptedClient final : public oska::IOskaStreamClient {
public:
    ScriptedClient(ScriptedFactory *owner, Script s) : owner_(owner), script_(s) {}

    ~ScriptedClient()
    {
        if (timer_)
            DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);   // waits for a running callback
    }

    int STDCALL_SEAM Start(const oska::StreamStartInfo *, uint16_t) override { return script_.startResult; }

    // Like a camera, the script tells the worker when its next frame is due.
    void STDCALL_SEAM UseSession(const oska::StreamSessionContext *context) override
    {
        arrival_ = context ? context->arrival : nullptr;
    }

    int STDCALL_SEAM PopFrame(oska::StreamFrame *frame) override
    {
        if (stopped_ || ended_)
            return 0;
        if (script_.frames >= 0 && sent_ >= script_.frames) {
            ended_ = true;
            return 0;
        }
        if (script_.pauseMs && sent_ > 0) {
            DWORD now = GetTickCount();
            if (now - last_ < script_.pauseMs) {
                WakeAfter(script_.pauseMs - (now - last_));
                return 0;
            }
        }
        last_ = GetTickCount();
        payload_ = FramePayload(sent_);
        frame->type = script_.type;
        frame->data = reinterpret_cast<const uint8_t *>(payload_.data());
        frame->size = static_cast<uint32_t>(payload_.size());
        frame->start = sent_ * script_.frameDuration;
        frame->stop = frame->start + script_.frameDuration - 1;
        ++sent_;
        InterlockedIncrement(&owner_->popped);
        return 1;
    }

    int STDCALL_SEAM Status(int *code) override
    {
        if (ended_ || stopped_) {
            *code = stopped_ ? stopCode_ : script_.endCode;
            return oska::kStatusShutdown;
        }
        if (script_.interruptAfter >= 0 && sent_ == script_.interruptAfter && !interrupted_) {
            interrupted_ = true;
            *code = 9;
            return oska::kStatusInterrupted;
        }
        *code = 0;
        return oska::kStatusStarted;
    }

    void STDCALL_SEAM RequestStop(int exitCode) override
    {
        stopCode_ = exitCode;
        stopped_ = true;
    }

    void STDCALL_SEAM Destroy() override
    {
        InterlockedIncrement(&owner_->destroyed);
        delete this;
    }

private:
    static void CALLBACK Due(void *self, BOOLEAN)
    {
        auto *c = static_cast<ScriptedClient *>(self);
        if (c->arrival_)
            c->arrival_->FrameArrived();
    }

    void WakeAfter(DWORD ms)
    {
        if (!arrival_)
            return;
        if (timer_)
            DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
        timer_ = nullptr;
        if (!CreateTimerQueueTimer(&timer_, nullptr, &ScriptedClient::Due, this, ms, 0, WT_EXECUTEONLYONCE))
            timer_ = nullptr;
    }

    ScriptedFactory *owner_;
    oska::IFrameArrival *arrival_ = nullptr;
    HANDLE timer_ = nullptr;
    Script script_;
    std::string payload_;
    int sent_ = 0;
    DWORD last_ = 0;
    volatile bool stopped_ = false;
    bool ended_ = false;
    bool interrupted_ = false;
    int stopCode_ = 0;
};

} // namespace

std::string FramePayload(int i)
{
    char text[64];
    int n = std::snprintf(text, sizeof text, "%c%cframe-%05d", 0xFF, 0xF1, i);
    return std::string(text, static_cast<size_t>(n)) + std::string(static_cast<size_t>(100 + i), static_cast<char>(i));
}

oska::IOskaStreamClient *STDCALL_SEAM ScriptedFactory::CreateClient(const oska::StreamStartInfo *info)
{
    lastUrl = info->url ? info->url : "";
    lastInfo = *info;
    InterlockedIncrement(&created);
    return new ScriptedClient(this, script_);
}

} // namespace testclient
