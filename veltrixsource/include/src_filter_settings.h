// The source filter's connection record as a DirectShow host keeps it in its saved
// graph, after the 24-byte version stamp. Little-endian, packed, 308 bytes.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct SrcFilterSettings {
    char userName[64];
    int32_t userNameLength;
    char password[64];
    int32_t passwordLength;
    char fileName[64];
    int32_t fileNameLength;
    int32_t protocol;
    char host[64];
    int32_t hostLength;
    int32_t port;
    int32_t videoCodec;
    int32_t audioCodec;
    int32_t width;
    int32_t height;
    int32_t sampleRateIndex;
    int32_t channels;
    float frameRate;
};
#pragma pack(pop)

static_assert(sizeof(SrcFilterSettings) == 308, "saved-graph record size");
static_assert(offsetof(SrcFilterSettings, passwordLength) == 132, "password length offset");
static_assert(offsetof(SrcFilterSettings, protocol) == 204, "protocol offset");
static_assert(offsetof(SrcFilterSettings, host) == 208, "host offset");
static_assert(offsetof(SrcFilterSettings, port) == 276, "port offset");
static_assert(offsetof(SrcFilterSettings, frameRate) == 304, "frame rate offset");
