#include "capture_channel.h"

#include "frame_protocol.h"
#include "registry_context.h"
#include "stream_url.h"

#include <cstring>
#include <new>

namespace oska {

// ---- base ----

COskaChannel::~COskaChannel() = default;

LONG COskaChannel::Release()
{
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0)
        delete this;
    return n;
}

int COskaChannel::BuildMediaList(COskaProtocol *) { return 1; }

int COskaChannel::ReadFrame(void *, uint32_t, uint32_t *count, int *frameType)
{
    if (count)
        *count = 0;
    if (frameType)
        *frameType = 0;
    return 0;
}

COskaProtocol *COskaChannel::GetFrameProtocol()
{
    if (protocolMade_) {
        if (protocol_)
            protocol_->AddRef();
        return protocol_;
    }
    protocolMade_ = true;
    COskaProtocol *protocol = CreateProtocol(GetProtocolType(), this);
    if (protocol) {
        BuildMediaList(protocol);
        protocol->Init();
    }
    // The channel keeps no reference of its own: the protocol holds the channel.
    protocol_ = protocol;
    return protocol;
}

void COskaChannel::ForgetProtocol(COskaProtocol *protocol)
{
    if (protocol_ == protocol)
        protocol_ = nullptr;
}

void COskaChannel::Dump(const void *buffer, uint32_t count)
{
    if (dump_ && count)
        std::fwrite(buffer, 1, count, dump_);
}

int COskaChannel::ReadData(void *buffer, uint32_t size, uint32_t *count)
{
    uint32_t got = 0;
    int ok = Read(buffer, size, &got);
    if (ok)
        Dump(buffer, got);
    if (count)
        *count = got;
    return ok;
}

int COskaChannel::ReadFrameData(void *buffer, uint32_t size, uint32_t *count, int *frameType)
{
    uint32_t got = 0;
    int ok = ReadFrame(buffer, size, &got, frameType);
    if (ok)
        Dump(buffer, got);
    if (count)
        *count = got;
    return ok;
}

bool COskaChannel::ReadByte(uint8_t *b)
{
    uint32_t got = 0;
    return Read(b, 1, &got) && got == 1;
}

bool COskaChannel::ReadWord16(uint16_t *w)
{
    uint8_t two[2];
    uint32_t got = 0;
    if (!Read(two, 2, &got) || got != 2)
        return false;
    *w = static_cast<uint16_t>(two[0] << 8 | two[1]);
    return true;
}

// ---- the lists by Format ----

namespace {

constexpr int kEndOfList = 5;

// Stream types per Format 0..7; a list ends at the first kEndOfList.
const int kStreamLists[8][4] = {
    {0, kEndOfList},    {1, kEndOfList},       {0, 1, kEndOfList}, {kEndOfList}, {0, 2, kEndOfList},
    {0, 3, kEndOfList}, {0, 1, 2, kEndOfList}, {4, kEndOfList},  // the stream channel's; the USB channel has no MPEG-4
                                                                 // list
};

const GUID kSubtypePcm = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

}  // namespace

COskaEncoderChannel::COskaEncoderChannel(bool usb)
    : COskaChannel((1u << kChannelLive) | (1u << kChannelRealtime)), usb_(GetUsbContext()), osd_(GetOsdContext()),
      stream_(GetStreamContext()), usbSource_(usb)
{
}

int COskaEncoderChannel::GetProtocolType()
{
    ContextLock lock;
    if (usb_->GetAppendHeader() == 1)
        return kProtocolOska;
    static const int byFormat[7] = {kProtocolH264, kProtocolMjpeg, kProtocolOska, kProtocolOska,
                                    kProtocolOska, kProtocolOska,  kProtocolOska};
    int format = usb_->format;
    if (format >= 0 && format < 7)
        return byFormat[format];
    return usbSource_ ? kProtocolMjpeg : kProtocolOska;
}

int COskaEncoderChannel::BuildMediaList(COskaProtocol *protocol)
{
    ContextLock lock;
    const int format = usb_->format;
    if (format < 0 || format > 7 || (usbSource_ && format == 7))
        return 1;
    for (int type : kStreamLists[format]) {
        COskaMedia *m = COskaMedia::Create(type);
        if (!m)
            break;
        if (m->kind == COskaMedia::kAudio) {
            int rate = 48000, channels = 2, bits = 16;
            int looked;
            bool pcmFromStream = type == 3 && !usbSource_;
            if (!pcmFromStream) {
                if (LookupSampleRate(type, usb_->audioSampleRate, &looked))
                    rate = looked;
                if (LookupChannelCount(type, usb_->audioChannelNum, &looked))
                    channels = looked;
            } else {
                const int mode = stream_->GetG711Mode();
                if (mode == 1 || mode == 2) {
                    m->formatTag = mode == 1 ? 6 : 7;  // A-law, mu-law, no subtype
                    rate = 8000;
                    channels = 1;
                    bits = 8;
                } else {
                    // 0, and the undefined modes: linear PCM
                    m->subtype = kSubtypePcm;
                    m->formatTag = 1;
                }
            }
            m->sampleRate = static_cast<uint32_t>(rate);
            m->channels = static_cast<uint8_t>(channels);
            m->bitsPerSample = static_cast<uint8_t>(bits);
        } else {
            int w = 0, h = 0;
            m->fps = 30;
            if (type == 1) {
                LookupVideoSize(type, usb_->mjpegSize, &w, &h);
                m->SetRateValues(0);
            } else if (type == 4 && usbSource_) {
                LookupVideoSize(type, 0, &w, &h);
                m->SetRateValues(0);
            } else {
                LookupVideoSize(type, usb_->h264Size, &w, &h);
                m->SetRateValues(static_cast<uint32_t>(usb_->h264Bitrate));
            }
            m->width = static_cast<uint16_t>(w);
            m->height = static_cast<uint16_t>(h);
        }
        if (!protocol->AddMedia(m))
            break;
    }
    return 1;
}

// ---- USB ----

int COskaUSBChannel::Open()
{
    openTick_ = GetTickCount();
    return 1;
}

int COskaUSBChannel::Start()
{
    GetLocalTime(&started_);
    return 1;
}

int COskaUSBChannel::Read(void *, uint32_t, uint32_t *count)
{
    if (count)
        *count = 0;
    return 1;
}

// ---- stream ----

COskaStreamChannel::~COskaStreamChannel() { FreeKey(); }

void COskaStreamChannel::FreeKey()
{
    if (key_) {
        SecureZeroMemory(key_, kKeyBytes);
        delete[] key_;
        key_ = nullptr;
    }
}

int COskaStreamChannel::Start()
{
    FreeKey();
    key_ = new (std::nothrow) uint8_t[kKeyBytes]();
    ContextLock lock;
    url_ = stream_->GetStreamURLText();
    srtp_ = stream_->GetSRTPFlag();
    const char *text = stream_->GetSRTPKeyText();
    if (key_ && IsWholeSrtpKey(text, std::strlen(text)))
        ConvertSrtpKey(text, key_);
    return 1;
}

int COskaStreamChannel::Stop()
{
    FreeKey();
    return 1;
}

int COskaStreamChannel::Read(void *, uint32_t, uint32_t *count)
{
    if (count)
        *count = 0;
    return 1;
}

int COskaStreamChannel::ReadFrame(void *, uint32_t, uint32_t *count, int *frameType)
{
    if (count)
        *count = 0;
    if (frameType)
        *frameType = 0;
    return 1;
}

// ---- file ----

COskaFileChannel::~COskaFileChannel() { Close(); }

namespace {
bool EndsWith(const char *name, const char *ext)
{
    size_t n = std::strlen(name), e = std::strlen(ext);
    return n >= e && _stricmp(name + n - e, ext) == 0;
}
}  // namespace

int COskaFileChannel::Open()
{
    Close();
    {
        ContextLock lock;
        GetFileContext()->GetFirstFileName(name_, sizeof name_);
    }
    if (!name_[0])
        return 0;
    if (EndsWith(name_, ".h264") || EndsWith(name_, ".264"))
        fileKind_ = kProtocolH264;
    else if (EndsWith(name_, ".mjpg") || EndsWith(name_, ".mjpeg"))
        fileKind_ = kProtocolMjpeg;
    else
        fileKind_ = kProtocolOska;
    file_ = std::fopen(name_, "rb");
    return file_ ? 1 : 0;
}

int COskaFileChannel::Close()
{
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    return 1;
}

int COskaFileChannel::Seek(int64_t offset, int origin)
{
    static const int whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (!file_ || origin < 0 || origin > 2)
        return 0;
    return _fseeki64(file_, offset, whence[origin]) == 0 ? 1 : 0;
}

int64_t COskaFileChannel::Tell() { return file_ ? _ftelli64(file_) : 0; }

int64_t COskaFileChannel::GetSize()
{
    if (!file_)
        return 0;
    int64_t here = _ftelli64(file_);
    if (here < 0 || _fseeki64(file_, 0, SEEK_END) != 0)
        return 0;
    int64_t size = _ftelli64(file_);
    _fseeki64(file_, here, SEEK_SET);
    return size < 0 ? 0 : size;
}

int COskaFileChannel::Read(void *buffer, uint32_t size, uint32_t *count)
{
    if (count)
        *count = 0;
    if (!file_)
        return 0;
    size_t got = std::fread(buffer, 1, size, file_);
    if (count)
        *count = static_cast<uint32_t>(got);
    return got > 0 ? 1 : 0;
}

// ---- factories ----

COskaChannel *CreateChannel(int kind)
{
    switch (kind) {
    case kSourceUsb: return new (std::nothrow) COskaUSBChannel;
    case kSourceFile: return new (std::nothrow) COskaFileChannel;
    case kSourceStream: return new (std::nothrow) COskaStreamChannel;
    default: return nullptr;
    }
}

COskaProtocol *OpenCaptureSource(int kind)
{
    COskaChannel *channel = CreateChannel(kind);
    if (!channel)
        return nullptr;
    COskaProtocol *protocol = channel->Open() ? channel->GetFrameProtocol() : nullptr;
    channel->Release();
    return protocol;
}

}  // namespace oska
