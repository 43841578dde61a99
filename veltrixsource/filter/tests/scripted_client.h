// A stream client that plays a script instead of talking to a camera: a start
// result, a number of frames (or endless ones) and the code the session ends with.
#pragma once
#include "stream_client.h"

#include <windows.h>

#include <string>
#include <vector>

namespace testclient {

struct Script {
    int startResult = 0;
    int frames = 10;  // -1: until stopped
    int endCode = 0;  // status 4 with this code after the last frame
    uint8_t type = oska::kFrameH264;
    int64_t frameDuration = 400000;
    DWORD pauseMs = 0;        // between frames
    int interruptAfter = -1;  // report status 3 with code 9 after this many frames
    // The frames go through the filter's frame rings as a live client's do: H.264 NAL
    // units or MPEG-4 VOPs (by `type`), a key frame every kRingKeyInterval frames from
    // the first. The rings hold each frame back until its successor arrives.
    bool throughRings = false;
};

constexpr int kRingKeyInterval = 3;

class ScriptedFactory final : public oska::IOskaStreamClientFactory {
public:
    explicit ScriptedFactory(Script s) : script_(s) {}
    oska::IOskaStreamClient *STDCALL_SEAM CreateClient(const oska::StreamStartInfo *info) override;

    std::string lastUrl;
    oska::StreamStartInfo lastInfo{};
    volatile LONG created = 0;
    volatile LONG destroyed = 0;
    volatile LONG popped = 0;  // frames handed to the worker
    Script script_;
};

std::string FramePayload(int i);

}  // namespace testclient
