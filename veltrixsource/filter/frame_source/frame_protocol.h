// Frame protocols: turn a capture channel's bytes into typed frames. A protocol owns
// its channel's media list and the time generator that paces it; the filter holds
// one, sets its pins up from the list, starts and stops it with the worker and hands
// back through it the frames no pin takes.
#pragma once
#include "frame_record.h"
#include "media_description.h"

#include <windows.h>

#include <cstdio>
#include <deque>
#include <vector>

namespace oska {

class COskaChannel;
class COskaTimeGenerator;
class COskaUsbContext;

class COskaProtocol {
public:
    COskaProtocol(const char *name, int type, COskaChannel *channel);
    // Releases the channel, frees the media list and the generator.
    virtual ~COskaProtocol();
    virtual int Init() = 0;
    // Initialises the generator (when there is one), position 0, starts the channel.
    virtual int Start();
    virtual int Stop();
    virtual int SeekTime(int64_t ms, int64_t *actualMs) = 0;
    virtual int Reset() = 0;
    virtual int PrepareRead() { return 1; }
    // Reads what the channel has into a new heap copy for the base's stream index.
    virtual int ReadFrame(FrameRecord *frame);
    // Start = position, duration = the generator's next one (in ms; times in 100 ns).
    virtual int NextTimes(FrameRecord *frame);
    virtual int ReleaseFrame(FrameRecord *) { return 1; }
    virtual void Clear() {}

    LONG AddRef() { return InterlockedIncrement(&refs_); }
    LONG Release();
    const char *Name() const { return name_; }
    int Type() const { return type_; }
    int GetMediaCount() const { return static_cast<int>(media_.size()); }
    const COskaMedia *GetMedia(int index) const;
    // The last description of that kind (COskaMedia::kVideo, kAudio); null when none.
    const COskaMedia *FindMedia(int kind) const;
    // Takes ownership; false (and the description freed) when the list cannot grow.
    bool AddMedia(COskaMedia *media);
    bool HasChannelFlag(int bit) const;
    void SetDumpFile(FILE *file);
    // The transport-stream dump: nothing reads through a channel, so none is written.
    bool CanWriteTransportStream() const { return false; }
    COskaTimeGenerator *Pacer() const { return pacer_; }

protected:
    // Real-time for a live channel, fixed otherwise, at the video description's
    // rate; none without video.
    void CreatePacer();

    COskaChannel *channel_;
    int streamIndex_ = 5;
    int frameNumber_ = 1;
    int frameCount_ = 0;
    int64_t positionMs_ = 0;
    int lastFrame_ = -1;
    COskaTimeGenerator *pacer_ = nullptr;

private:
    const char *name_;
    int type_;
    volatile LONG refs_ = 1;
    std::vector<COskaMedia *> media_;
    std::vector<uint8_t> readBuffer_;
};

class COskaOskaProtocol final : public COskaProtocol {
public:
    explicit COskaOskaProtocol(COskaChannel *channel);
    ~COskaOskaProtocol() override;
    int Init() override;
    int SeekTime(int64_t, int64_t *actualMs) override;
    int Reset() override;
    // Refills the queue once from the channel when empty, then hands over its front.
    int ReadFrame(FrameRecord *frame) override;
    // Frees the frame's data and nulls the pointer.
    int ReleaseFrame(FrameRecord *frame) override;
    void Clear() override;

private:
    COskaUsbContext *usb_;
    std::deque<FrameRecord> pending_;
    std::vector<uint8_t> frameBuffer_;
};

// The protocol for that type over the channel, which gains a reference. The header
// is always appended, so every type gets the oska protocol. Null when out of memory.
COskaProtocol *CreateProtocol(int type, COskaChannel *channel);

}  // namespace oska
