// The seam between the worker and a stream client (RTSP or MJPEG over HTTP). The
// worker owns the client between Start and Destroy; all calls but RequestStop come
// from the worker thread. Pure virtual only, so it can cross a module boundary.
#pragma once
#include "live_status.h"
#include "stream_url.h"

#include <cstdint>
#ifdef _WIN32
#include <unknwn.h>
#endif

#ifdef _WIN32
#define STDCALL_SEAM __stdcall
#else
#define STDCALL_SEAM
#endif

namespace oska {

class StreamFrameRings;

// Wakes the worker when the client may have a frame to pop. Any thread; cheap
// while the worker is busy (it only signals a worker that waits).
struct IFrameArrival {
    virtual void STDCALL_SEAM FrameArrived() = 0;

protected:
    ~IFrameArrival() = default;
};

// What a live client needs of the filter for one session, handed over before Start.
struct StreamSessionContext {
    StreamFrameRings *rings = nullptr;  // the filter's frame rings
    const char *userName = nullptr;     // credentials, kept out of the URL
    const char *password = nullptr;
    int protocol = 1;
    unsigned audioCodec = 0;
    bool audioPinConnected = false;  // the pin of the configured audio codec
    // Called after each frame handed to the rings, or (clients without rings) when
    // PopFrame may answer 1 again: the worker waits for it between pops.
    IFrameArrival *arrival = nullptr;
};

// Frame kinds as the clients deliver them; each maps to a pin.
enum StreamFrameType : uint8_t {
    kFrameH264 = 1,
    kFrameMjpeg = 2,
    kFrameAac = 3,
    kFrameG711 = 4,
    kFrameMpeg4 = 5,
    kFrameAmr = 6,
};

// Exit codes the worker itself gives a session it refuses to start (the clients'
// own codes are below these).
constexpr int kExitUrlTooLong = 37;
constexpr int kExitBadSrtpKey = 38;
constexpr int kExitNoClient = 39;

// A frame as popped from the client; the bytes stay valid until the next PopFrame.
struct StreamFrame {
    uint8_t type = 0;
    const uint8_t *data = nullptr;
    uint32_t size = 0;
    int64_t start = 0;  // 100-ns units from the session's first frame
    int64_t stop = 0;
    uint8_t syncPoint = 1;  // 0: a video frame that needs earlier ones to decode
};

struct IOskaStreamClient {
    // Connects and starts streaming; 0 or the session's exit code.
    virtual int STDCALL_SEAM Start(const StreamStartInfo *info, uint16_t tunnelPort) = 0;
    // 1 with a frame, 0 when none is ready now.
    virtual int STDCALL_SEAM PopFrame(StreamFrame *frame) = 0;
    // The session's live status; `code` gets the exit or interruption code.
    virtual int STDCALL_SEAM Status(int *code) = 0;
    // Ends the session with `exitCode`. May be called from any thread.
    virtual void STDCALL_SEAM RequestStop(int exitCode) = 0;
    virtual void STDCALL_SEAM Destroy() = 0;
    // The filter's side of the session, handed over before Start (valid until
    // Destroy): a live client fills the rings from its sinks and answers PopFrame
    // from them. Clients that produce their frames otherwise ignore it.
    virtual void STDCALL_SEAM UseSession(const StreamSessionContext *context) { (void)context; }

protected:
    ~IOskaStreamClient() = default;  // a client ends through Destroy
};

struct IOskaStreamClientFactory {
    // A new client for one session, or null.
    virtual IOskaStreamClient *STDCALL_SEAM CreateClient(const StreamStartInfo *info) = 0;

protected:
    ~IOskaStreamClientFactory() = default;  // never deleted through the interface
};

// The factory used by filters that were given none through the seam: the module
// that links the live clients installs it once at start-up. Null: no client.
void SetDefaultClientFactory(IOskaStreamClientFactory *factory);
IOskaStreamClientFactory *DefaultClientFactory();

#ifdef _WIN32
// Private COM interface of the filter (IID_IOskaStreamSeam): supplies the client
// factory for the next sessions. The factory must outlive the filter's sessions.
struct IOskaStreamSeam : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetClientFactory(IOskaStreamClientFactory *factory) = 0;
    // Answers the module's message boxes (null: show them). Process-wide.
    virtual HRESULT STDMETHODCALLTYPE SetMessageHandler(int(STDMETHODCALLTYPE *handler)(const wchar_t *text,
                                                                                        const wchar_t *caption,
                                                                                        unsigned type)) = 0;
};
#endif

}  // namespace oska
