#include "frame_protocol.h"

#include "capture_channel.h"
#include "registry_context.h"
#include "time_generator.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace oska {

namespace {
constexpr uint32_t kBaseReadBytes = 6220800;
constexpr uint32_t kOskaFrameBytes = 614400;
}  // namespace

COskaProtocol::COskaProtocol(const char *name, int type, COskaChannel *channel)
    : channel_(channel), name_(name), type_(type)
{
    channel_->AddRef();
}

COskaProtocol::~COskaProtocol()
{
    delete pacer_;
    for (COskaMedia *m : media_)
        delete m;
    channel_->ForgetProtocol(this);
    channel_->Release();
}

LONG COskaProtocol::Release()
{
    LONG n = InterlockedDecrement(&refs_);
    if (n == 0)
        delete this;
    return n;
}

int COskaProtocol::Start()
{
    if (pacer_)
        pacer_->Init();
    positionMs_ = 0;
    channel_->Start();
    return 1;
}

int COskaProtocol::Stop()
{
    channel_->Stop();
    return 1;
}

int COskaProtocol::ReadFrame(FrameRecord *frame)
{
    if (readBuffer_.size() < kBaseReadBytes) {
        try {
            readBuffer_.resize(kBaseReadBytes);
        } catch (const std::bad_alloc &) {
            return 0;
        }
    }
    uint32_t got = 0;
    if (!channel_->ReadData(readBuffer_.data(), kBaseReadBytes, &got) || got == 0)
        return 0;
    auto *copy = static_cast<uint8_t *>(std::malloc(got));
    if (!copy)
        return 0;
    std::memcpy(copy, readBuffer_.data(), got);
    frame->streamIndex = static_cast<uint8_t>(streamIndex_);
    frame->data = copy;
    frame->size = got;
    frame->owned = 1;
    frame->offset = 0;
    return 1;
}

int COskaProtocol::NextTimes(FrameRecord *frame)
{
    int64_t duration = pacer_ ? pacer_->Next() : 0;
    frame->start = positionMs_ * 10000;
    frame->stop = (positionMs_ + duration) * 10000;
    positionMs_ += duration;
    return 1;
}

const COskaMedia *COskaProtocol::GetMedia(int index) const
{
    return index >= 0 && index < GetMediaCount() ? media_[static_cast<size_t>(index)] : nullptr;
}

const COskaMedia *COskaProtocol::FindMedia(int kind) const
{
    const COskaMedia *found = nullptr;
    for (const COskaMedia *m : media_)
        if (m->kind == kind)
            found = m;
    return found;
}

bool COskaProtocol::AddMedia(COskaMedia *media)
{
    if (!media)
        return false;
    try {
        media_.push_back(media);
    } catch (const std::bad_alloc &) {
        delete media;
        return false;
    }
    return true;
}

bool COskaProtocol::HasChannelFlag(int bit) const { return channel_->HasFlag(bit); }

void COskaProtocol::SetDumpFile(FILE *file) { channel_->SetDumpFile(file); }

void COskaProtocol::CreatePacer()
{
    delete pacer_;
    pacer_ = nullptr;
    const COskaMedia *video = FindMedia(COskaMedia::kVideo);
    if (!video)
        return;
    pacer_ = CreateTimeGenerator(HasChannelFlag(kChannelRealtime) ? kRealtimeGenerator : kFixedRateGenerator,
                                 video->fps);
}

// ---- oska ----

COskaOskaProtocol::COskaOskaProtocol(COskaChannel *channel)
    : COskaProtocol("oska", kProtocolOska, channel), usb_(GetUsbContext())
{
}

COskaOskaProtocol::~COskaOskaProtocol() { Clear(); }

int COskaOskaProtocol::Init()
{
    lastFrame_ = -1;
    CreatePacer();
    return 1;
}

int COskaOskaProtocol::SeekTime(int64_t, int64_t *actualMs)
{
    if (actualMs)
        *actualMs = 0;
    return 0;
}

int COskaOskaProtocol::Reset()
{
    Clear();
    positionMs_ = 0;
    return 1;
}

int COskaOskaProtocol::ReadFrame(FrameRecord *frame)
{
    if (pending_.empty()) {
        if (frameBuffer_.size() < kOskaFrameBytes) {
            try {
                frameBuffer_.resize(kOskaFrameBytes);
            } catch (const std::bad_alloc &) {
                return 0;
            }
        }
        uint32_t got = 0;
        int type = 0;
        static const int kIndexOfType[7] = {-1, 0, 1, 2, 3, 4, 3};
        if (channel_->ReadFrameData(frameBuffer_.data(), kOskaFrameBytes, &got, &type) && got && type >= 1 &&
            type <= 6) {
            FrameRecord r;
            r.streamIndex = static_cast<uint8_t>(kIndexOfType[type]);
            r.data = static_cast<uint8_t *>(std::malloc(got));
            if (r.data) {
                std::memcpy(r.data, frameBuffer_.data(), got);
                r.size = got;
                try {
                    pending_.push_back(r);
                } catch (const std::bad_alloc &) {
                    std::free(r.data);
                }
            }
        }
    }
    if (pending_.empty())
        return 0;
    *frame = pending_.front();
    pending_.pop_front();
    return 1;
}

int COskaOskaProtocol::ReleaseFrame(FrameRecord *frame)
{
    std::free(frame->data);
    frame->data = nullptr;
    return 1;
}

void COskaOskaProtocol::Clear()
{
    for (FrameRecord &r : pending_)
        std::free(r.data);
    pending_.clear();
}

// ---- factory ----

COskaProtocol *CreateProtocol(int type, COskaChannel *channel)
{
    if (!channel)
        return nullptr;
    bool appendHeader;
    {
        ContextLock lock;
        appendHeader = GetUsbContext()->GetAppendHeader() == 1;
    }
    // The header-less protocols (H.264, MJPEG) are not part of this build.
    if (appendHeader || type == kProtocolOska)
        return new (std::nothrow) COskaOskaProtocol(channel);
    return nullptr;
}

}  // namespace oska
