// One frame on its way from the stream to a pin.
#pragma once
#include <cstdint>

namespace oska {

// Owns a heap copy of the bytes (malloc'd); times in 100-ns units from the first
// frame of the session.
struct FrameRecord {
    uint8_t streamIndex = 0;
    uint8_t *data = nullptr;
    uint32_t size = 0;
    uint8_t owned = 1;
    uint32_t offset = 0;
    int64_t start = 0;
    int64_t stop = 0;
    uint8_t syncPoint = 1;  // the sample's sync point: video key frames and audio
};

}  // namespace oska
