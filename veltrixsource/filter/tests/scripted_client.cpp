/*
 * Plays a scripted session to a worker that pulls frames, with no network behind it. The factory
 * makes the clients and keeps counters they all raise, so it must outlive them. PopFrame returns a
 * generated frame, or 0 when none is due or the script is over; Status then tells the two apart.
 * During a pause a one-shot timer calls FrameArrived to have the worker pull again. In ring mode
 * frames first go into the session's rings, which UseSession must have supplied before Start.
 */
#include "scripted_client.h"

#include "frame_rings.h"

#include <cstdio>

namespace testclient {

namespace {

class ScriptedClient final : public oska::IOskaStreamClient {
public:
    ScriptedClient(ScriptedFactory *owner, Script s) : owner_(owner), script_(s) {}

    ~ScriptedClient()
    {
        // The callback holds a plain pointer to this object, so it must have finished before the
        // members go.
        if (timer_)
            DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);  // waits for a running callback
    }

    int STDCALL_SEAM Start(const oska::StreamStartInfo *, uint16_t) override
    {
        if (script_.throughRings && rings_ && script_.startResult == 0) {
            rings_->InitialSettings({0, 0});
            rings_->SetVideoSink(true);
        }
        return script_.startResult;
    }

    // Like a camera, the script tells the worker when its next frame is due.
    void STDCALL_SEAM UseSession(const oska::StreamSessionContext *context) override
    {
        arrival_ = context ? context->arrival : nullptr;
        rings_ = context ? context->rings : nullptr;
    }

    int STDCALL_SEAM PopFrame(oska::StreamFrame *frame) override
    {
        if (stopped_ || ended_)
            return 0;
        if (script_.throughRings)
            return PopThroughRings(frame);
        // The end is noticed on the pull after the last frame: with 10 frames the eleventh call
        // returns 0, and only then does Status report the shutdown. A negative count never ends
        // here.
        if (script_.frames >= 0 && sent_ >= script_.frames) {
            ended_ = true;
            return 0;
        }
        if (script_.pauseMs && sent_ > 0) {
            DWORD now = GetTickCount();
            // The unsigned difference stays right when the tick count wraps. With a pause of 40 ms
            // and 15 ms gone, the timer is set for the remaining 25.
            if (now - last_ < script_.pauseMs) {
                WakeAfter(script_.pauseMs - (now - last_));
                return 0;
            }
        }
        last_ = GetTickCount();
        // Kept in a member because the frame only points at the bytes; they stay valid until the
        // next frame is popped.
        payload_ = FramePayload(sent_);
        frame->type = script_.type;
        frame->data = reinterpret_cast<const uint8_t *>(payload_.data());
        frame->size = static_cast<uint32_t>(payload_.size());
        frame->start = sent_ * script_.frameDuration;
        // The stop lies one unit before the next start: at a duration of 400000, frame 1 runs from
        // 400000 to 799999.
        frame->stop = frame->start + script_.frameDuration - 1;
        ++sent_;
        InterlockedIncrement(&owner_->popped);
        return 1;
    }

    int STDCALL_SEAM Status(int *code) override
    {
        // A requested stop takes precedence over the script's own end code, even when the script
        // had already ended.
        if (ended_ || stopped_) {
            *code = stopped_ ? stopCode_ : script_.endCode;
            return oska::kStatusShutdown;
        }
        // The flag limits the report to one, as sent_ keeps its value until the next pop and
        // repeated calls would match again.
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
    // Stores the next scripted frame in the rings and answers from them.
    int PopThroughRings(oska::StreamFrame *frame)
    {
        if (!rings_)
            return 0;
        int hold = 0;
        // Frames already waiting in the rings go out before a new one is stored.
        if (rings_->PopStreamFrame(frame, &hold)) {
            InterlockedIncrement(&owner_->popped);
            return 1;
        }
        if (sent_ >= script_.frames) {
            ended_ = true;
            return 0;
        }
        bool key = sent_ % kRingKeyInterval == 0;
        // Seconds and microseconds at 25 frames a second: frame 27 gives 1 s and 2 * 40000 = 80000
        // us.
        oska::PresentationTime pts{sent_ / 25, sent_ % 25 * 40000};
        std::string bytes;
        if (script_.type == oska::kFrameMpeg4) {
            // I-VOPs have coding type 00, P-VOPs 01; the first frame opens with a sequence header.
            if (sent_ == 0)
                bytes.assign("\0\0\1\xB0\x01\0\0\1\xB5\x09", 10);
            // The length is passed because the literal starts with zero bytes and would otherwise
            // count as empty.
            bytes.append("\0\0\1\xB6", 4);
            // The top two bits carry the type: 0x10 starts with 00, 0x50 with 01.
            bytes.push_back(key ? '\x10' : '\x50');
            rings_->fillMPEG4VideoData(Bytes(bytes + std::string(200, 'v')), bytes.size() + 200, pts);
        } else {
            bytes.push_back(key ? '\x65' : '\x41');  // NAL type 5 (IDR) or 1
            rings_->fillVideoData(Bytes(bytes + std::string(200, 'h')), bytes.size() + 200, pts);
        }
        ++sent_;
        // The rings may still hold the new frame back. The call then returns 0, and a later pull
        // stores the successor that frees it.
        if (!rings_->PopStreamFrame(frame, &hold))
            return 0;
        InterlockedIncrement(&owner_->popped);
        return 1;
    }

    const uint8_t *Bytes(std::string s)
    {
        // Moved into a member so that the bytes outlive the temporary string while the rings take
        // them.
        fill_ = std::move(s);
        return reinterpret_cast<const uint8_t *>(fill_.data());
    }

    // Runs on a thread of the timer pool, so it only signals and leaves the script's state to the
    // worker.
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
        // A timer that has fired still needs its handle deleted. Clearing timer_ afterwards keeps
        // the destructor from deleting it twice if no new one can be made.
        if (timer_)
            DeleteTimerQueueTimer(nullptr, timer_, INVALID_HANDLE_VALUE);
        timer_ = nullptr;
        if (!CreateTimerQueueTimer(&timer_, nullptr, &ScriptedClient::Due, this, ms, 0, WT_EXECUTEONLYONCE))
            timer_ = nullptr;
    }

    ScriptedFactory *owner_;
    oska::IFrameArrival *arrival_ = nullptr;
    oska::StreamFrameRings *rings_ = nullptr;
    std::string fill_;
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

}  // namespace

std::string FramePayload(int i)
{
    char text[64];
    int n = std::snprintf(text, sizeof text, "%c%cframe-%05d", 0xFF, 0xF1, i);
    // Length and filling both depend on the number, so a lost or swapped frame shows. Frame 3 has
    // 13 bytes of head and 103 bytes of value 3, 116 in all.
    return std::string(text, static_cast<size_t>(n)) + std::string(static_cast<size_t>(100 + i), static_cast<char>(i));
}

oska::IOskaStreamClient *STDCALL_SEAM ScriptedFactory::CreateClient(const oska::StreamStartInfo *info)
{
    // Copied as text, because the structure saved next still holds the caller's pointer.
    lastUrl = info->url ? info->url : "";
    lastInfo = *info;
    InterlockedIncrement(&created);
    return new ScriptedClient(this, script_);
}

}  // namespace testclient
