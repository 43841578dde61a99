// The seam between the settings table and the talk-back session (the PC's
// microphone to the camera's loudspeaker). The module that links the media
// layer installs the factory; without one every start fails.
#pragma once
#include <cstdint>

namespace oska {

// What one talk-back session needs; the texts are copied by Start.
struct TalkbackRequest {
    unsigned law = 0;  // 1 A-law, 2 mu-law
    int protocol = 0;  // 1 HTTP, 2 HTTPS, 3 RTP
    int port = 0;      // 0 or negative: 555 (RTP), 80 (HTTP), 443 (HTTPS)
    const char *host = "";
    const char *userName = "";
    const char *password = "";
    uint32_t waveInId = 0;  // the microphone's wave-in device
};

// Start results (0 success).
enum TalkbackCode : int {
    kTalkControlConnection = 17,
    kTalkSendInit = 18,
    kTalkNoReply = 19,
    kTalkSendDigestInit = 21,
    kTalkRefused = 22,  // RTP: status not 200; HTTP: the upload client did not connect
    kTalkBadAnswer = 24,
    kTalkNoMicrophone = 25,
    kTalkBadLaw = 27,
    kTalkNoEncoder = 28,
    kTalkNoPost = 29,
};

// The end of an upload that stopped by itself.
constexpr long kEventInboundAudioAlarm = 0x806A;
constexpr long kInboundAudioEnded = 30;

struct ITalkbackEvents {
    // The talk-back thread: the session ended without being asked to.
    virtual void TalkbackEnded() = 0;

protected:
    ~ITalkbackEvents() = default;
};

struct ITalkbackSession {
    // 0 or a TalkbackCode; on failure everything the start made is gone.
    virtual int Start(const TalkbackRequest &request, ITalkbackEvents *events) = 0;
    // Whether a session (its thread) exists, running or ended by itself.
    virtual bool Active() = 0;
    // Ends the session and frees it; returns within about 1.1 s.
    virtual void Stop() = 0;
    virtual void Destroy() = 0;

protected:
    ~ITalkbackSession() = default;
};

typedef ITalkbackSession *TalkbackFactory();
void SetTalkbackFactory(TalkbackFactory *factory);
TalkbackFactory *GetTalkbackFactory();

}  // namespace oska
