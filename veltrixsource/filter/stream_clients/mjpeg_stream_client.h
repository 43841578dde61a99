// The worker's stream client for protocols 4 and 5: one HTTP(S) GET whose
// multipart/x-mixed-replace body is cut into JPEG frames by a reader thread and
// stored in the video ring with their arrival times.
//
// A plain-HTTP GET without a configured proxy is made on a connection of the
// client's own and read with Winsock, each read taking what has arrived; it
// answers a Basic login challenge and follows redirects on the same camera, as
// WinInet does. HTTPS, or a proxy, goes through WinInet.
#pragma once
#include "frame_rings.h"
#include "stream_client.h"

#include <winsock2.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class AsyncW3Client;

namespace oska {

constexpr int kMjpegExitConnect = 33;      // the URL or the connection failed
constexpr int kMjpegExitRequest = 34;      // the GET could not be sent
constexpr int kMjpegExitContentType = 35;  // not multipart/x-mixed-replace with a boundary
constexpr int kMjpegExitEnded = 36;        // the body ended (server close, timeout, error)

class MjpegStreamClient final : public IOskaStreamClient {
public:
    MjpegStreamClient() = default;
    ~MjpegStreamClient();

    void STDCALL_SEAM UseSession(const StreamSessionContext *context) override;
    int STDCALL_SEAM Start(const StreamStartInfo *info, uint16_t tunnelPort) override;
    int STDCALL_SEAM PopFrame(StreamFrame *frame) override;
    int STDCALL_SEAM Status(int *code) override;
    void STDCALL_SEAM RequestStop(int exitCode) override;
    void STDCALL_SEAM Destroy() override;

    static constexpr unsigned kHeaderBuffer = 1024;
    static constexpr unsigned kResponseWaitMs = 5000;
    // Answers a plain GET may go through (a login challenge, redirects) before
    // the stream's.
    static constexpr int kPlainAnswers = 8;
    static constexpr int kPlainUseWinInet = -1;  // OpenPlain: open through WinInet instead
    // The plain GET connection's receive buffer: room for several 1080p parts.
    static constexpr int kPlainReceiveBuffer = 0x80000;

private:
    int Open(const char *url);
    int OpenPlain(const std::string &host, unsigned short port, std::string path, const std::string &user,
                  const std::string &password);
    void Read();
    // The plain GET's body: reads of what has arrived, each wait bounded by the
    // receive limit and ended by a stop; the exit code.
    int ReadPlain();
    void CloseClient();
    // The reader ended with this code; the session ends once its frames were taken.
    void End(int exitCode);
    void StopQueues();

    StreamFrameRings *rings_ = nullptr;
    IFrameArrival *arrival_ = nullptr;
    AsyncW3Client *client_ = nullptr;
    std::string boundary_;
    SOCKET plain_ = INVALID_SOCKET;  // the plain GET's connection
    std::string plainBody_;          // body bytes that came with the answer head
    bool plainChunked_ = false;
    bool plainLimited_ = false;   // the answer gave a Content-Length
    uint64_t plainLeft_ = 0;      // body bytes still to come when it did
    bool winsock_ = false;        // WSAStartup done
    HANDLE stopEvent_ = nullptr;  // manual reset: set by RequestStop
    HANDLE readEvent_ = nullptr;  // the plain connection's FD_READ and FD_CLOSE
    std::thread reader_;
    std::atomic<bool> exit_{false};
    std::atomic<int> stopCode_{0};
    std::mutex clientLock_;  // the client pointer against RequestStop from other threads
    std::mutex stateLock_;
    int status_ = kStatusNone;
    int exitCode_ = 0;
    bool ended_ = false;
    bool drained_ = false;
    bool queuesStopped_ = false;
};

// The module-wide factory: MJPEG over HTTP(S) for protocols 4 and 5, the live
// RTSP client for the others.
IOskaStreamClientFactory *StreamClientFactory();

}  // namespace oska
