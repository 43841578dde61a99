#include "mjpeg_stream_client.h"
#include "live_stream_client.h"

#include "PlainGet.hh"
#include "W3Client.hh"
#include "W3Trace.hh"
#include "http_answer.h"
#include "http_url.h"
#include "mjpeg_parts.h"

#include <algorithm>
#include <cstdio>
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

bool IsRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool IsChunked(const std::vector<std::string> &codings)
{
    for (std::string c : codings) {
        std::transform(c.begin(), c.end(), c.begin(), [](char x) { return x >= 'A' && x <= 'Z' ? x - 'A' + 'a' : x; });
        if (c.find("chunked") != std::string::npos)
            return true;
    }
    return false;
}

}  // namespace

MjpegStreamClient::~MjpegStreamClient()
{
    RequestStop(0);
    if (reader_.joinable())
        reader_.join();
    CloseClient();
    if (stopEvent_)
        CloseHandle(stopEvent_);
    if (readEvent_)
        CloseHandle(readEvent_);
    if (winsock_)
        WSACleanup();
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
    {
        std::lock_guard<std::mutex> lock(clientLock_);
        if (!stopEvent_)
            stopEvent_ = CreateEventA(nullptr, TRUE, exit_ ? TRUE : FALSE, nullptr);
        if (!readEvent_)
            readEvent_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        if (!stopEvent_ || !readEvent_)
            return kMjpegExitConnect;
    }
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
    w3::SplitURL parts;
    if (url && w3::splitURL(url, parts) && parts.scheme == "http" && w3::directRoute()) {
        int opened = OpenPlain(parts.host, parts.port, parts.path, parts.user, parts.password);
        if (opened != kPlainUseWinInet)
            return opened;
    }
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

int MjpegStreamClient::OpenPlain(const std::string &host, unsigned short port, std::string path,
                                 const std::string &user, const std::string &password)
{
    // One limit for the whole exchange, login and redirects included, as for
    // WinInet's request.
    const int64_t deadline = w3::nowMs() + kResponseWaitMs;
    auto stop = [this] { return exit_.load(); };
    const int failed = kMjpegExitContentType;
    WSADATA data;
    if (!winsock_ && WSAStartup(MAKEWORD(2, 2), &data) != 0)
        return failed;
    winsock_ = true;
    std::string login;
    for (int round = 0; round < kPlainAnswers; ++round) {
        if (plain_ != INVALID_SOCKET)
            closesocket(plain_);
        bool nameUnknown = false;
        plain_ = w3::connectPlain(host.c_str(), port, deadline, kPlainReceiveBuffer, stop, &nameUnknown);
        if (plain_ == INVALID_SOCKET) {
            w3Trace(nameUnknown ? "mjpeg GET: camera name not found\n" : "mjpeg GET: connect failed\n");
            return exit_ ? stopCode_.load() : failed;
        }
        // The login goes last, where WinInet puts it.
        std::string head = w3::getHead(path, "*/*", host, port, "", kAgent, false);
        head.insert(head.size() - 2, login);
        std::string got;
        w3::TunnelAnswer answer;
        w3::TunnelAnswerParse parse = w3::exchangeHead(plain_, head, deadline, stop, got, answer);
        std::fill(head.begin(), head.end(), '\0');
        if (parse != w3::kAnswerComplete) {
            w3Trace("mjpeg GET: no complete answer head in time\n");
            return exit_ ? stopCode_.load() : failed;
        }
        char t[48];
        std::snprintf(t, sizeof t, "mjpeg GET status %d\n", answer.status);
        w3Trace(t);
        const char *h = got.data();
        const size_t size = answer.headBytes;
        // A login challenge is answered once, with the URL's login; a second
        // one is the stream's answer.
        if (answer.status == 401 && login.empty() && !user.empty() &&
            w3::basicChallenge(w3::headerValues(h, size, "WWW-Authenticate"))) {
            login = w3::basicLogin(user, password);
            if (!login.empty())
                continue;
        }
        // A challenge of another scheme (Digest) goes to WinInet, which
        // answers the schemes the system knows.
        if (answer.status == 401 && login.empty() && !user.empty() &&
            !w3::headerValues(h, size, "WWW-Authenticate").empty()) {
            w3Trace("mjpeg GET: login scheme left to WinInet\n");
            closesocket(plain_);
            plain_ = INVALID_SOCKET;
            return kPlainUseWinInet;
        }
        std::vector<std::string> location = w3::headerValues(h, size, "Location");
        std::string next;
        if (IsRedirect(answer.status) && !location.empty() && w3::sameCameraLocation(location[0], host, port, next)) {
            path = next;
            continue;
        }
        std::fill(login.begin(), login.end(), '\0');
        // The header check reads the lines as WinInet hands them out.
        std::string headers = w3::rebuiltHeaders(h, size);
        if (!mjpeg::readBoundary(headers.data(), headers.size(), boundary_))
            return failed;
        plainChunked_ = IsChunked(w3::headerValues(h, size, "Transfer-Encoding"));
        plainBody_ = got.substr(size);
        plainLimited_ = !plainChunked_ && answer.hasLength;
        if (plainLimited_) {
            if (plainBody_.size() > answer.contentLength)
                plainBody_.resize(static_cast<size_t>(answer.contentLength));
            plainLeft_ = answer.contentLength - plainBody_.size();
        }
        return 0;
    }
    std::fill(login.begin(), login.end(), '\0');
    w3Trace("mjpeg GET: too many answers before the stream\n");
    return failed;
}

int MjpegStreamClient::ReadPlain()
{
    mjpeg::PartSplitter splitter(boundary_);
    RingSink sink(*rings_, arrival_);
    w3::ChunkedBody chunks;
    // The bytes just read at to go to the splitter; false when the body ended.
    auto take = [&](uint8_t *to, size_t got) {
        size_t data = plainChunked_ ? chunks.decode(to, got) : got;
        splitter.afterRead(data, sink);
        return !(plainChunked_ && (chunks.ended() || chunks.failed())) && !(plainLimited_ && plainLeft_ == 0);
    };
    // The body's first bytes came with the answer head.
    std::string early;
    early.swap(plainBody_);
    for (size_t at = 0; at < early.size();) {
        uint8_t *to = splitter.nextRead();
        size_t n = std::min(early.size() - at, splitter.room());
        std::memcpy(to, early.data() + at, n);
        at += n;
        if (!take(to, n))
            return kMjpegExitEnded;
    }
    if (early.empty() && plainLimited_ && plainLeft_ == 0)
        return kMjpegExitEnded;
    // Event-driven (the socket is non-blocking from here): a wait wakes on
    // data, the connection's end or a stop, and each read takes what has
    // arrived, as much as the part buffer has room for. A signal whose bytes
    // an earlier read took finds nothing and waits again.
    if (WSAEventSelect(plain_, readEvent_, FD_READ | FD_CLOSE) != 0)
        return kMjpegExitEnded;
    HANDLE waits[2] = {stopEvent_, readEvent_};
    bool wait = false;
    while (!exit_) {
        if (wait) {
            DWORD woke = WaitForMultipleObjects(2, waits, FALSE, kResponseWaitMs);
            if (woke == WAIT_OBJECT_0)
                break;
            if (woke != WAIT_OBJECT_0 + 1)
                return kMjpegExitEnded;  // nothing within the receive limit
        }
        uint8_t *to = splitter.nextRead();
        size_t room = splitter.room();
        if (plainLimited_ && plainLeft_ < room)
            room = static_cast<size_t>(plainLeft_);
        int n = recv(plain_, reinterpret_cast<char *>(to), static_cast<int>(room), 0);
        if (n > 0) {
            if (plainLimited_)
                plainLeft_ -= static_cast<unsigned>(n);
            if (!take(to, static_cast<size_t>(n)))
                return kMjpegExitEnded;
            wait = true;
            continue;
        }
        if (n == 0 || WSAGetLastError() != WSAEWOULDBLOCK)
            return kMjpegExitEnded;
        wait = true;
    }
    return stopCode_;
}

void MjpegStreamClient::Read()
{
    if (plain_ != INVALID_SOCKET) {
        int code = ReadPlain();
        End(exit_ ? stopCode_.load() : code);
        if (arrival_)
            arrival_->FrameArrived();
        return;
    }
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
    if (plain_ != INVALID_SOCKET)
        closesocket(plain_);
    plain_ = INVALID_SOCKET;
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
    if (stopEvent_)
        SetEvent(stopEvent_);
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
