#include "mjpeg_stream_client.h"
#include "live_stream_client.h"

#include "W3Client.hh"
#include "mjpeg_parts.h"

#include <cstring>
#include <new>
#include <sys/time.h>

namespace oska {

namespace {

const char kAgent[] = "Mozilla/4.0 (compatible; )";

PresentationTime Now()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    return {static_cast<int32_t>(now.tv_sec), static_cast<int32_t>(now.tv_usec)};
}

class RingSink final : public mjpeg::FrameSink {
public:
    RingSink(StreamFrameRings &rings, IFrameArrival *arrival) : rings_(rings), arrival_(arrival) {}
    void onFrame(const uint8_t *data, size_t size) override
    {
        rings_.fillMJPEGVideoData(data, size, Now());
        if (arrival_)
            arrival_->FrameArrived();
    }

private:
    StreamFrameRings &rings_;
    IFrameArrival *arrival_;
};

}  // namespace

MjpegStreamClient::~MjpegStreamClient()
{
    RequestStop(0);
    if (reader_.joinable())
        reader_.join();
    CloseClient();
}

void MjpegStreamClient::UseSession(const StreamSessionContext *context)
{
    if (context) {
        rings_ = context->rings;
        arrival_ = context->arrival;
    }
}

int MjpegStreamClient::Start(const StreamStartInfo *info, uint16_t)
{
    if (!info || !info->url || !rings_)
        return kMjpegExitConnect;
    if (reader_.joinable())
        return 0;
    rings_->InitialSettings(Now());
    rings_->SetVideoSink(true);
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        status_ = kStatusStarted;
        exitCode_ = 0;
    }
    int rc = Open(info->url);
    if (rc == 0 && exit_)
        rc = stopCode_;
    if (rc != 0 || exit_) {
        CloseClient();
        End(rc);
        drained_ = true;
        StopQueues();
        return rc;
    }
    try {
        reader_ = std::thread(&MjpegStreamClient::Read, this);
    } catch (...) {
        CloseClient();
        End(kMjpegExitConnect);
        drained_ = true;
        StopQueues();
        return kMjpegExitConnect;
    }
    return 0;
}

int MjpegStreamClient::Open(const char *url)
{
    {
        std::lock_guard<std::mutex> lock(clientLock_);
        client_ = new (std::nothrow) AsyncW3Client();
        if (!client_)
            return kMjpegExitConnect;
        if (exit_)
            client_->Abort();
    }
    client_->InitializeLock();
    // User name and password come from the URL itself.
    if (!client_->Connect(url, W3ClientStatusCallback, nullptr, nullptr, kAgent))
        return kMjpegExitConnect;
    if (!client_->CreateCompletionEvent())
        return kMjpegExitConnect;
    std::string path = client_->uri();
    if (!client_->Request(path.c_str(), W3Client::kGet))
        return kMjpegExitRequest;
    if (!client_->WaitCompleteRequest(kResponseWaitMs)) {
        // No whole response within the limit (a silent server, or headers
        // that never end): the request is given up, its connection closed,
        // and the session fails as for a response without a boundary.
        client_->Cancel();
        return exit_ ? stopCode_.load() : kMjpegExitContentType;
    }
    client_->SetReceiveTimeout(kResponseWaitMs);
    // The receive timeout holds for every read of the body too, which
    // WinInet leaves to the caller in asynchronous mode.
    client_->SetReadLimit(kResponseWaitMs);
    char headers[kHeaderBuffer];
    std::memset(headers, 0, sizeof headers);
    DWORD size = client_->QueryRawHeader(headers, sizeof headers);
    if (size == 0 || !mjpeg::readBoundary(headers, size, boundary_))
        return kMjpegExitContentType;
    return 0;
}

void MjpegStreamClient::Read()
{
    mjpeg::PartSplitter splitter(boundary_);
    RingSink sink(*rings_, arrival_);
    int exitCode = stopCode_;
    while (!exit_) {
        uint8_t *to = splitter.nextRead();
        // A read waits until its whole size is there: asking for what has
        // arrived hands each part on when it comes, with its own arrival time,
        // in as few reads as the buffer's room allows (each a round of requests
        // to the wine server). Nothing available reads kReadSize, which also
        // tells the end of the body.
        DWORD available = client_->QueryDataAvailable();
        if (available == 0 && client_->callPending()) {
            // Nothing came within the receive timeout.
            exitCode = exit_ ? stopCode_.load() : kMjpegExitEnded;
            break;
        }
        const size_t room = splitter.room();
        DWORD size = available == 0 ? static_cast<DWORD>(mjpeg::PartSplitter::kReadSize)
                                    : static_cast<DWORD>(available < room ? available : room);
        DWORD got = client_->Response(to, size);
        if (got == 0) {
            exitCode = exit_ ? stopCode_.load() : kMjpegExitEnded;
            break;
        }
        splitter.afterRead(got, sink);
    }
    End(exitCode);
    // The worker takes what is left and then sees the end.
    if (arrival_)
        arrival_->FrameArrived();
}

void MjpegStreamClient::CloseClient()
{
    std::lock_guard<std::mutex> lock(clientLock_);
    if (!client_)
        return;
    client_->Close();
    delete client_;
    client_ = nullptr;
}

void MjpegStreamClient::End(int exitCode)
{
    std::lock_guard<std::mutex> lock(stateLock_);
    if (!ended_)
        exitCode_ = exitCode;
    ended_ = true;
}

void MjpegStreamClient::StopQueues()
{
    int code;
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        if (queuesStopped_ || !rings_)
            return;
        queuesStopped_ = true;
        code = exitCode_;
    }
    rings_->StopStreamQueues(code);
}

int MjpegStreamClient::PopFrame(StreamFrame *frame)
{
    int hold = 0;
    int got = rings_ ? rings_->PopStreamFrame(frame, &hold) : 0;
    if (!got) {
        std::lock_guard<std::mutex> lock(stateLock_);
        // The frames that arrived before the stream ended have all been taken.
        if (ended_)
            drained_ = true;
    }
    return got;
}

int MjpegStreamClient::Status(int *code)
{
    bool shutdown;
    {
        std::lock_guard<std::mutex> lock(stateLock_);
        if (code)
            *code = exitCode_;
        shutdown = ended_ && drained_;
        if (!shutdown)
            return status_;
    }
    StopQueues();
    return kStatusShutdown;
}

void MjpegStreamClient::RequestStop(int exitCode)
{
    // From any thread: a read or wait in progress gives up within its slice.
    // The handles are closed by Destroy after the reader was joined, so no
    // thread is ever terminated while it may hold a lock.
    std::lock_guard<std::mutex> lock(clientLock_);
    stopCode_ = exitCode;
    exit_ = true;
    if (client_)
        client_->Abort();
}

void MjpegStreamClient::Destroy()
{
    RequestStop(0);
    if (reader_.joinable())
        reader_.join();
    CloseClient();
    End(0);
    StopQueues();
    delete this;
}

namespace {

struct Factory final : IOskaStreamClientFactory {
    IOskaStreamClient *STDCALL_SEAM CreateClient(const StreamStartInfo *info) override
    {
        if (!info)
            return nullptr;
        if (info->mjpegOverHttp)
            return new (std::nothrow) MjpegStreamClient();
        return LiveClientFactory()->CreateClient(info);
    }
};

}  // namespace

IOskaStreamClientFactory *StreamClientFactory()
{
    static Factory factory;
    return &factory;
}

}  // namespace oska
