/*
 * Turns the frames handed over by the worker thread into media samples for the filter connected
 * downstream. A pin is given a format and enabled, and BuildMediaType makes its media type from
 * those fields, both to offer it and to check a proposed one. Active opens the dump and creates
 * the output queue; a frame then passes AcceptFrame, DeliverFrame, FillBuffer and Deliver into
 * that queue, and Inactive deletes it. A frame that cannot be filled ends the pin's stream until
 * the next Active.
 */
#include "source_stream.h"

#include "guids.h"
#include "source_filter.h"

#include <amvideo.h>
#include <cstring>
#include <evcode.h>
#include <mmreg.h>
#include <new>
#include <uuids.h>
#include <vfwmsgs.h>

namespace oska {

namespace {

struct PinTraits {
    const wchar_t *name;
    int kind;  // 0 audio, 1 video
};

// Looked up by pin index, so the rows must stay in the order of the kPin constants; the extensions
// in Active follow the same order.
const PinTraits kPins[kPinCount] = {
    {L"h264", 1}, {L"mjpeg", 1}, {L"aac", 0}, {L"pcm", 0}, {L"mpeg4", 1},
};

constexpr ULONG kVideoInfoBytes = 1128;
static_assert(sizeof(VIDEOINFO) == kVideoInfoBytes, "VIDEOINFO block size");
// BuildMediaType puts the two AAC config bytes directly after this structure, so its packed size
// of 18 has to hold.
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX block size");

// Index of `rate` in the MPEG-4 sampling frequency table, -1 when absent.
int AacRateIndex(int rate)
{
    // The position in this table goes into the AAC config: 48000 gives 3, 44100 gives 4, and an
    // unlisted rate such as 44000 gives -1, on which BuildMediaType refuses the type.
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};
    for (int i = 0; i < 13; ++i)
        if (rates[i] == rate)
            return i;
    return -1;
}

}  // namespace

COskaSourceStream::COskaSourceStream(int index, COskaSourceFilter *filter, dsb::CCritSec *lock, HRESULT *hr)
    : dsb::CBaseOutputPin(kPins[index].name, filter, lock, hr), owner_(filter), index_(index)
{
    // A video pin and the aac pin play one codec each; the pcm pin's type follows the
    // audio codec chosen.
    const CodecRow *row = index == kPinAac ? AudioCodecRow(kAudioAac) : VideoRowForPin(index);
    if (row) {
        subtype_ = row->subtype ? *row->subtype : GUID_NULL;
        formatTag_ = row->formatTag;
        fourcc_ = row->fourcc;
    }
}

COskaSourceStream::~COskaSourceStream() { delete queue_; }

HRESULT STDMETHODCALLTYPE COskaSourceStream::NonDelegatingQueryInterface(REFIID riid, void **ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IAMPushSource)
        return dsb::GetInterface(static_cast<IAMPushSource *>(owner_), ppv);
    return dsb::CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP COskaSourceStream::Connect(IPin *receive, const AM_MEDIA_TYPE *mt)
{
    // A filter whose frame source could not be made tries again first.
    if (!owner_->HasFrameSource())
        owner_->RebuildFrameSource();
    {
        dsb::CAutoLock lock(lock_);
        if (!enabled_)
            return E_FAIL;
    }
    return dsb::CBaseOutputPin::Connect(receive, mt);
}

// Returns the previous state, so a caller can restore it. The type version moves only on a real
// change, because each step makes media type enumerators already handed out report that they are
// out of sync.
bool COskaSourceStream::SetEnabled(bool on)
{
    dsb::CAutoLock lock(lock_);
    bool was = enabled_;
    if (was != on) {
        enabled_ = on;
        IncrementTypeVersion();
    }
    return was;
}

void COskaSourceStream::SetAudioFormat(int rate, int channels, int bits)
{
    dsb::CAutoLock lock(lock_);
    kind_ = 0;
    rate_ = rate;
    channels_ = channels;
    bits_ = bits;
    IncrementTypeVersion();
}

void COskaSourceStream::SetVideoFormat(int width, int height, int fps)
{
    dsb::CAutoLock lock(lock_);
    kind_ = 1;
    width_ = width;
    height_ = height;
    fps_ = fps;
    IncrementTypeVersion();
}

void COskaSourceStream::SetAudioSubtype(const GUID &subtype, uint16_t tag)
{
    if (index_ != kPinPcm)
        return;
    dsb::CAutoLock lock(lock_);
    subtype_ = subtype;
    formatTag_ = tag;
    IncrementTypeVersion();
}

HRESULT COskaSourceStream::BuildMediaType(int position, dsb::CMediaType *mt) const
{
    const PinTraits &t = kPins[index_];
    mt->Clear();
    if (t.kind == 1) {
        if (fps_ <= 0 || width_ <= 0 || height_ <= 0)
            return E_FAIL;
        auto *vi = reinterpret_cast<VIDEOINFO *>(mt->AllocFormatBuffer(kVideoInfoBytes));
        if (!vi)
            return E_OUTOFMEMORY;
        vi->dwBitRate = static_cast<DWORD>(owner_->Settings().bitRate);
        // Frame duration in 100 ns units, rounded down: 25 fps gives 400000, 30 fps gives 333333.
        vi->AvgTimePerFrame = 10000000 / fps_;
        vi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        vi->bmiHeader.biWidth = width_;
        vi->bmiHeader.biHeight = height_;
        vi->bmiHeader.biPlanes = 1;
        vi->bmiHeader.biBitCount = 24;
        vi->bmiHeader.biCompression = fourcc_;
        vi->bmiHeader.biSizeImage = dsb::GetBitmapSize(&vi->bmiHeader);
        mt->SetType(MEDIATYPE_Video);
        // The h264 pin offers the same format twice, first under its own subtype and at position 1
        // as AVC1; the format block is identical.
        mt->SetSubtype(index_ == kPinH264 && position == 1 ? MEDIASUBTYPE_OskaAVC1 : subtype_);
        mt->SetFormatType(FORMAT_VideoInfo);
        mt->SetTemporalCompression(true);
        mt->SetSampleSize(vi->bmiHeader.biSizeImage);
        return S_OK;
    }
    if (rate_ <= 0 || channels_ <= 0 || bits_ <= 0)
        return E_FAIL;
    bool aac = index_ == kPinAac;
    int ascIndex = aac ? AacRateIndex(rate_) : 0;
    if (ascIndex < 0)
        return E_FAIL;
    BYTE *block = mt->AllocFormatBuffer(sizeof(WAVEFORMATEX) + (aac ? 2 : 0));
    if (!block)
        return E_OUTOFMEMORY;
    auto *wf = reinterpret_cast<WAVEFORMATEX *>(block);
    wf->wFormatTag = formatTag_;
    wf->nChannels = static_cast<WORD>(channels_);
    wf->nSamplesPerSec = static_cast<DWORD>(rate_);
    wf->wBitsPerSample = static_cast<WORD>(bits_);
    if (aac) {
        wf->nAvgBytesPerSec = static_cast<DWORD>(bits_ / 8 * channels_ * rate_);
        wf->nBlockAlign = 4;
        wf->cbSize = 2;
        // The two bytes are an MPEG-4 AudioSpecificConfig: five bits object type 2 (AAC LC), four
        // bits rate index, four bits channel count, three zero bits. For 48000 Hz stereo the index
        // is 3, giving 0x10 | 1 = 0x11 and 0x80 | 0x10 = 0x90.
        block[sizeof(WAVEFORMATEX)] = static_cast<BYTE>(0x10 | (ascIndex >> 1));
        block[sizeof(WAVEFORMATEX) + 1] = static_cast<BYTE>(((ascIndex & 1) << 7) | (channels_ << 3));
    } else {
        wf->nBlockAlign = static_cast<WORD>(bits_ * channels_ / 8);
        wf->nAvgBytesPerSec = wf->nBlockAlign * static_cast<DWORD>(rate_);
        wf->cbSize = 0;
    }
    mt->SetType(MEDIATYPE_Audio);
    mt->SetSubtype(subtype_);
    mt->SetFormatType(FORMAT_WaveFormatEx);
    return S_OK;
}

HRESULT COskaSourceStream::CheckMediaType(const dsb::CMediaType *mt)
{
    dsb::CAutoLock lock(lock_);
    if (!enabled_ || !mt)
        return E_FAIL;
    // A proposed type passes only if it equals one this pin would build now, so a type taken
    // before a format change can be refused afterwards.
    for (int pos = 0; pos < (index_ == kPinH264 ? 2 : 1); ++pos) {
        dsb::CMediaType own;
        if (SUCCEEDED(BuildMediaType(pos, &own)) && own == *mt)
            return S_OK;
    }
    return E_FAIL;
}

HRESULT COskaSourceStream::GetMediaType(int position, dsb::CMediaType *mt)
{
    dsb::CAutoLock lock(lock_);
    if (!enabled_)
        return E_FAIL;
    // A negative position counts as 0 on the h264 pin and is an error on the others.
    if (position < 0) {
        if (index_ != kPinH264)
            return E_INVALIDARG;
        position = 0;
    }
    if (position > (index_ == kPinH264 ? 1 : 0))
        return VFW_S_NO_MORE_ITEMS;
    return BuildMediaType(position, mt);
}

// Sizes one sample from the format. Video takes a byte per pixel, with at least 1 MiB for h264 and
// mpeg4: 640x480 would be 307200 and is raised to 1048576, while 1920x1080 gives 2073600. The
// video count is one second of frames. AAC takes 1024 samples, so 16-bit stereo gives 4096 bytes.
void COskaSourceStream::BufferRequest(long *size, long *count) const
{
    switch (index_) {
    case kPinH264:
    case kPinMpeg4:
        *size = width_ * height_ < 1048576 ? 1048576 : width_ * height_;
        *count = fps_;
        break;
    case kPinMjpeg:
        *size = width_ * height_;
        *count = fps_;
        break;
    case kPinAac:
        *size = bits_ / 8 * channels_ * 1024;
        *count = 100;
        break;
    default:
        *size = bits_ * channels_ * 1024;
        *count = 100;
        break;
    }
}

HRESULT COskaSourceStream::DecideBufferSize(IMemAllocator *alloc, ALLOCATOR_PROPERTIES *request)
{
    if (!alloc || !request)
        return E_POINTER;
    dsb::CAutoLock lock(lock_);
    long size = 0, count = 0;
    BufferRequest(&size, &count);
    if (request->cBuffers == 0)
        request->cBuffers = count;
    request->cbBuffer = size;
    ALLOCATOR_PROPERTIES actual = {};
    return alloc->SetProperties(request, &actual);
}

HRESULT COskaSourceStream::Active()
{
    if (!IsConnected())
        return S_OK;
    ended_ = false;
    static const char *extensions[kPinCount] = {"h264", "mjpeg", "aac", "pcm", "mpeg4"};
    dump_.Open(index_, extensions[index_]);
    // Built while the pin is still inactive, since Deliver needs it as soon as active_ is set. The
    // constructor reports failure through hr, so a half-made queue is deleted and queue_ stays
    // null.
    if (!queue_) {
        HRESULT hr = S_OK;
        queue_ = new (std::nothrow) dsb::COutputQueue(GetConnected(), &hr, true, true, 1, false, 10);
        if (!queue_)
            return E_OUTOFMEMORY;
        if (FAILED(hr)) {
            delete queue_;
            queue_ = nullptr;
            return hr;
        }
    }
    HRESULT hr = dsb::CBaseOutputPin::Active();
    if (SUCCEEDED(hr))
        active_ = true;
    return hr;
}

HRESULT COskaSourceStream::Inactive()
{
    active_ = false;
    dump_.Close();
    delete queue_;
    queue_ = nullptr;
    return dsb::CBaseOutputPin::Inactive();
}

HRESULT COskaSourceStream::Deliver(IMediaSample *sample)
{
    if (!active_)
        return S_OK;
    if (!queue_)
        return E_FAIL;
    // The queue releases the sample it is given, so it gets a reference of its own; DeliverFrame
    // still releases the one it holds.
    sample->AddRef();
    return queue_->Receive(sample);
}

HRESULT COskaSourceStream::DeliverEndOfStream()
{
    if (!queue_)
        return E_FAIL;
    queue_->EOS();
    return S_OK;
}

HRESULT COskaSourceStream::DeliverBeginFlush()
{
    if (!queue_)
        return E_FAIL;
    queue_->BeginFlush();
    return S_OK;
}

HRESULT COskaSourceStream::DeliverEndFlush()
{
    if (!queue_)
        return E_FAIL;
    queue_->EndFlush();
    return S_OK;
}

HRESULT COskaSourceStream::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    if (!queue_)
        return E_FAIL;
    queue_->NewSegment(start, stop, rate);
    return S_OK;
}

bool COskaSourceStream::AcceptFrame(FrameRecord &frame) const
{
    if (index_ != kPinAac)
        return true;
    // Needs an ADTS header: the sync byte 0xFF, then at least 0xF0. The minimum of 9 bytes also
    // guarantees that FillBuffer's size minus offset cannot wrap below zero.
    if (frame.size < 9 || frame.data[0] != 0xFF || frame.data[1] < 0xF0)
        return false;
    // The low bit means no checksum: 0xF1 skips 7 header bytes, 0xF0 skips 9, the two extra being
    // the CRC.
    frame.offset = (frame.data[1] & 1) ? 7 : 9;
    return true;
}

HRESULT COskaSourceStream::FillBuffer(IMediaSample *sample, const FrameRecord &frame)
{
    dsb::CAutoLock lock(lock_);
    BYTE *dst = nullptr;
    if (FAILED(sample->GetPointer(&dst)) || !dst)
        return E_FAIL;
    uint32_t payload = frame.size - frame.offset;
    if (static_cast<uint32_t>(sample->GetSize()) < payload)
        return E_FAIL;
    std::memcpy(dst, frame.data + frame.offset, payload);
    sample->SetActualDataLength(static_cast<long>(payload));
    sample->SetSyncPoint(frame.syncPoint ? TRUE : FALSE);
    // Times are in 100 ns units, so the lead adds 100 ms: a start of 5000000 goes out as 6000000.
    REFERENCE_TIME start = frame.start + kSampleTimeLead;
    REFERENCE_TIME stop = frame.stop + kSampleTimeLead;
    sample->SetTime(&start, &stop);
    return S_OK;
}

bool COskaSourceStream::DeliverFrame(const FrameRecord &frame)
{
    if (ended_)
        return false;
    // Getting no buffer, as when the allocator is decommitted, loses just this frame; ended_ stays
    // clear and the next frame tries again.
    IMediaSample *sample = nullptr;
    if (FAILED(GetDeliveryBuffer(&sample, nullptr, nullptr, 0)) || !sample)
        return false;
    HRESULT hr = FillBuffer(sample, frame);
    bool sent = false;
    if (hr == S_OK) {
        dump_.Write(frame.data, frame.size);
        sent = SUCCEEDED(Deliver(sample));
    } else {
        // The stream of this pin is over for the session: no sample follows its end.
        ended_ = true;
        DeliverEndOfStream();
        if (FAILED(hr))
            owner_->NotifyEvent(EC_ERRORABORT, hr, 0);
    }
    sample->Release();
    return sent;
}

}  // namespace oska
