// The encoder configuration tables offered to the camera's front end.
#include <unistd.h>

#include "cam_path.h"
#include "settings/accessors.h"
#include "result_codes.h"

namespace {
// The closing {} zero-fills the last member, so a row needs only the three values that differ
// between the entries.
#define AUDIO_ROW(codec, rate, bits) \
    {                                \
        codec, rate, bits, 1, {}     \
    }
}  // namespace

// The size is fixed at 8 and getaudioEncoderInfo reports that same number as a literal, so a new
// row means changing both.
extern "C" const AudioEncoderConfiguration audioEncoderConfigurationList[8] = {
    AUDIO_ROW("G711", 8000, 64000),   AUDIO_ROW("G726", 8000, 16000), AUDIO_ROW("G726", 8000, 24000),
    AUDIO_ROW("G726", 8000, 32000),   AUDIO_ROW("G726", 8000, 40000), AUDIO_ROW("AAC", 16000, 24000),
    AUDIO_ROW("AMR-NB", 8000, 12200), AUDIO_ROW("MP3", 16000, 24000),
};

// The same fourteen (aspect, group, resolution, frame rate) rows per codec.
#define VIDEO_ROW(codec, aspect, group, res, fps) \
    {                                             \
        codec, aspect, group, res, fps, 1, {}     \
    }
// Expands to fourteen rows without a trailing comma, so the uses can be joined with commas: six
// rows for 4:3, three for 16:9 and five for 16:10.
#define VIDEO_ROWS(codec)                                                                         \
    VIDEO_ROW(codec, "4:3", 1, "1024x768", 25), VIDEO_ROW(codec, "4:3", 1, "512x384", 25),        \
        VIDEO_ROW(codec, "4:3", 2, "800x600", 25), VIDEO_ROW(codec, "4:3", 2, "400x304", 25),     \
        VIDEO_ROW(codec, "4:3", 3, "640x480", 25), VIDEO_ROW(codec, "4:3", 3, "320x240", 25),     \
        VIDEO_ROW(codec, "16:9", 1, "1280x720", 25), VIDEO_ROW(codec, "16:9", 1, "640x352", 25),  \
        VIDEO_ROW(codec, "16:9", 1, "320x176", 25), VIDEO_ROW(codec, "16:10", 1, "1280x800", 25), \
        VIDEO_ROW(codec, "16:10", 1, "640x400", 25), VIDEO_ROW(codec, "16:10", 1, "320x192", 25), \
        VIDEO_ROW(codec, "16:10", 2, "640x400", 30), VIDEO_ROW(codec, "16:10", 2, "320x192", 30)

// 3 codecs times 14 rows gives 42: H264 takes indexes 0 to 13, MJPEG 14 to 27 and MPEG4 28 to 41.
// With fewer rows the tail would be zero-filled, and with more the array would not compile.
extern "C" const VideoEncoderConfiguration videoEncoderConfigurationList[42] = {VIDEO_ROWS("H264"), VIDEO_ROWS("MJPEG"),
                                                                                VIDEO_ROWS("MPEG4")};

extern "C" const char VGAList[6][16] = {"1280x800", "640x480", "640x400", "320x240", "320x192", "160x112"};

// On success the caller gets a pointer to the constant built-in table, not a copy, and must not
// free it. Both outputs are written on either path, so neither pointer may be null.
extern "C" int getaudioEncoderInfo(const AudioEncoderConfiguration **table, int *count)
{
    // A device-specific list in /data replaces the built-in one; we cannot
    // give it, so say so rather than leave the outputs unset.
    if (access(camPath("/data/audioEncoder.txt").c_str(), F_OK) == 0) {
        *table = nullptr;
        *count = 0;
        return RC_FAILURE;
    }
    *table = audioEncoderConfigurationList;
    *count = 8;
    return RC_OK;
}
