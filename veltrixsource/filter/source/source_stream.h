// The filter's output pins: one class, five kinds (h264, mjpeg, aac, pcm, mpeg4),
// each offering the media type built from the format it was given.
#pragma once
#include "basepin.h"
#include "codec_table.h"
#include "frame_record.h"
#include "outputqueue.h"
#include "raw_dump.h"

#include <cstdint>

namespace oska {

class COskaSourceFilter;

// Pins hand sample times downstream this far after the frame times.
constexpr REFERENCE_TIME kSampleTimeLead = 1000000;

class COskaSourceStream final : public dsb::CBaseOutputPin {
public:
    COskaSourceStream(int index, COskaSourceFilter *filter, dsb::CCritSec *lock, HRESULT *hr);
    ~COskaSourceStream() override;

    // IAMPushSource is answered with the filter's.
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void **ppv) override;

    // IPin
    STDMETHODIMP Connect(IPin *receive, const AM_MEDIA_TYPE *mt) override;
    STDMETHODIMP QueryInternalConnections(IPin **, ULONG *) override { return E_NOTIMPL; }
    STDMETHODIMP Notify(IBaseFilter *, Quality) override { return E_FAIL; }

    HRESULT CheckMediaType(const dsb::CMediaType *mt) override;
    HRESULT GetMediaType(int position, dsb::CMediaType *mt) override;
    HRESULT DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *request) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT Deliver(IMediaSample *sample) override;
    HRESULT DeliverEndOfStream() override;
    HRESULT DeliverBeginFlush() override;
    HRESULT DeliverEndFlush() override;
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    bool SetEnabled(bool on);
    bool Enabled() const { return enabled_; }
    void SetAudioFormat(int rate, int channels, int bits);
    void SetVideoFormat(int width, int height, int fps);
    void SetAudioSubtype(const GUID &subtype, uint16_t tag);

    // Worker side: whether the frame is for this pin (sets the AAC header skip), and
    // its delivery; false when it did not go out.
    bool AcceptFrame(FrameRecord &frame) const;
    bool DeliverFrame(const FrameRecord &frame);
    // A pin whose stream ended takes no more frames until it is activated again.
    bool Ended() const { return ended_; }

    int Index() const { return index_; }

private:
    HRESULT BuildMediaType(int position, dsb::CMediaType *mt) const;
    void BufferRequest(long *size, long *count) const;
    HRESULT FillBuffer(IMediaSample *sample, const FrameRecord &frame);

    COskaSourceFilter *owner_;
    int index_;
    bool enabled_ = false;
    bool active_ = false;
    volatile bool ended_ = false;
    dsb::COutputQueue *queue_ = nullptr;
    RawDump dump_;
    int kind_ = 2;  // 0 audio, 1 video, 2 not formatted yet
    int rate_ = 0, channels_ = 0, bits_ = 0;
    int width_ = 0, height_ = 0, fps_ = 0;
    GUID subtype_ = GUID_NULL;
    uint16_t formatTag_ = 0;
    DWORD fourcc_ = 0;
};

}  // namespace oska
