// The stream start: URL per protocol, transport choice and the SRTP key bytes.
#pragma once
#include "connection_settings.h"

#include <cstdint>

namespace oska {

constexpr int kUrlBuffer = 256;
constexpr int kKeyBytes = 30;

struct StreamStartInfo {
    const char *url = nullptr;
    int srtpEnable = 0;
    const uint8_t *srtpKey = nullptr;
    int streamUsingTCP = 0;
    int mjpegOverHttp = 0;
};

struct StreamStart {
    char url[kUrlBuffer] = {};
    uint8_t key[kKeyBytes] = {};
    uint16_t tunnelPort = 0;
    StreamStartInfo info;
};

// The 30 key bytes from pairs of hex digits; a pair that is not hex repeats the
// previous byte (0 for the first).
void ConvertSrtpKey(const char *text, uint8_t out[kKeyBytes]);

// Whether the text is a whole key: exactly 60 hex digits.
bool IsWholeSrtpKey(const char *text, size_t length);

// Fills `start` for the settings. false when the URL would not fit its buffer (then
// the URL is left empty and nothing must be started).
bool BuildStreamStart(const ConnectionSettings &s, StreamStart &start);

}  // namespace oska
