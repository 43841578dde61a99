// A media description of the frame source's list, and the size, rate and channel
// tables the lists are built from.
#pragma once
#include <windows.h>
#include <guiddef.h>

#include <cstdint>

namespace oska {

// One elementary stream the frame source delivers: which pin plays it and in what
// format. 64 bytes.
struct COskaMedia {
    enum Kind : uint8_t { kAudio = 0, kVideo = 1, kNone = 2 };

    uint8_t kind = kNone;
    uint8_t streamIndex = 5;  // 0..4 (pin index); 5 none
    uint16_t width = 0, height = 0;
    uint8_t fps = 30;
    uint32_t sampleRate = 0;
    uint8_t channels = 0;
    uint8_t bitsPerSample = 0;
    GUID subtype = {};
    uint16_t formatTag = 0;
    // The encoder's rate values (the H.264 bit rate in Kbps, 0 otherwise); the pins
    // do not read them.
    uint32_t rateValues[3] = {};
    uint8_t reserved[16] = {};

    void SetRateValues(uint32_t v) { rateValues[0] = rateValues[1] = rateValues[2] = v; }
    // A description for stream index 0..4 with its kind (video 0, 1, 4; audio 2, 3);
    // null for another index or when memory runs out.
    static COskaMedia *Create(int streamIndex);
};
static_assert(sizeof(COskaMedia) == 64, "media description size");

// Kinds the lookups take: 0 or 4 H.264 and MPEG-4 sizes, 1 MJPEG sizes, 2 or 3 audio.
// Each answers false and writes zeros outside its kinds and table.
bool LookupVideoSize(int kind, int index, int *width, int *height);
bool LookupSampleRate(int kind, int index, int *rate);
bool LookupChannelCount(int kind, int index, int *channels);

}  // namespace oska
