// The filter's connection settings and their checked setters. Portable: no Windows
// types, so the rules are testable on their own.
#pragma once
#include <cstddef>
#include <cstdint>

namespace oska {

constexpr int kTextField = 64;

// A text of at most 63 bytes, always terminated within its field.
struct TextField {
    char text[kTextField] = {};
    int32_t length = 0;
    // false (and nothing changed) for a null text with a length, a negative length
    // or one that does not leave room for the terminator.
    bool Set(const char *value, int len);
};

struct ConnectionSettings {
    TextField userName, password, host, fileName;
    int protocol = 1;
    int port = 0;
    unsigned videoCodec = 0;
    unsigned audioCodec = 0;
    int width = 720, height = 480;
    unsigned sampleRateIndex = 9;
    int channels = 2;
    float frameRate = 30.0f;
    int srtpEnable = 0;
    TextField srtpKey;
    int extraParameter = 0;
    int lowDelay = 0;
    int bitRate = 0;

    // Range checks; each returns false and changes nothing on a refused value.
    bool SetProtocol(int value);
    bool SetVideoCodec(unsigned value);
    bool SetAudioCodec(unsigned value);
    bool SetSampleRateIndex(unsigned value);
    bool SetFrameRate(float value);
    bool SetChannels(int value);
    bool SetVideoSize(int w, int h);
};

// Sample rate in Hz for index 1..9, 0 outside.
int SampleRateForIndex(unsigned index);

}  // namespace oska
