/*
 * Holds one constant table of codecs and answers lookups on it by setting, SDP stream, output pin
 * or frame type. Each lookup is a linear scan that returns the first match, so row order matters
 * wherever rows share a value. The returned pointers refer to static rows, stay valid for the
 * whole run and are not to be freed.
 */
#include "codec_table.h"

#include "guids.h"

#include <cstring>

namespace oska {

namespace {

// The first character lands in the lowest byte: "h264" gives 0x34363268. The uint8_t casts keep a
// negative char from spreading its sign into the higher bytes.
constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) | static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

// The two G.711 rows share fill, frame type and pin, so a lookup by frame type gives the same pin
// whichever matches first.
const CodecRow kRows[] = {
    // name        kind               setting          medium         SDP name
    //   fill          frame type    pin        subtype                 fourcc / tag / audio format
    {"h264", CodecKind::kVideo, kVideoH264, "video", "H264", kLiveH264, kFrameH264, kPinH264, &MEDIASUBTYPE_OskaH264,
     FourCC('h', '2', '6', '4'), 0, 0, 0, 0},
    {"mjpeg", CodecKind::kVideo, kVideoMjpeg, "video", "JPEG", kLiveMjpeg, kFrameMjpeg, kPinMjpeg,
     &MEDIASUBTYPE_OskaMJPG, FourCC('M', 'J', 'P', 'G'), 0, 0, 0, 0},
    {"mpeg4", CodecKind::kVideo, kVideoMpeg4, "video", "MP4V-ES", kLiveMpeg4, kFrameMpeg4, kPinMpeg4,
     &MEDIASUBTYPE_OskaXVID, FourCC('X', 'V', 'I', 'D'), 0, 0, 0, 0},
    {"aac", CodecKind::kAudio, kAudioAac, "audio", "MPEG4-GENERIC", kLiveAac, kFrameAac, kPinAac, &MEDIASUBTYPE_OskaAAC,
     0, 0xFF, 0, 0, 16},
    {"g711-alaw", CodecKind::kAudio, kAudioG711ALaw, "audio", "PCMA", kLiveG711, kFrameG711, kPinPcm, nullptr, 0, 6,
     8000, 1, 8},
    {"g711-mulaw", CodecKind::kAudio, kAudioG711MuLaw, "audio", "PCMU", kLiveG711, kFrameG711, kPinPcm, nullptr, 0, 7,
     8000, 1, 8},
    {"amr", CodecKind::kAudio, kAudioAmr, "audio", "AMR", kLiveAmr, kFrameAmr, kPinPcm, &MEDIASUBTYPE_OskaSAMR, 0,
     0x6173, 8000, 1, 16},
    {"metadata", CodecKind::kMetadata, 0, "application", "TQ.METADATA", kLiveMetadata, 0, -1, nullptr, 0, 0, 0, 0, 0},
};

const CodecRow *Find(CodecKind kind, unsigned setting)
{
    // Zero means no codec, and the metadata row also carries it, so it must never match.
    if (setting == 0)
        return nullptr;
    for (const CodecRow &r : kRows)
        if (r.kind == kind && r.setting == setting)
            return &r;
    return nullptr;
}

}  // namespace

const CodecRow *CodecRows(size_t *count)
{
    *count = sizeof kRows / sizeof kRows[0];
    return kRows;
}

const CodecRow *VideoCodecRow(unsigned setting) { return Find(CodecKind::kVideo, setting); }
const CodecRow *AudioCodecRow(unsigned setting) { return Find(CodecKind::kAudio, setting); }

const CodecRow *SdpCodecRow(const char *medium, const char *codecName)
{
    if (!medium || !codecName)
        return nullptr;
    // The comparison is case-sensitive: "PCMU" matches, "pcmu" does not.
    for (const CodecRow &r : kRows)
        if (std::strcmp(medium, r.medium) == 0 && std::strcmp(codecName, r.sdpName) == 0)
            return &r;
    return nullptr;
}

const CodecRow *VideoRowForPin(int pin)
{
    for (const CodecRow &r : kRows)
        if (r.kind == CodecKind::kVideo && r.pin == pin)
            return &r;
    return nullptr;
}

bool PlaysAudioSetting(const CodecRow &row, unsigned audioSetting)
{
    const CodecRow *wanted = AudioCodecRow(audioSetting);
    // Comparing fills rather than settings lets the PCMU row serve setting 1 (A-law). A setting
    // without a row, such as 5, plays nothing.
    return row.kind == CodecKind::kAudio && wanted && wanted->fill == row.fill;
}

int PinForFrameType(uint8_t type)
{
    // Zero marks the metadata row's lack of frames, not a type to look up.
    if (type == 0)
        return -1;
    for (const CodecRow &r : kRows)
        if (r.frameType == type)
            return r.pin;
    return -1;
}

}  // namespace oska
