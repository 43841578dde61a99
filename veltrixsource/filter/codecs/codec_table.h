// The codecs the filter plays: one row each, from the codec setting a host chooses
// to the SDP stream that carries it, the fill that shapes its frames, the frame
// type the worker pops and the output pin with its media type. The session's
// routes, the pins' format choice, the audio pin's connection test and the
// frame-type-to-pin map are all read from these rows.
//
// Adding a codec: a setting value (VideoCodecSetting or AudioCodecSetting, and its
// range in ConnectionSettings), a fill in the frame rings with its LiveCodec, a
// frame type, then one row in codec_table.cpp.
#pragma once
#include "stream_client.h"

#include <cstdint>
#include <guiddef.h>

namespace oska {

// The video codec setting (ConnectionSettings::videoCodec).
enum VideoCodecSetting : unsigned {
    kVideoNone = 0,
    kVideoMpeg4 = 1,
    kVideoMjpeg = 2,
    kVideoH264 = 3,
};

// The audio codec setting (ConnectionSettings::audioCodec).
enum AudioCodecSetting : unsigned {
    kAudioNone = 0,
    kAudioG711ALaw = 1,
    kAudioG711MuLaw = 2,
    kAudioAac = 3,
    kAudioAmr = 4,
};

// The fills a received frame goes to.
enum LiveCodec : int {
    kLiveH264,
    kLiveMjpeg,
    kLiveMpeg4,
    kLiveAac,
    kLiveG711,
    kLiveAmr,
    kLiveMetadata,
};

enum PinIndex : int { kPinH264 = 0, kPinMjpeg = 1, kPinAac = 2, kPinPcm = 3, kPinMpeg4 = 4, kPinCount = 5 };

enum class CodecKind { kVideo, kAudio, kMetadata };

struct CodecRow {
    const char *name;
    CodecKind kind;
    unsigned setting;    // VideoCodecSetting or AudioCodecSetting; 0 for metadata
    const char *medium;  // SDP media and codec name (rtpmap) of its stream
    const char *sdpName;
    LiveCodec fill;
    uint8_t frameType;         // StreamFrameType; 0 for metadata (no frames to pop)
    int pin;                   // PinIndex; -1 for metadata
    const GUID *subtype;       // the pin's media subtype; null: GUID_NULL
    uint32_t fourcc;           // video: the bitmap compression
    uint16_t formatTag;        // audio: the WAVEFORMATEX tag
    int rate, channels, bits;  // audio: the format; 0 rate or channels: from the settings
};

// All rows, in the order the session routes SDP streams.
const CodecRow *CodecRows(size_t *count);

// The row of a video or audio setting; null for none or an unknown value.
const CodecRow *VideoCodecRow(unsigned setting);
const CodecRow *AudioCodecRow(unsigned setting);
// The row of an SDP stream (medium and codec name); null when it is not played.
const CodecRow *SdpCodecRow(const char *medium, const char *codecName);
// The video row whose frames go to `pin`; null for the audio pins.
const CodecRow *VideoRowForPin(int pin);
// Whether an SDP stream of `row` plays the audio setting (either G.711 law serves
// either G.711 setting).
bool PlaysAudioSetting(const CodecRow &row, unsigned audioSetting);

// The pin of a frame type, -1 for an unknown type.
int PinForFrameType(uint8_t type);

}  // namespace oska
